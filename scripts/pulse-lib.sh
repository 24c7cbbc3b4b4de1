# Shell helper for a private PulseAudio server; sourced by soak.sh and
# compare-fldigi.sh.

# Starts a sound server of the script's own with its socket, home and log in
# folder $1 and one null sink named after each further argument; exports
# PULSE_SERVER so that every client started afterwards uses it, and sets
# pulse_pid (the caller ends it).
start_pulse() {
    local folder=$1 sink
    shift
    local modules=()
    for sink in "$@"; do
        modules+=(-L "module-null-sink sink_name=$sink")
    done
    mkdir -p "$folder"
    HOME="$folder" XDG_RUNTIME_DIR="$folder" pulseaudio -n --daemonize=no \
        --exit-idle-time=-1 --disable-shm=yes "${modules[@]}" \
        -L "module-native-protocol-unix socket=$folder/socket auth-anonymous=1" \
        >"$folder/log" 2>&1 &
    pulse_pid=$!
    export PULSE_SERVER="unix:$folder/socket"
    for _ in $(seq 50); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "PulseAudio did not start (log: $folder/log)" >&2
    return 1
}
