#!/usr/bin/env bash
# Checks the release's source tarball as someone who downloads it uses it: every member lies
# in one top folder, quorvane-VERSION/, which holds the project's CMakeLists.txt of that
# version (as the tarball's own scripts/lib/version.sh reads it), and unpacked it configures
# and builds the Linux program. It is the released commit's: the commit it names, as
# docs/releasing.md tells users to read it (git get-tar-commit-id), is the one in COMMIT_FILE
# (what release-build.sh released), and its files are that commit's tree in REPOSITORY, no
# file more, less or other.
#
# Usage: check-source.sh TARBALL VERSION COMMIT_FILE REPOSITORY
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: check-source.sh TARBALL VERSION COMMIT_FILE REPOSITORY" >&2; exit 2; }
tarball=$1
version=$2
commit=$(cat "$3")
repository=$4
top=quorvane-$version
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch

[ -f "$tarball" ] || fail_now "there is no $tarball"
tar -tzf "$tarball" >"$scratch/members" || fail_now "tar cannot list $(basename "$tarball")"
outside=$(grep -v -e "^$top/" "$scratch/members" || true)
[ -z "$outside" ] || fail "members outside $top/: $(head -n 3 <<<"$outside")"
grep -qx "$top/CMakeLists.txt" "$scratch/members" || fail_now "no $top/CMakeLists.txt"
grep -qx "$top/scripts/lib/version.sh" "$scratch/members" || fail_now "no $top/scripts/lib/version.sh"

tar -xzf "$tarball" -C "$scratch" || fail_now "tar cannot unpack $(basename "$tarball")"
named=$(git get-tar-commit-id < <(gzip -dc "$tarball")) || named=
[ "$named" = "$commit" ] || fail "the tarball names commit '$named', not the released $commit"
# The unpacked files as a tree of git's own, in a scratch repository: the same tree object
# as the commit's exactly when every path, mode and content is the same.
expected_tree=$(git -C "$repository" rev-parse "$commit^{tree}") ||
    fail_now "$repository has no commit $commit"
# It borrows the repository's objects, so that it can also say what differs.
unpacked=(git --git-dir="$scratch/unpacked.git" --work-tree="$scratch/$top" -c core.autocrlf=false)
"${unpacked[@]}" init -q
echo "$(git -C "$repository" rev-parse --path-format=absolute --git-common-dir)/objects" \
    >"$scratch/unpacked.git/objects/info/alternates"
"${unpacked[@]}" add -A --force && unpacked_tree=$("${unpacked[@]}" write-tree) ||
    fail_now "git cannot read the unpacked files as a tree"
[ "$unpacked_tree" = "$expected_tree" ] ||
    fail "the tarball's files are not the released commit's (- the commit's, + the tarball's):" \
        "$("${unpacked[@]}" diff-tree -r --name-status "$expected_tree" "$unpacked_tree" | head -n 5 | tr '\n' ' ')"
source "$scratch/$top/scripts/lib/version.sh"
found=$(project_version "$scratch/$top/CMakeLists.txt")
[ "$found" = "$version" ] || fail "$top/CMakeLists.txt is of version '$found', not $version"
cmake -S "$scratch/$top" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUORVANE_BENCH=OFF >"$scratch/configure.log" 2>&1 ||
    { tail -n 20 "$scratch/configure.log" >&2; fail_now "the unpacked source does not configure"; }
cmake --build "$scratch/build" --parallel 2 --target quorvane >"$scratch/build.log" 2>&1 ||
    { tail -n 20 "$scratch/build.log" >&2; fail_now "the unpacked source does not build"; }
[ -x "$scratch/build/app/quorvane" ] || fail "the build made no app/quorvane"
finish "$(basename "$tarball"): $(wc -l <"$scratch/members") members in $top/; it builds quorvane"
