#!/usr/bin/env bash
# The program's main job as far as it exists: build and start it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build
build/quorlex
