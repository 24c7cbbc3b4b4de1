#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks it: its control data
# (dependencies found from the linked libraries), its file list, and the
# program run from the unpacked package.
# Usage: package_check.sh <build tree> [extra binary that must be packaged...]
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
packages=("$work"/quorlex_*.deb)
[ -f "${packages[0]}" ] || fail "no package: $(cat "$work/cpack.log")"
package=${packages[0]}

dpkg-deb --info "$package" >"$work/info"
grep -qx ' Package: quorlex' "$work/info" || fail "package name: $(cat "$work/info")"
grep -qx ' Section: hamradio' "$work/info" || fail "section: $(cat "$work/info")"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for library in libc6 libsdl2-2.0-0 libpng16-16 libstdc++6; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

dpkg-deb --contents "$package" | awk '{print $NF}' >"$work/contents"
for file in ./usr/bin/quorlex ./usr/bin/quorlex-gen ./usr/bin/quorlex-render ./usr/libexec/quorlex/quorlex-launcher \
    ./usr/share/applications/quorlex.desktop \
    ./usr/share/icons/hicolor/scalable/apps/quorlex.svg \
    ./usr/share/icons/hicolor/48x48/apps/quorlex.png \
    ./usr/share/man/man1/quorlex.1 ./usr/share/man/man1/quorlex-gen.1 \
    ./usr/share/man/man1/quorlex-render.1 \
    ./usr/share/doc/quorlex/LICENSE; do
    grep -qx -- "$file" "$work/contents" || fail "$file is not in the package"
done
for binary in "$@"; do
    grep -qx -- "./usr/bin/$binary" "$work/contents" || fail "bin/$binary is not in the package"
done

dpkg-deb -x "$package" "$work/unpacked"
status=0
"$work/unpacked/usr/bin/quorlex" -? </dev/null >"$work/out" 2>&1 || status=$?
[ "$status" = 99 ] || fail "quorlex -? from the package ended with $status: $(cat "$work/out")"
grep -q '^Known switches are :$' "$work/out" || fail "quorlex -? printed: $(cat "$work/out")"
echo "package $(basename "$package") checked"
