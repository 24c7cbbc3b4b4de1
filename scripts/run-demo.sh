#!/usr/bin/env bash
# The program's main job as far as it exists: build it, make a test signal
# (Morse CW in white noise) and run the program on it in out/demo/, where it
# keeps its settings file. Extra arguments go to the program (e.g. -f, -q).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build
mkdir -p out/demo
build/tools/quorlex-gen --cw 700 --wpm 18 --snr 3 --seconds 30 --seed 1 out/demo/cw.wav
cd out/demo
../../build/quorlex "$@" cw.wav
echo "--- out/demo/quorlex.ini as the program left it ---"
cat quorlex.ini
