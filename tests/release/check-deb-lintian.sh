#!/usr/bin/env bash
# Judges the .deb as Debian judges a package: lintian --pedantic must report no error, no
# warning and no pedantic tag (an override belongs in the package, with its reason beside
# it). Then the manual page, rendered by man as a user reads it, must say what the program
# takes and writes, and the changelog must be Debian's format as dpkg reads it. (The copyright
# file is read with Debian's own parser by check-entries.py, which release.deb runs on the
# package's files.)
#
#     check-deb-lintian.sh DEB VERSION
#
# The application id, which names the desktop entry the manual page points to, is the one the
# tests type: QUORVANE_EXPECTED_APP_ID in the environment.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-deb-lintian.sh DEB VERSION" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
version=$2
source "$here/../harness/check-lib.sh"
# The manual page names the log as the program does: its prefix, then date_time.txt.
expected log_prefix log.prefix
[ -n "${QUORVANE_EXPECTED_APP_ID-}" ] ||
    fail_now "QUORVANE_EXPECTED_APP_ID is not set: the application id, which names the desktop entry"
use_scratch

# Lintian warns when it runs as root, which CI does; the tags are the same.
if ! lintian --pedantic --display-info --display-experimental --fail-on error,warning,pedantic \
        --tag-display-limit 0 "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err"; then
    cat "$scratch/lintian" "$scratch/lintian.err" >&2
    fail "lintian --pedantic reports the tags above"
fi
echo "lintian --pedantic on $(basename "$deb"):"
sed 's/^/  /' "$scratch/lintian"
! grep -qE '^[EWP]: ' "$scratch/lintian" || fail "lintian reports an error, a warning or a pedantic tag"

deb_unpack "$deb" "$scratch/root"
doc=$scratch/root/usr/share/doc/quorvane

page=$scratch/root/usr/share/man/man1/quorvane.1.gz
if [ -f "$page" ]; then
    # As man shows it on an 80-column terminal, with the warnings groff gives; col writes
    # blanks as blanks (-x), not as tabs where a justified line's gaps reach a tab stop.
    MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -E UTF-8 -l "$page" 2>"$scratch/man.err" |
        col -bx >"$scratch/man.txt"
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "man warns about quorvane.1"; }
    text=$(tr -s ' \n' '  ' <"$scratch/man.txt")
    for expected in "quorvane - consult the I Ching by the three-coin method" \
        "takes no options" "${log_prefix}date_time.txt" "working directory" \
        "/usr/share/applications/$QUORVANE_EXPECTED_APP_ID.desktop" "Quorvane $version"; do
        [[ "$text" == *"$expected"* ]] || fail "the manual page does not say '$expected'"
    done
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES; do
        grep -qx "$section" "$scratch/man.txt" || fail "the manual page has no $section section"
    done
else
    fail "no usr/share/man/man1/quorvane.1.gz"
fi

if [ -f "$doc/changelog.gz" ]; then
    gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Source)" = quorvane ] ||
        fail "the changelog's newest entry is not quorvane's"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
        fail "the changelog's newest version is not $version"
    # Every entry's trailer, as dpkg reads them all, names the contact the tests type.
    signed=$(dpkg-parsechangelog -l "$scratch/changelog" --all --format rfc822 |
        sed -n 's/^Maintainer: //p' | sort -u)
    [ "$signed" = "${QUORVANE_EXPECTED_CONTACT-}" ] ||
        fail "the changelog's entries are signed '$signed', not '${QUORVANE_EXPECTED_CONTACT-}'"
else
    fail "no usr/share/doc/quorvane/changelog.gz"
fi

[ ! -e "$doc/LICENSE" ] || fail "doc/ holds LICENSE beside copyright"

finish "$(basename "$deb"): lintian, manual page and changelog hold"
