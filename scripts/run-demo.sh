#!/usr/bin/env bash
# The program's main job: build it, make a test signal (Morse CW in white
# noise) and run the analyser and filter on it as a live waterfall, in
# out/demo/, where it keeps its settings file and recordings. Extra arguments
# go to the program (e.g. -f, -q, -v1); Escape ends it.
# Without a DISPLAY it runs for 20 s on a virtual one and leaves a screenshot,
# out/demo/waterfall.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build
mkdir -p out/demo
build/tools/quorlex-gen --cw 700 --wpm 18 --snr 3 --seconds 60 --seed 1 out/demo/cw.wav
cd out/demo
export BLASTER="${BLASTER:-A220 I5 D1 H5}" # where the built-in sound card sits

if [[ -n "${DISPLAY:-}" ]]; then
    exec ../../build/quorlex "$@" cw.wav
fi

rm -f display.txt
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.txt 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [[ -s display.txt ]] && break
    sleep 0.1
done
export DISPLAY=":$(cat display.txt)"
echo "No DISPLAY: running on the virtual display $DISPLAY for 20 s"
../../build/quorlex "$@" cw.wav </dev/null &
program=$!
sleep 20
import -window root waterfall.png
xdotool key Escape
for _ in $(seq 100); do
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
kill "$program" 2>/dev/null || true
wait "$program" || true
echo "Screenshot: out/demo/waterfall.png; settings: out/demo/quorlex.ini"
