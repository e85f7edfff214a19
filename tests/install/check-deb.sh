#!/usr/bin/env bash
# Builds the .deb from the build tree BUILD_DIR with cpack in a temporary directory, or takes
# a released one (--deb), and reads it as dpkg does: its files (dpkg-deb -c, and unpacked,
# with check-installed-tree.sh) and its control fields (dpkg-deb -f).
# Usage: check-deb.sh BUILD_DIR | check-deb.sh --deb DEB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
if [ "$1" = --deb ]; then
    deb=$2
    [ "$(basename "$deb")" = "quorvane_2.0.0.0_${arch}.deb" ] || fail "the package is named $(basename "$deb")"
else
    "${CPACK:-cpack}" -G DEB --config "$1/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
    deb="$work/out/quorvane_2.0.0.0_${arch}.deb"
fi
[ -f "$deb" ] || { ls -l "$(dirname "$deb")" >&2; fail "no $(basename "$deb")"; }

# The listing dpkg installs from: every member under ./usr, owned by root, none writable by
# others.
dpkg-deb -c "$deb" >"$work/listing" || fail "dpkg-deb -c cannot list the package"
while read -r mode owner _ _ _ name _; do
    case "$name" in ./ | ./usr/*) ;; *) fail "the package holds $name outside /usr" ;; esac
    [ "$owner" = root/root ] || fail "$name is owned by $owner"
    [ "${mode:8:1}" != w ] || fail "$name is writable by others ($mode)"
done <"$work/listing"
grep -q ' ./usr/bin/quorvane$' "$work/listing" || fail "the package has no ./usr/bin/quorvane"

dpkg-deb -x "$deb" "$work/root"
"$here/check-installed-tree.sh" "$work/root/usr" "$here/expected-files.txt"
others=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$others" ] || fail "the package installs outside /usr: $others"

dpkg-deb -I "$deb" >"$work/info" || fail "dpkg-deb -I cannot read the package"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvane ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = 2.0.0.0 ] || fail "Version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "Maintainer '$(field Maintainer)' is not 'Name <address>'"
depends=$(field Depends)
# Computed from the binary, so the libraries it links appear with their versions.
for lib in libqt6widgets6 libqt6core6 libc6 libstdc++6; do
    [[ ", $depends" == *", $lib (>= "* ]] || fail "Depends lacks a versioned $lib: $depends"
done
# File, Open Log File needs xdg-open; Debian recommends rather than depends for such an opener.
recommends=$(field Recommends)
[[ ", $recommends," == *", xdg-utils,"* || ", $recommends," == *", xdg-utils ("* ]] ||
    fail "Recommends lacks xdg-utils: '$recommends'"
[[ ", $depends" != *", xdg-utils"* ]] || fail "xdg-utils is a dependency, not a recommendation: $depends"
description=$(field Description)
[ "$(head -n1 <<<"$description")" = "Consult the I Ching by the three-coin method" ] ||
    fail "the Description's summary is '$(head -n1 <<<"$description")'"
grep -qF '"Toss Coins"' <<<"$description" || fail "the long Description lost its text: $description"
echo "package: $(basename "$deb"), Depends: $depends, Recommends: $recommends"
