#!/usr/bin/env bash
# Compares two builds of one release byte for byte: each must hold the release's files, FILE...
# (the names the build gives them), and nothing else, and each file must be the same in both.
# Where a file differs, diffoscope shows how.
#
# Usage: compare-releases.sh DIST_A DIST_B FILE...
set -uo pipefail
[ $# -ge 3 ] || { echo "usage: compare-releases.sh DIST_A DIST_B FILE..." >&2; exit 2; }
a=$1 b=$2
shift 2
expected=("$@")
# The names as a set: a lookup through a pipe into grep -q would end the writer by SIGPIPE
# whenever grep stopped at its first match, which pipefail reads as no match.
declare -A expected_names
for name in "${expected[@]}"; do expected_names[$name]=1; done
source "$(dirname "$0")/../harness/check-lib.sh"

for dist in "$a" "$b"; do
    for name in "${expected[@]}"; do
        [ -f "$dist/$name" ] || fail "$dist has no $name"
    done
    for path in "$dist"/* "$dist"/.[!.]*; do
        [ -e "$path" ] || continue
        name=${path##*/}
        [[ -v "expected_names[$name]" ]] || fail "$dist holds $name, which is no file of the release"
    done
done
for name in "${expected[@]}"; do
    [ -f "$a/$name" ] && [ -f "$b/$name" ] || continue
    if ! cmp -s "$a/$name" "$b/$name"; then
        fail "$name differs between the two builds"
        diffoscope --no-progress "$a/$name" "$b/$name" | head -n 200 >&2
    fi
done
finish "the ${#expected[@]} files of the release, byte for byte the same"
