#!/usr/bin/env bash
# Measures what QUORLEX costs while it runs: the CPU time of the quorlex
# process over 60 s under Xvfb, at 8192 and at 24576 Hz, with all nine
# functions on, on a CW-in-noise WAV file at that rate; its peak memory; per
# thread, its share of one core and its voluntary context switches (wake-ups)
# a second; and the benchmark figure of one drawSpectrumFrame at 1024 x 768.
#
#   scripts/measure-cpu.sh [seconds] [rate ...]     (default 60 8192 24576)
#
# QUORLEX_BUILD names another build tree to measure (default: build, which is
# brought up to date first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-lib.sh"
source "$root/scripts/cpu-lib.sh"
seconds=${1:-60}
shift || true
rates=("$@")
[[ ${#rates[@]} -gt 0 ]] || rates=(8192 24576)
warmup=5

build=${QUORLEX_BUILD:-$root/build}
if [[ -z "${QUORLEX_BUILD:-}" ]]; then
    "$root/scripts/build.sh" build >/dev/null
fi
prepare_scratch
start_xvfb "$scratch"

measure_rate() {
    local rate=$1 run="$scratch/run-$1"
    mkdir -p "$run"
    "$build/tools/quorlex-gen" --cw 700 --wpm 18 --snr 10 --rate "$rate" \
        --seconds $((seconds + warmup + 20)) "$run/cw.wav"
    write_all_on_settings "$run"
    (cd "$run" && BLASTER="A220 I5 D1 H5 T6" SDL_AUDIODRIVER=dummy \
        exec "$build/quorlex" -q cw.wav </dev/null >"$run/quorlex.log" 2>&1) &
    quorlex_pid=$!
    find_quorlex_window >/dev/null
    sleep "$warmup"
    local before after
    thread_snapshot "$quorlex_pid" >"$run/threads-before"
    before=$(cpu_ticks "$quorlex_pid")
    sleep "$seconds"
    after=$(cpu_ticks "$quorlex_pid")
    thread_snapshot "$quorlex_pid" >"$run/threads-after"
    local peak_kib
    peak_kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$quorlex_pid/status")
    xdotool key Escape
    local status=0
    end_within "$quorlex_pid" 10 || status=$?
    quorlex_pid=""
    awk -v rate="$rate" -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$seconds" \
        -v kib="$peak_kib" -v status="$status" 'BEGIN {
            printf "%5d Hz: CPU %.2f %% of one core over %d s; peak memory %.1f MiB; exit code %d\n",
                rate, 100 * t / hz / s, s, kib / 1024, status }'
    report_threads "$run/threads-before" "$run/threads-after" "$seconds"
}

echo "QUORLEX under Xvfb ($DISPLAY), all functions on, WAV input, SDL_AUDIODRIVER=dummy"
for rate in "${rates[@]}"; do
    measure_rate "$rate"
done
echo
echo "One drawSpectrumFrame at 1024 x 768 (benchmark; /2 is video mode 2):"
"$build/bench/quorlex_bench" --benchmark_filter='drawSpectrumFrameBench/2' 2>/dev/null |
    grep drawSpectrumFrameBench
