#!/usr/bin/env bash
# QUORLEX and fldigi side by side on the same live input: under one Xvfb and
# a private PulseAudio server, a CW signal at 700 Hz in noise is played into
# the null sink "receiver"; QUORLEX (every function on, at the rate given)
# and fldigi (its waterfall showing, as by default) both capture that sink's
# monitor and play into the null sink "speakers". Over three runs, each with
# both programs started afresh, it prints for each program its share of one
# core (user + system time of the process over the window), its voluntary
# context switches (wake-ups) a second over all its threads, QUORLEX's per
# thread, and the ratio fldigi / QUORLEX; then the medians of the three runs.
#
#   scripts/compare-fldigi.sh [seconds] [rate]      (default 60 8192)
#
# Each run also checks that both programs capture the one monitor source (from
# the server's list of recording streams) and that the signal reaches both:
# QUORLEX records three seconds of its input after the window, and the 700 Hz
# band of that recording must stand well above the noise; fldigi's waterfall,
# in a screenshot of the screen taken at the end of the window, must be
# brightest at 700 Hz. The screenshots stay in <build>/compare-fldigi/. The
# exit code is 1 when a check failed.
#
# fldigi comes from the Debian package of that name, installed here when it is
# missing. QUORLEX_BUILD names another build tree to measure (default: build,
# which is brought up to date first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-lib.sh"
source "$root/scripts/cpu-lib.sh"
source "$root/scripts/pulse-lib.sh"
seconds=${1:-60}
rate=${2:-8192}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ && "$rate" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds] [rate]   (whole numbers; default 60 8192)" >&2
    exit 2
fi
runs=3
warmup_seconds=5
record_seconds=3
tone_hz=700

# The screen holds both windows side by side: QUORLEX's 1024 x 768 at the
# left, fldigi's (800 x 460 by default) right of it.
screen_size=1880x1024
fldigi_x=1040
# fldigi's waterfall inside its default window, and its scale: 4 Hz a pixel
# from 0 Hz at the left edge.
waterfall_box=(3 342 750 43) # x, y, width, height
waterfall_hz_per_pixel=4

