#!/usr/bin/env bash
# Builds and runs the whole test suite twice: once as released, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then a bounded run of every
# fuzz target (clang, libFuzzer). Any failure, sanitizer report or fuzzer
# finding fails the run. Tests labelled "long" (minutes of sound at the desk)
# have scripts of their own: scripts/desk-drift.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh build
(cd build && ctest -j2 -LE long --output-on-failure)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-asan -DQUORLEX_SANITIZE=ON -DQUORLEX_BENCH=OFF
(cd build-asan && ctest -j2 -LE long --output-on-failure)

CC=clang-14 CXX=clang++-14 scripts/build.sh build-fuzz -DQUORLEX_FUZZ=ON
(cd build-fuzz && ctest -j2 -L fuzz --output-on-failure)
