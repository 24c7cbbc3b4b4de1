#!/usr/bin/env bash
# quorlex-render against sox's spectrogram on the same one-hour 8192 Hz
# recording (CW in noise, made with quorlex-gen), at the same image width,
# in the same run, alternating, three times each; prints each time, the
# medians and their ratio, and copies one picture of each to docs/.
# Usage: scripts/bench-render.sh [width]   (default 1000 columns)
set -euo pipefail
cd "$(dirname "$0")/.."

width=${1:-1000}
runs=3

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORLEX_WERROR=ON >/dev/null
cmake --build build-release -j2 --target quorlex-render quorlex-gen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
recording="$work/hour.wav"
build-release/tools/quorlex-gen --cw 700 --wpm 18 --snr 6 --rate 8192 --seconds 3600 "$recording"
# Read once beforehand, so that neither program pays for the first disk read.
cat "$recording" >/dev/null

# Wall-clock seconds of one command, to the millisecond.
seconds_of() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

quorlex_times=()
sox_times=()
for run in $(seq "$runs"); do
    t=$(seconds_of build-release/tools/quorlex-render --width "$width" "$recording" "$work/quorlex.png")
    quorlex_times+=("$t")
    t=$(seconds_of sox "$recording" -n spectrogram -x "$width" -o "$work/sox.png")
    sox_times+=("$t")
    echo "run $run: quorlex-render ${quorlex_times[-1]} s, sox ${t} s"
done

quorlex_median=$(median "${quorlex_times[@]}")
sox_median=$(median "${sox_times[@]}")
echo "one hour at 8192 Hz, $width columns, median of $runs:"
echo "  quorlex-render $quorlex_median s"
echo "  sox spectrogram $sox_median s"
awk -v q="$quorlex_median" -v s="$sox_median" \
    'BEGIN { printf "  quorlex-render takes %.3f of the time sox takes (%.1f times faster)\n", q / s, s / q }'

cp "$work/quorlex.png" docs/render-quorlex.png
cp "$work/sox.png" docs/render-sox.png
echo "pictures: docs/render-quorlex.png docs/render-sox.png"