if ! command -v fldigi >/dev/null; then
    echo "fldigi is not installed: installing the Debian package fldigi"
    if [[ $(id -u) -eq 0 ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y fldigi
    else
        sudo DEBIAN_FRONTEND=noninteractive apt-get install -y fldigi
    fi
fi

build=${QUORLEX_BUILD:-$root/build}
if [[ -z "${QUORLEX_BUILD:-}" ]]; then
    "$root/scripts/build.sh" build >/dev/null
fi
out="$build/compare-fldigi"
mkdir -p "$out"

prepare_scratch
fldigi_pid=""
player_pid=""
pulse_pid=""
finish_comparison() {
    local pid
    for pid in "$fldigi_pid" "$player_pid" "$pulse_pid"; do
        if [[ -n "$pid" ]]; then
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    finish_scratch
}
trap finish_comparison EXIT
start_xvfb "$scratch" "$screen_size"
start_pulse "$scratch/pulse" receiver speakers
# QUORLEX takes the defaults; fldigi is pointed at the same devices by name.
pactl set-default-source receiver.monitor
pactl set-default-sink speakers

"$build/tools/quorlex-gen" --cw "$tone_hz" --wpm 18 --snr 10 --rate "$rate" \
    --seconds $((seconds + warmup_seconds + record_seconds + 40)) "$scratch/signal.wav"

# Waits up to 30 s for a window whose name matches $1 and prints its id.
find_window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.2
    done
    echo "no window named like $1 appeared" >&2
    return 1
}

# The name of the source each of the processes $@ captures from, one a line
# ("none" for a process with no recording stream).
capture_sources() {
    local listing names pid
    listing=$(pactl list source-outputs)
    names=$(pactl list short sources)
    for pid in "$@"; do
        awk -v pid="$pid" '
            FNR == NR { name[$1] = $2; next }
            /^Source Output #/ { source = "" }
            /^[ \t]*Source: / { source = $2 }
            /application\.process\.id = / { gsub(/"/, "", $3); if ($3 == pid) found = name[source] }
            END { print (found == "" ? "none" : found) }
        ' <(echo "$names") <(echo "$listing")
    done
}

# RMS level [dB] of recording $1 in the band $2 (LOW-HIGH, Hz).
band_level_db() {
    sox "$1" -n sinc "$2" stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'
}

# How far [dB] the tone's band stands above a band of noise alone in
# recording $1.
tone_above_noise_db() {
    awk -v tone="$(band_level_db "$1" $((tone_hz - 50))-$((tone_hz + 50)))" \
        -v noise="$(band_level_db "$1" 1450-1550)" 'BEGIN { printf "%.1f", tone - noise }'
}

# The middle one of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
median_of() { printf '%s\n' "$@" | median; } # ... of the arguments

# From screenshot $1 with fldigi's window at x $2, y 0: the frequency [Hz] of
# the waterfall's brightest column, its level and the median column's (0 to
# 255). The green channel is taken: the signal's trace is yellow, the noise
# blue and fldigi's receive cursor red.
waterfall_peak() {
    local x=$(($2 + waterfall_box[0])) y=${waterfall_box[1]} w=${waterfall_box[2]} columns middle
    columns=$(convert "$1" -crop "${w}x${waterfall_box[3]}+$x+$y" +repage -channel G -separate \
        -scale "${w}x1!" -depth 8 txt:- | awk -F'[,:() ]+' '/^[0-9]/ { print $1, $3 }')
    middle=$(awk '{ print $2 }' <<<"$columns" | median)
    sort -k2,2n <<<"$columns" | tail -n1 |
        awk -v hz="$waterfall_hz_per_pixel" -v m="$middle" '{ print $1 * hz, $2, m }'
}

failures=0
check() { # $1: condition met (1 or 0), $2: what
    if [[ $1 != 1 ]]; then
        echo "       FAIL: $2"
        failures=$((failures + 1))
    fi
}

q_cpu=() q_wakes=() f_cpu=() f_wakes=() cpu_ratio=() wake_ratio=()

compare_once() {
    local n=$1 run="$scratch/run-$1"
    mkdir -p "$run/quorlex" "$run/fldigi-config" "$run/fldigi-home"
    write_all_on_settings "$run/quorlex"
    # AUDIOIO 2: PulseAudio. With a settings file present fldigi starts
    # straight away, without its first-start wizard.
    printf '%s\n' '<?xml version="1.0" encoding="utf-8"?>' '<FLDIGI_DEFS>' \
        '<AUDIOIO>2</AUDIOIO>' '</FLDIGI_DEFS>' >"$run/fldigi-config/fldigi_def.xml"

    paplay -d receiver "$scratch/signal.wav" &
    player_pid=$!
    (cd "$run/quorlex" && BLASTER="A220 I5 D1 H5 T6" SDL_AUDIODRIVER=pulseaudio \
        exec "$build/quorlex" -q "-r$rate" </dev/null >"$run/quorlex.log" 2>&1) &
    quorlex_pid=$!
    local quorlex_window fldigi_window
    quorlex_window=$(find_quorlex_window)
    xdotool windowmove "$quorlex_window" 0 0
    (HOME="$run/fldigi-home" PULSE_SOURCE=receiver.monitor PULSE_SINK=speakers \
        exec fldigi --home-dir "$run/fldigi-home" --config-dir "$run/fldigi-config" \
        </dev/null >"$run/fldigi.log" 2>&1) &
    fldigi_pid=$!
    fldigi_window=$(find_window '^fldigi')
    xdotool windowmove "$fldigi_window" "$fldigi_x" 0
    sleep "$warmup_seconds"

    local sources
    sources=$(capture_sources "$quorlex_pid" "$fldigi_pid" | tr '\n' ' ')
    check "$([[ $sources == "receiver.monitor receiver.monitor " ]] && echo 1 || echo 0)" \
        "both capture receiver.monitor (QUORLEX, fldigi: $sources)"

    local q_before f_before q_after f_after
    thread_snapshot "$quorlex_pid" >"$run/q-threads-before"
    thread_snapshot "$fldigi_pid" >"$run/f-threads-before"
    q_before=$(cpu_ticks "$quorlex_pid")
    f_before=$(cpu_ticks "$fldigi_pid")
    sleep "$seconds"
    q_after=$(cpu_ticks "$quorlex_pid")
    f_after=$(cpu_ticks "$fldigi_pid")
    thread_snapshot "$quorlex_pid" >"$run/q-threads-after"
    thread_snapshot "$fldigi_pid" >"$run/f-threads-after"

    local screenshot="$out/run-$n-$rate-Hz.png"
    import -window root "$screenshot"
    xdotool mousemove 500 400 windowfocus "$quorlex_window" key r
    sleep "$record_seconds"
    xdotool mousemove 500 400 windowfocus "$quorlex_window" key Escape
    local status=0
    end_within "$quorlex_pid" 20 || status=$?
    quorlex_pid=""
    kill "$fldigi_pid" 2>/dev/null || true
    end_within "$fldigi_pid" 20 || true
    fldigi_pid=""
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
    player_pid=""

    local q_report f_report
    q_report=$(report_threads "$run/q-threads-before" "$run/q-threads-after" "$seconds")
    f_report=$(report_threads "$run/f-threads-before" "$run/f-threads-after" "$seconds")
    q_cpu+=("$(cpu_percent $((q_after - q_before)) "$seconds")")
    f_cpu+=("$(cpu_percent $((f_after - f_before)) "$seconds")")
    q_wakes+=("$(tail -n1 <<<"$q_report" | awk '{ print $6 }')")
    f_wakes+=("$(tail -n1 <<<"$f_report" | awk '{ print $6 }')")
    cpu_ratio+=("$(awk -v f="${f_cpu[-1]}" -v q="${q_cpu[-1]}" 'BEGIN { printf "%.2f", f / q }')")
    wake_ratio+=("$(awk -v f="${f_wakes[-1]}" -v q="${q_wakes[-1]}" 'BEGIN { printf "%.2f", f / q }')")
    printf 'run %d: QUORLEX %5.2f %% CPU %7.1f wake-ups/s   fldigi %5.2f %% CPU %7.1f wake-ups/s   fldigi/QUORLEX: CPU %s, wake-ups %s\n' \
        "$n" "${q_cpu[-1]}" "${q_wakes[-1]}" "${f_cpu[-1]}" "${f_wakes[-1]}" "${cpu_ratio[-1]}" \
        "${wake_ratio[-1]}"
    echo "       QUORLEX per thread:"
    echo "$q_report"
    if grep -q "ended during the window" <<<"$q_report"; then
        echo "       (a thread of QUORLEX ended during the window: its wake-ups are missing from the sum)"
    fi

    check "$((status == 0))" "QUORLEX ended on Escape with exit code 0 ($status)"
    local recording
    recording=$(ls "$run/quorlex"/qx*.wav 2>/dev/null | head -n1 || true)
    if [[ -z "$recording" ]]; then
        check 0 "QUORLEX made a recording of its input"
    else
        local above
        above=$(tone_above_noise_db "$recording")
        echo "       QUORLEX's input: the ${tone_hz} Hz band ${above} dB above the noise"
        check "$(awk -v a="$above" 'BEGIN { print (a >= 10) }')" \
            "the tone reaches QUORLEX at least 10 dB above the noise"
    fi
    local peak_hz peak_level median_level
    read -r peak_hz peak_level median_level < <(waterfall_peak "$screenshot" "$fldigi_x")
    echo "       fldigi's waterfall: brightest at ${peak_hz} Hz, level ${peak_level} (median column ${median_level}; $screenshot)"
    check "$((peak_hz > tone_hz - 40 && peak_hz < tone_hz + 40 && peak_level >= median_level + 50))" \
        "fldigi's waterfall shows the tone at ${tone_hz} Hz"
}

echo "QUORLEX (every function on, -r$rate) and fldigi $(dpkg-query -W -f '${Version}' fldigi 2>/dev/null || true)" \
    "(waterfall showing) side by side under Xvfb ($DISPLAY)"
echo "on live input: CW at ${tone_hz} Hz in noise through a private PulseAudio server, ${seconds} s a run"
for n in $(seq "$runs"); do
    compare_once "$n"
done
printf 'median of %d runs: QUORLEX %5.2f %% CPU %7.1f wake-ups/s   fldigi %5.2f %% CPU %7.1f wake-ups/s   fldigi/QUORLEX: CPU %s, wake-ups %s\n' \
    "$runs" "$(median_of "${q_cpu[@]}")" "$(median_of "${q_wakes[@]}")" \
    "$(median_of "${f_cpu[@]}")" "$(median_of "${f_wakes[@]}")" "$(median_of "${cpu_ratio[@]}")" \
    "$(median_of "${wake_ratio[@]}")"
[[ $failures -eq 0 ]] || echo "$failures check(s) failed"
exit $((failures > 0))
