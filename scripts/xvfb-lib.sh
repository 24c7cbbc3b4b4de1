# Shell helpers for running QUORLEX under a private Xvfb server; sourced by
# run-demo.sh, measure-cpu.sh, soak.sh and compare-fldigi.sh.

# Makes the scratch directory ($scratch) and arranges that the program
# ($quorlex_pid), the X server ($xvfb_pid) and the directory are gone when
# the script ends, however it ends.
prepare_scratch() {
    scratch=$(mktemp -d)
    quorlex_pid=""
    xvfb_pid=""
    trap finish_scratch EXIT
}

finish_scratch() {
    [[ -n "$quorlex_pid" ]] && kill -KILL "$quorlex_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}

# Starts Xvfb on a free display number and exports DISPLAY; sets xvfb_pid.
# $1: a scratch directory; $2: the screen size (default 1280x1024).
start_xvfb() {
    local scratch=$1 size=${2:-1280x1024}
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset \
        3>"$scratch/display-number" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [[ -s "$scratch/display-number" ]]; then
            export DISPLAY=":$(head -n1 "$scratch/display-number")"
            return 0
        fi
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

# Waits up to 20 s for the QUORLEX window and prints its id.
find_quorlex_window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --name '^QUORLEX$' 2>/dev/null | head -n1 || true)
        if [[ -n "$id" ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    echo "the QUORLEX window did not appear" >&2
    return 1
}

# Waits up to $2 seconds for process $1 to end; kills it after that.
# Returns its exit status (it must be a child of this shell).
end_within() {
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "process $pid did not end within $seconds s; killing it" >&2
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null
}

# Writes a quorlex.ini into folder $1 with every function on (ButtonState
# 111111111) and the filters around a CW tone at 700 Hz.
write_all_on_settings() {
    local line
    for line in "Longitude :-9.574" "Latitude :45.495" "Filter :700" "LowCut :300" \
        "HighCut :1200" "ButtonState :111111111" "ScrollAmount :200" "InputGain :22" \
        "InputSource :Line" "EMEPeriod :2"; do
        printf '%-15.15s%15.15s\r\n' "${line%%:*}" "${line#*:}"
    done >"$1/quorlex.ini"
}
