#!/usr/bin/env bash
# quorlex-render against sox's spectrogram on the same one-hour 8192 Hz
# recording (CW in noise, made with quorlex-gen), at the same image width, in
# the same run, alternating, three times each. Prints the wall-clock and the
# CPU seconds (user + system) of each run, the medians and their ratios, and
# copies one picture of each to docs/.
# Usage: scripts/bench-render.sh [width]   (default 800 columns)
set -euo pipefail
cd "$(dirname "$0")/.."

width=${1:-800}
runs=3

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEX_WERROR=ON >/dev/null
cmake --build build-release -j2 --target quorlex-render quorlex-gen >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording="$work/hour.wav"
build-release/tools/quorlex-gen --cw 700 --wpm 18 --snr 6 --rate 8192 --seconds 3600 "$recording"
# Read once beforehand, so that neither program pays for the first disk read.
cat "$recording" >/dev/null

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# "wall cpu" seconds of one command, to the millisecond (the shell's own
# timing; the CPU seconds include the processes it started and waited for).
measure() {
    local TIMEFORMAT='%3R %3U %3S'
    if ! { time "$@" >"$work/log" 2>&1; } 2>"$work/time"; then
        cat "$work/log" >&2
        exit 1
    fi
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

declare -a quorlex_wall quorlex_cpu sox_wall sox_cpu
for run in $(seq "$runs"); do
    read -r wall cpu < <(measure build-release/tools/quorlex-render --width "$width" \
        "$recording" "$work/quorlex.png")
    quorlex_wall+=("$wall")
    quorlex_cpu+=("$cpu")
    read -r wall cpu < <(measure sox "$recording" -n spectrogram -x "$width" -o "$work/sox.png")
    sox_wall+=("$wall")
    sox_cpu+=("$cpu")
    echo "run $run: quorlex-render ${quorlex_wall[-1]} s wall, ${quorlex_cpu[-1]} s CPU;" \
        "sox ${sox_wall[-1]} s wall, ${sox_cpu[-1]} s CPU"
done

qw=$(median "${quorlex_wall[@]}")
qc=$(median "${quorlex_cpu[@]}")
sw=$(median "${sox_wall[@]}")
sc=$(median "${sox_cpu[@]}")
echo "one hour at 8192 Hz, $width columns, medians of $runs runs:"
echo "  quorlex-render  $qw s wall, $qc s CPU"
echo "  sox spectrogram $sw s wall, $sc s CPU"
awk -v qw="$qw" -v qc="$qc" -v sw="$sw" -v sc="$sc" 'BEGIN {
    printf "  quorlex-render / sox: %.2f of the wall-clock time, %.2f of the CPU time\n", qw / sw, qc / sc
    printf "  quorlex-render runs %.0f times faster than real time\n", 3600 / qw }'

cp "$work/quorlex.png" docs/render-quorlex.png
cp "$work/sox.png" docs/render-sox.png
chmod 644 docs/render-quorlex.png docs/render-sox.png
echo "pictures: docs/render-quorlex.png docs/render-sox.png"
