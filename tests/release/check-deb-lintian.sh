#!/usr/bin/env bash
# Judges the .deb as Debian judges a package: lintian --pedantic must report no error, no
# warning and no pedantic tag (an override belongs in the package, with its reason beside
# it). Then the manual page, rendered by man as a user reads it, must say what the program
# takes and writes, the changelog must be Debian's format as dpkg reads it, and the copyright
# Debian's machine-readable format as its own parser (python3-debian) reads it.
#
#     check-deb-lintian.sh DEB VERSION
#
# The application id, which names the desktop entry the manual page points to, is the build's:
# QUORVANE_APP_ID in the environment.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-deb-lintian.sh DEB VERSION" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
deb=$1
version=$2
source "$here/../harness/check-lib.sh"
[ -n "${QUORVANE_APP_ID-}" ] ||
    fail_now "QUORVANE_APP_ID is not set: the build's application id, which names the desktop entry"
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
    # As man shows it on an 80-column terminal, with the warnings groff gives.
    MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -E UTF-8 -l "$page" 2>"$scratch/man.err" |
        col -b >"$scratch/man.txt"
    [ ! -s "$scratch/man.err" ] || { cat "$scratch/man.err" >&2; fail "man warns about quorvane.1"; }
    text=$(tr -s ' \n' '  ' <"$scratch/man.txt")
    for expected in "quorvane - consult the I Ching by the three-coin method" \
        "takes no options" "QuorvaneLog_date_time.txt" "working directory" \
        "/usr/share/applications/$QUORVANE_APP_ID.desktop" "Quorvane $version"; do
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
else
    fail "no usr/share/doc/quorvane/changelog.gz"
fi

# The licence as Debian's machine-readable copyright format, read by Debian's own parser
# (python3-debian), strictly: one Files: * paragraph with LICENSE's copyright line and
# License: Expat, whose text is a stand-alone License paragraph holding LICENSE's text.
read_copyright=$(cat <<'EOF'
import re
import sys

from debian.copyright import Copyright, Error

path, licence = sys.argv[1:]
lines = open(licence, encoding="utf-8").read().splitlines()
at = next(i for i, line in enumerate(lines) if re.fullmatch(r"Copyright \(c\) .+", line))
holder, text = lines[at][len("Copyright (c) "):], "\n".join(lines[at + 1:]).strip()
try:
    with open(path, encoding="utf-8") as stream:
        parsed = Copyright(stream, strict=True)
except (Error, ValueError) as error:
    sys.exit(f"it is not machine-readable: {error}")
problems = []
if parsed.header.format != "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/":
    problems.append(f"its Format is {parsed.header.format!r}")
if parsed.header.upstream_name != "Quorvane":
    problems.append(f"its Upstream-Name is {parsed.header.upstream_name!r}")
files = list(parsed.all_files_paragraphs())
if [paragraph.files for paragraph in files] != [("*",)]:
    problems.append(f"its Files paragraphs cover {[p.files for p in files]}, not * alone")
for paragraph in files:
    if paragraph.copyright != holder:
        problems.append(f"Files: * has Copyright {paragraph.copyright!r}, not {holder!r}")
    if paragraph.license.synopsis != "Expat":
        problems.append(f"Files: * has License {paragraph.license.synopsis!r}, not Expat")
licences = [(p.license.synopsis, p.license.text) for p in parsed.all_license_paragraphs()]
if [synopsis for synopsis, _ in licences] != ["Expat"]:
    problems.append(f"its License paragraphs are {[s for s, _ in licences]}, not Expat alone")
elif licences[0][1].strip() != text:
    problems.append("the Expat paragraph's text is not LICENSE's")
if problems:
    print("\n".join(problems))
sys.exit(1 if problems else 0)
EOF
)
if [ ! -f "$doc/copyright" ]; then
    fail "no usr/share/doc/quorvane/copyright"
elif ! /usr/bin/python3 -c "$read_copyright" "$doc/copyright" "$here/../../LICENSE" \
        >"$scratch/copyright.out" 2>&1; then
    sed 's/^/  /' "$scratch/copyright.out" >&2
    fail "copyright does not hold as Debian's parser reads it"
fi
[ ! -e "$doc/LICENSE" ] || fail "doc/ holds LICENSE beside copyright"

finish "$(basename "$deb"): lintian, manual page, changelog and copyright hold"
