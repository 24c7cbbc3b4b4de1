#!/usr/bin/env bash
# A long run of QUORLEX as an operator leaves it running: under Xvfb, on a
# generated 24576 Hz CW-in-noise recording played in a loop, every function
# on, recording on, a button turned or the CW filter tuned with the mouse
# every 5 s. Prints per minute the resident memory, the open descriptors,
# the overrun marks seen and the CPU share; at the end checks that memory and
# descriptors stayed flat after the first minute, that no overrun was seen,
# that the program ended normally on Escape and that the recording's header
# matches its data.
#
#   scripts/soak.sh [minutes]        (default 60)
#
# Overruns are counted from outside: the program draws its load text in red
# for four blocks after each one, and scripts/overrun-watch.py polls those
# pixels every 50 ms (red stretches, not single overruns, are counted).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-lib.sh"
source "$root/scripts/cpu-lib.sh"
source "$root/scripts/pulse-lib.sh"
minutes=${1:-60}
rate=24576
action_seconds=5
rss_growth_limit_kib=1024 # allocator noise allowed after the first minute
maxX=1023                 # the default 1024 x 768 window
cpu_text=(795 24 96 14)   # x, y, width, height of the load text there (maxX - 228)

"$root/scripts/build.sh" build >/dev/null
prepare_scratch
start_xvfb "$scratch"
watch_pid=""
pulse_pid=""
finish_soak() {
    [[ -n "$watch_pid" ]] && kill "$watch_pid" 2>/dev/null || true
    [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null || true
    finish_scratch
}
trap finish_soak EXIT

# A sound server of the run's own, in the scratch directory.
start_pulse "$scratch/pulse" soak

run="$scratch/run"
mkdir -p "$run"
"$root/build/tools/quorlex-gen" --cw 700 --wpm 18 --snr 10 --rate "$rate" --seconds 120 \
    "$run/cw.wav"
write_all_on_settings "$run"
(cd "$run" && BLASTER="A220 I5 D1 H5 T6" SDL_AUDIODRIVER=pulseaudio \
    exec "$root/build/quorlex" -q cw.wav </dev/null >"$run/quorlex.log" 2>&1) &
quorlex_pid=$!
window=$(find_quorlex_window)
sleep 1
xdotool key r
"$root/scripts/overrun-watch.py" "$window" "${cpu_text[@]}" >"$scratch/overruns" &
watch_pid=$!

now_ns() { date +%s%N; }
recorded_blocks() { echo $((($(stat -c %s "$run"/qx*.wav) - 44) / 2048)); }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$quorlex_pid/status"; }
open_fds() { ls "/proc/$quorlex_pid/fd" | wc -l; }

# One operator action per call, in a cycle: a button off, the same button on
# again (so every function stays on), a click on the waterfall (tunes the CW
# filter), a sweep of the pointer across the waterfall.
action=0
operate() {
    local button=$(((action / 4) % 9)) y=$((45 + 60 * ((action / 4) % 9) + 17))
    case $((action % 4)) in
    0 | 1) xdotool mousemove --window "$window" $((maxX - 55)) "$y" click 1 ;;
    2) xdotool mousemove --window "$window" $((200 + (action * 37) % 600)) 300 click 1 ;;
    3) xdotool mousemove --window "$window" 150 400 mousemove --window "$window" 800 400 ;;
    esac
    action=$((action + 1))
}

for _ in $(seq 100); do compgen -G "$run/qx*.wav" >/dev/null && break; sleep 0.1; done
printf '%6s %10s %5s %11s %13s %7s\n' minute "RSS [KiB]" fds "blocks lost" "overrun marks" "CPU [%]"
rss=() fds=()
total_overruns=0
total_lost=0
time_before=$(now_ns)
blocks_before=$(recorded_blocks)
for minute in $(seq "$minutes"); do
    ticks_before=$(cpu_ticks "$quorlex_pid")
    seen_before=$(wc -l <"$scratch/overruns")
    for _ in $(seq $((60 / action_seconds))); do
        sleep "$action_seconds"
        operate
    done
    kill -0 "$quorlex_pid" 2>/dev/null || { echo "QUORLEX ended during minute $minute" >&2; exit 1; }
    kill -0 "$watch_pid" 2>/dev/null || { echo "the overrun watch ended" >&2; exit 1; }
    ticks_after=$(cpu_ticks "$quorlex_pid")
    time_after=$(now_ns)
    blocks_after=$(recorded_blocks)
    lost=$(awk -v ns="$((time_after - time_before))" -v r="$rate" -v b="$((blocks_after - blocks_before))" \
        'BEGIN { printf "%d", ns / 1e9 * r / 1024 - b + 0.5 }')
    time_before=$time_after
    blocks_before=$blocks_after
    total_lost=$((total_lost + lost))
    seen=$(($(wc -l <"$scratch/overruns") - seen_before))
    total_overruns=$((total_overruns + seen))
    rss+=("$(rss_kib)")
    fds+=("$(open_fds)")
    awk -v m="$minute" -v r="${rss[-1]}" -v f="${fds[-1]}" -v l="$lost" -v o="$seen" \
        -v t="$((ticks_after - ticks_before))" -v hz="$ticks_per_second" \
        'BEGIN { printf "%6d %10d %5d %11d %13d %7.1f\n", m, r, f, l, o, 100 * t / hz / 60 }'
done

kill "$watch_pid" 2>/dev/null || true
watch_pid=""
xdotool key Escape
status=0
end_within "$quorlex_pid" 20 || status=$?
quorlex_pid=""

failures=0
check() { # $1: condition met (0/1), $2: what
    if [[ $1 == 1 ]]; then echo "ok:   $2"; else echo "FAIL: $2"; failures=$((failures + 1)); fi
}
max_rss=$(printf '%s\n' "${rss[@]}" | sort -n | tail -n1)
check $((max_rss - rss[0] <= rss_growth_limit_kib)) \
    "resident memory after minute 1 at most ${rss_growth_limit_kib} KiB above ${rss[0]} KiB (max ${max_rss})"
max_fds=$(printf '%s\n' "${fds[@]}" | sort -n | tail -n1)
check $((max_fds == fds[0])) "open descriptors stay at ${fds[0]} (max ${max_fds})"
check $((total_lost >= -1 && total_lost <= 1)) "no block lost, within a block of reading jitter (${total_lost} in all)"
check $((total_overruns == 0)) "no overrun mark seen (${total_overruns})"
check $((status == 0)) "ended on Escape with exit code 0 (${status})"
recording=$(ls "$run"/qx*.wav 2>/dev/null | head -n1 || true)
if [[ -z "$recording" ]]; then
    check 0 "a recording was made"
else
    riff=$(od -An -tu4 -j4 -N4 "$recording" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$recording" | tr -d ' ')
    bytes=$(stat -c %s "$recording")
    check $((data + 44 == bytes && riff == data + 36 && data > 0)) \
        "recording header matches its data (${data} data bytes, file ${bytes} bytes, RIFF ${riff})"
    echo "recording: $((data / 2 / rate)) s of audio at $rate Hz"
fi
exit $((failures > 0))
