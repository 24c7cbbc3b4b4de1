#!/usr/bin/env bash
# Builds the Debian package (quorlex_<version>_<arch>.deb, installing under
# /usr) in a build tree, build/ unless another is named:
#   scripts/package.sh [build tree]
# Install it with: apt-get install ./build/quorlex_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/build.sh "$dir"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/quorlex_*.deb
