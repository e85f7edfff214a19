#!/usr/bin/env bash
# Installs the build tree BUILD_DIR into a temporary DESTDIR with prefix /usr and checks the
# result with check-installed-tree.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }
"$here/check-installed-tree.sh" "$work/root/usr" "$here/expected-files.txt"
echo "installed tree: $(wc -l <"$here/expected-files.txt") files as expected, both validators pass"
