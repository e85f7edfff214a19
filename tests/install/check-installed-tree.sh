#!/usr/bin/env bash
# Checks an installed Quorvane tree under PREFIX_DIR: exactly the files in EXPECTED, the
# application id used alike by the desktop entry, the icons and the AppStream entry, each
# hicolor PNG as large as its folder says, and both freedesktop validators content.
# Usage: check-installed-tree.sh PREFIX_DIR EXPECTED
# Shared by check-install.sh and check-deb.
set -euo pipefail
prefix=$1
expected=$2
id=org.quorvane.Quorvane
fail() { echo "FAIL: $*" >&2; exit 1; }

actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if ! diff -u <(LC_ALL=C sort "$expected") <(printf '%s\n' "$actual"); then
    fail "the installed files differ from $expected (- expected, + installed)"
fi

[ -x "$prefix/bin/quorvane" ] || fail "bin/quorvane is not executable"

desktop="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Icon)" = "$id" ] || fail "the desktop entry's Icon is '$(field Icon)', not $id"
[ "$(field Exec)" = quorvane ] || fail "the desktop entry's Exec is '$(field Exec)'"
[ "$(field Name)" = Quorvane ] || fail "the desktop entry's Name is '$(field Name)'"
grep -qx "  <id>$id</id>" "$metainfo" || fail "the AppStream id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the AppStream entry does not launch $id.desktop"
grep -q '<release version="2.0.0.0"' "$metainfo" || fail "the AppStream entry lacks release 2.0.0.0"
if grep -q '@[A-Z_]*@' "$metainfo"; then
    fail "the AppStream entry has unfilled @...@ fields"
fi

for size in 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    # Bytes 16-23 of a PNG: width and height, big-endian.
    read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 ))
    height=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) ||
    fail "appstreamcli rejects $metainfo: $report"
# Errors fail the validator; warnings and remarks ("I:") must not pass unseen either.
if grep -E '^[EWI]:' <<<"$report"; then
    fail "appstreamcli has remarks on $metainfo"
fi
