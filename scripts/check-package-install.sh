#!/usr/bin/env bash
# On a machine of its own (CI, as root): builds the package, installs it with
# apt-get as a user would, runs the installed program and finds its manual
# page, then removes the package again so that nothing lingers.
set -euo pipefail
cd "$(dirname "$0")/.."
package=$(scripts/package.sh build | tail -n 1)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "./$package" >/dev/null
trap 'apt-get remove -y quorlex >/dev/null' EXIT
status=0
/usr/bin/quorlex -? </dev/null >/tmp/quorlex-usage.$$ 2>&1 || status=$?
grep -q '^Known switches are :$' /tmp/quorlex-usage.$$ || status=1
rm -f /tmp/quorlex-usage.$$
if [ "$status" != 99 ]; then
    echo "FAIL: the installed quorlex -? ended with $status" >&2
    exit 1
fi
[ "$(man -w quorlex)" = /usr/share/man/man1/quorlex.1.gz ] ||
    [ "$(man -w quorlex)" = /usr/share/man/man1/quorlex.1 ] ||
    { echo "FAIL: man finds no installed quorlex page" >&2; exit 1; }
[ -f /usr/share/applications/quorlex.desktop ] || { echo "FAIL: no desktop entry" >&2; exit 1; }
echo "package $package installed, ran and removed"
