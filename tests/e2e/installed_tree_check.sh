#!/usr/bin/env bash
# Installs a build tree into a temporary DESTDIR with prefix /usr and checks
# what a user gets: the binaries run from there, the launcher starts the
# program in its own folder, the menu entry is valid, the manual pages render
# without a warning, the icons and the documents are where the desktop and
# the user look for them.
# Usage: installed_tree_check.sh <build tree> [extra binary that must be installed...]
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

for file in bin/quorlex bin/quorlex-gen bin/quorlex-render libexec/quorlex/quorlex-launcher \
    share/applications/quorlex.desktop \
    share/icons/hicolor/scalable/apps/quorlex.svg share/icons/hicolor/48x48/apps/quorlex.png \
    share/man/man1/quorlex.1 share/man/man1/quorlex-gen.1 share/man/man1/quorlex-render.1 \
    share/doc/quorlex/README.md share/doc/quorlex/LICENSE; do
    [ -s "$usr/$file" ] || fail "$file is missing or empty"
done
for binary in "$@"; do
    [ -x "$usr/bin/$binary" ] || fail "bin/$binary is missing"
done

# The 48x48 icon really is 48 x 48: width and height in the PNG header.
size=$(od -An -tx1 -j16 -N8 "$usr/share/icons/hicolor/48x48/apps/quorlex.png" | tr -d ' \n')
[ "$size" = 0000003000000030 ] || fail "quorlex.png is not 48x48 (header $size)"

# QUORLEX's usage text and its exit code 99, from the installed binary.
expect_usage() { # <what> <command...>
    local what=$1 status=0
    shift
    "$@" </dev/null >"$work/out" 2>&1 || status=$?
    [ "$status" = 99 ] || fail "$what -? ended with $status: $(cat "$work/out")"
    grep -q '^Known switches are :$' "$work/out" || fail "$what -? printed: $(cat "$work/out")"
}
expect_usage quorlex "$usr/bin/quorlex" -?
"$usr/bin/quorlex-gen" --help >"$work/out" 2>&1 || fail "quorlex-gen --help: $(cat "$work/out")"
grep -q -- '--cw' "$work/out" || fail "quorlex-gen --help printed: $(cat "$work/out")"
"$usr/bin/quorlex-render" --help >"$work/out" 2>&1 || fail "quorlex-render --help: $(cat "$work/out")"
grep -q -- '--width' "$work/out" || fail "quorlex-render --help printed: $(cat "$work/out")"

# The launcher finds the installed program and starts it in a folder it makes.
home=$work/home
mkdir "$home"
(cd / && expect_usage launcher env HOME="$home" XDG_DATA_HOME= "$usr/libexec/quorlex/quorlex-launcher" -?)
[ -d "$home/.local/share/quorlex" ] || fail "the launcher made no folder"

desktop=$usr/share/applications/quorlex.desktop
desktop-file-validate "$desktop" >"$work/out" 2>&1 || fail "desktop entry: $(cat "$work/out")"
[ -s "$work/out" ] && fail "desktop entry: $(cat "$work/out")"
grep -qx 'Exec=/usr/libexec/quorlex/quorlex-launcher' "$desktop" || fail "Exec: $(grep Exec "$desktop")"
grep -qx 'Terminal=true' "$desktop" || fail "not started in a terminal"
grep -q '^Categories=.*HamRadio;' "$desktop" || fail "not in HamRadio"

for page in quorlex.1 quorlex-gen.1 quorlex-render.1; do
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$usr/share/man/man1/$page" \
        >"$work/page" 2>"$work/warnings" || fail "man $page failed: $(cat "$work/warnings")"
    [ -s "$work/warnings" ] && fail "man $page warns: $(cat "$work/warnings")"
    [ -s "$work/page" ] || fail "man $page rendered nothing"
done
echo "installed tree checked"
