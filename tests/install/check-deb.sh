#!/usr/bin/env bash
# Builds the .deb from the build tree BUILD_DIR with cpack in a temporary directory, or takes
# a released one (--deb), and reads it as dpkg does (check-lib.sh's deb_members, deb_unpack and
# deb_field): its files (listed, and unpacked, with check-installed-tree.sh) and its control
# fields. The version expected is that of the CMakeLists.txt beside these tests; the names,
# the package's Homepage and Maintainer among them, those tests/CMakeLists.txt types
# (QUORVANE_EXPECTED_APP_ID, _PAGE and _CONTACT in the environment).
# Usage: check-deb.sh BUILD_DIR | check-deb.sh --deb DEB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../harness/check-lib.sh"
source "$here/../../scripts/lib/version.sh"
source "$here/check-installed-tree.sh"
use_scratch
version=$(project_version "$here/../../CMakeLists.txt")

arch=$(dpkg --print-architecture)
if [ "$1" = --deb ]; then
    deb=$2
    [ -f "$deb" ] || fail_now "there is no $deb"
else
    "${CPACK:-cpack}" -G DEB --config "$1/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log" >&2; fail_now "cpack -G DEB failed"; }
    made=$(cd "$scratch/out" && ls -- *.deb 2>/dev/null | tr '\n' ' ' || true)
    [ "$(wc -w <<<"$made")" -eq 1 ] || fail_now "cpack made '$made', not one .deb"
    deb="$scratch/out/${made% }"
fi
# The name Debian's tools give a package of this version and architecture.
[ "$(basename "$deb")" = "quorvane_${version}_${arch}.deb" ] ||
    fail "the package is named $(basename "$deb"), not quorvane_${version}_${arch}.deb"

# The listing dpkg installs from: every member under ./usr, owned by root, none writable by
# others.
deb_members "$deb" >"$scratch/listing"
while read -r mode owner name; do
    case "$name" in ./ | ./usr/*) ;; *) fail "the package holds $name outside /usr" ;; esac
    [ "$owner" = root/root ] || fail "$name is owned by $owner"
    [ "${mode:8:1}" != w ] || fail "$name is writable by others ($mode)"
done <"$scratch/listing"
grep -q ' ./usr/bin/quorvane$' "$scratch/listing" || fail "the package has no ./usr/bin/quorvane"

deb_unpack "$deb" "$scratch/root"
check_installed_tree "$scratch/root/usr"
others=$(cd "$scratch/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$others" ] || fail "the package installs outside /usr: $others"

for row in Package=quorvane "Version=$version" "Architecture=$arch" Section=utils; do
    value=$(deb_field "$deb" "${row%%=*}")
    [ "$value" = "${row#*=}" ] || fail "${row%%=*} is '$value', not ${row#*=}"
done
for row in "Homepage=$QUORVANE_EXPECTED_PAGE" "Maintainer=$QUORVANE_EXPECTED_CONTACT"; do
    value=$(deb_field "$deb" "${row%%=*}")
    [ "$value" = "${row#*=}" ] || fail "${row%%=*} is '$value', not ${row#*=}"
done
depends=$(deb_field "$deb" Depends)
# Computed from the program, so each library it links appears with its version, under the name
# of the package that ships it here, as dpkg knows it: Debian 13 renamed some in its move to a
# 64-bit time (libqt6core6 is libqt6core6t64 there).
needed=$(objdump -p "$scratch/root/usr/bin/quorvane" | sed -n 's/^ *NEEDED *//p')
for library in libQt6Widgets.so.6 libQt6Core.so.6 libc.so.6 libstdc++.so.6; do
    grep -qxF "$library" <<<"$needed" || fail "usr/bin/quorvane does not link $library: $needed"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for library in $needed; do
    ships=$(dpkg-query -S "*/$multiarch/$library" 2>/dev/null | sed -n 's/^\([^:,]*\).*/\1/p' | sort -u)
    [ "$(wc -w <<<"$ships")" -eq 1 ] ||
        { fail "$library: shipped by '${ships//$'\n'/ }' here, expected one package"; continue; }
    [[ ", $depends" == *", $ships (>= "* ]] || fail "Depends lacks a versioned $ships ($library): $depends"
done
# File, Open Log File needs xdg-open; Debian recommends rather than depends for such an opener.
recommends=$(deb_field "$deb" Recommends)
[[ ", $recommends," == *", xdg-utils,"* || ", $recommends," == *", xdg-utils ("* ]] ||
    fail "Recommends lacks xdg-utils: '$recommends'"
[[ ", $depends" != *", xdg-utils"* ]] || fail "xdg-utils is a dependency, not a recommendation: $depends"
description=$(deb_field "$deb" Description)
[ "$(head -n1 <<<"$description")" = "Consult the I Ching by the three-coin method" ] ||
    fail "the Description's summary is '$(head -n1 <<<"$description")'"
grep -qF '"Toss Coins"' <<<"$description" || fail "the long Description lost its text: $description"
finish "package: $(basename "$deb"), Depends: $depends, Recommends: $recommends"
