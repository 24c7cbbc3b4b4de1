#!/usr/bin/env bash
# The long desk run: QUORLEX between a rig whose sound card runs 0.1 % fast
# and the speakers, on a private PulseAudio server, at 24576 Hz; reports the
# pauses that came through, the dropouts (gaps of 5 ms or more that were not
# sent), and the delay's drift, and fails on any dropout or a drift of 10 ms.
#
#   scripts/desk-drift.sh [seconds]        (default 130, at least 130)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" build >/dev/null
QUORLEX_DESK_SECONDS=${1:-130} "$root/build/tests/e2e_desk_drift_test"
