#!/usr/bin/env bash
# The program's main job: QUORLEX on a demo recording of Morse CW in noise,
# made by quorlex-gen, so that the waterfall shows the trace and the filters
# can be heard.
#
#   scripts/run-demo.sh [screenshot.png]
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the window opens on the
# demo file and plays it; end with Escape. The settings file and any
# recording stay in build/demo/.
# Without a display it runs the same under Xvfb for about 20 seconds, saves a
# screenshot (default build/demo/quorlex-demo.png) and ends with Escape.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/xvfb-lib.sh"
demo="$root/build/demo"
screenshot=$(realpath -m "${1:-$demo/quorlex-demo.png}")

"$root/scripts/build.sh" build >/dev/null
mkdir -p "$demo"
"$root/build/tools/quorlex-gen" --cw 700 --wpm 18 --snr 10 --rate 24576 --seconds 120 \
    --text "CQ CQ DE QUORLEX QUORLEX K" "$demo/cw-demo.wav"
# The virtual sound card answers at these settings.
export BLASTER=${BLASTER:-"A220 I5 D1 H5 T6"}
cd "$demo"

if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$root/build/quorlex" cw-demo.wav
fi

prepare_scratch

start_xvfb "$scratch"
echo "No display: running under Xvfb on $DISPLAY for about 20 s"
# No sound device is needed; no keyboard either (the notices then go on by themselves).
SDL_AUDIODRIVER=dummy "$root/build/quorlex" -q cw-demo.wav </dev/null >"$scratch/quorlex.log" 2>&1 &
quorlex_pid=$!
window=$(find_quorlex_window)
sleep 20
import -window "$window" "$screenshot"
xdotool key Escape
status=0
end_within "$quorlex_pid" 10 || status=$?
quorlex_pid=""
echo "Screenshot: $screenshot"
echo "QUORLEX ended with exit code $status"
exit "$status"
