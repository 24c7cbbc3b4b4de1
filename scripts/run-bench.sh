#!/usr/bin/env bash
# Builds a Release tree (build-release) and runs the benchmarks; the median of
# the repetitions is the figure to quote. Extra arguments go to the benchmark
# binary, e.g. --benchmark_filter=Fft
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEX_WERROR=ON \
    -DQUORLEX_BENCH=ON >/dev/null
cmake --build build-release -j2 --target quorlex_bench
build-release/bench/quorlex_bench --benchmark_repetitions=15 \
    --benchmark_display_aggregates_only=true "$@"
