#!/usr/bin/env bash
# tests/release/compare-releases.sh passes two builds that hold the release's files it is given,
# the same bytes in both, and fails any other pair: empty folders, a file missing from both or
# from one, a file more, a file that differs, and builds that lack a file it is given more.
#
# Usage: check-compare-releases.sh TESTS_DIR
set -uo pipefail
compare=$(cd "$1" && pwd)/release/compare-releases.sh
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch

# The five files of version 3.1.4.1, as a build names them.
files=(quorvane-3.1.4.1-windows-x64.msi quorvane-3.1.4.1-windows-x64.zip quorvane_3.1.4.1_amd64.deb
    quorvane-3.1.4.1.tar.gz SHA256SUMS)
# release DIR: a build of them
release() {
    mkdir -p "$1"
    for name in "${files[@]}"; do
        echo "the bytes of $name" >"$1/$name"
    done
}
# case_ NAME CODE [FILE...]: compares $scratch/NAME/a and $scratch/NAME/b as builds of FILE...
# (the five unless given), expecting CODE
case_() {
    local name=$1 code=$2
    shift 2
    [ $# -gt 0 ] || set -- "${files[@]}"
    expect_exit "$name" "$code" "$scratch/$name.out" "$compare" "$scratch/$name/a" "$scratch/$name/b" "$@"
}

release "$scratch/same/a"; release "$scratch/same/b"
case_ same 0
mkdir -p "$scratch/empty/a" "$scratch/empty/b"
case_ empty 1
release "$scratch/missing-in-both/a"; release "$scratch/missing-in-both/b"
rm "$scratch/missing-in-both/a/SHA256SUMS" "$scratch/missing-in-both/b/SHA256SUMS"
case_ missing-in-both 1
release "$scratch/missing-in-one/a"; release "$scratch/missing-in-one/b"
rm "$scratch/missing-in-one/b/quorvane_3.1.4.1_amd64.deb"
case_ missing-in-one 1
release "$scratch/one-more/a"; release "$scratch/one-more/b"
echo notes >"$scratch/one-more/a/notes.txt"; echo notes >"$scratch/one-more/b/notes.txt"
case_ one-more 1
release "$scratch/other-version/a"; release "$scratch/other-version/b"
for dist in a b; do
    mv "$scratch/other-version/$dist/quorvane-3.1.4.1.tar.gz" "$scratch/other-version/$dist/quorvane-3.1.4.0.tar.gz"
done
case_ other-version 1
release "$scratch/differs/a"; release "$scratch/differs/b"
echo "another byte" >>"$scratch/differs/b/quorvane-3.1.4.1-windows-x64.zip"
case_ differs 1
release "$scratch/one-asked-more/a"; release "$scratch/one-asked-more/b"
case_ one-asked-more 1 "${files[@]}" quorvane-3.1.4.1-macos.dmg
# Many files, whose names fill more than a pipe holds (64 KiB), the first named first: a lookup
# that stops at its first match must not lose the rest of what it was given (a pipe's writer
# ended by SIGPIPE once the pipe is full). Few and long, since each file is compared.
many=()
long=$(printf "%0225d" 0)
for i in $(seq 1 280); do many+=("quorvane-3.1.4.1-part-$i-$long.bin"); done
mkdir -p "$scratch/many/a" "$scratch/many/b"
(cd "$scratch/many/a" && touch "${many[@]}") && (cd "$scratch/many/b" && touch "${many[@]}")
case_ many 0 "${many[@]}"
grep -q "has no quorvane-3.1.4.1-macos.dmg" "$scratch/one-asked-more.out" ||
    fail "one-asked-more: compare-releases.sh did not name the file: $(cat "$scratch/one-asked-more.out")"
grep -q "quorvane-3.1.4.1-windows-x64.zip differs" "$scratch/differs.out" ||
    fail "differs: compare-releases.sh did not name the file: $(cat "$scratch/differs.out")"
finish "compare-releases.sh passes the same files it is given, and nothing less, more or different"
