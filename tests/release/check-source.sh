#!/usr/bin/env bash
# Checks the release's source tarball as someone who downloads it uses it: every member lies
# in one top folder, quorvane-VERSION/, which holds the project's CMakeLists.txt of that
# version (as the tarball's own scripts/lib/version.sh reads it), and unpacked it configures
# and builds the Linux program.
#
# Usage: check-source.sh TARBALL VERSION
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-source.sh TARBALL VERSION" >&2; exit 2; }
tarball=$1
version=$2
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
