#!/usr/bin/env bash
# Runs every fuzz target for a while on this machine, growing corpora kept
# outside the repository, and prints per target the runs made, the coverage
# reached (cov: code edges, ft: features) and any finding.
#
#   scripts/fuzz.sh [seconds per target]        (default 300)
#
# Corpora: $QUORLEX_FUZZ_CORPUS (default ~/.cache/quorlex-fuzz)/<target>,
# started from the seeds in fuzz/corpus/; findings (crash-*, timeout-*,
# leak-*) land in the same folder as artifacts-<target>/. A finding's input
# belongs in fuzz/regressions/<target>/ once mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
corpora=${QUORLEX_FUZZ_CORPUS:-$HOME/.cache/quorlex-fuzz}

CC=clang-14 CXX=clang++-14 "$root/scripts/build.sh" build-fuzz -DQUORLEX_FUZZ=ON

status=0
printf '%-14s %12s %8s %8s  %s\n' target runs cov ft findings
for target in wav_header settings blaster command_line text_windows; do
    corpus="$corpora/$target"
    artifacts="$corpora/artifacts-$target"
    mkdir -p "$corpus" "$artifacts"
    options=(-max_total_time="$seconds" -timeout=1 -max_len=4096 -print_final_stats=1
        -artifact_prefix="$artifacts/")
    [[ -f "$root/fuzz/dictionaries/$target.dict" ]] && options+=(-dict="$root/fuzz/dictionaries/$target.dict")
    extra=("$root/fuzz/corpus/$target")
    [[ -d "$root/fuzz/regressions/$target" ]] && extra+=("$root/fuzz/regressions/$target")
    log="$artifacts/last-run.log"
    result=0
    "$root/build-fuzz/fuzz/fuzz_$target" "${options[@]}" "$corpus" "${extra[@]}" >"$log" 2>&1 || result=$?
    runs=$(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log")
    coverage=$(grep -E '^#[0-9]+' "$log" | tail -n1 | sed -nE 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/p')
    findings=$(find "$artifacts" -maxdepth 1 -type f ! -name last-run.log | wc -l)
    printf '%-14s %12s %8s %8s  %s\n' "$target" "${runs:-?}" ${coverage:-? ?} \
        "$findings$([[ $result != 0 ]] && echo " (this run failed: see $log)")"
    [[ $result == 0 ]] || status=1
done
exit $status
