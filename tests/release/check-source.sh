#!/usr/bin/env bash
# Checks the release's source tarball as someone who downloads it uses it: every member lies
# in one top folder, quorvane-VERSION/, which holds the project's CMakeLists.txt of that
# version, and unpacked it configures and builds the Linux program.
#
# Usage: check-source.sh DIST VERSION
set -euo pipefail
dist=$1
version=$2
tarball=$dist/quorvane-$version.tar.gz
top=quorvane-$version
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$tarball" ] || fail "no $(basename "$tarball")"
tar -tzf "$tarball" >"$work/members" || fail "tar cannot list $(basename "$tarball")"
outside=$(grep -v -e "^$top/" "$work/members" || true)
[ -z "$outside" ] || fail "members outside $top/: $(head -n 3 <<<"$outside")"
grep -qx "$top/CMakeLists.txt" "$work/members" || fail "no $top/CMakeLists.txt"

tar -xzf "$tarball" -C "$work"
grep -q "^project(Quorvane VERSION $version " "$work/$top/CMakeLists.txt" ||
    fail "$top/CMakeLists.txt is not of version $version"
cmake -S "$work/$top" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUORVANE_BENCH=OFF >"$work/configure.log" 2>&1 ||
    { tail -n 20 "$work/configure.log" >&2; fail "the unpacked source does not configure"; }
cmake --build "$work/build" --parallel 2 --target quorvane >"$work/build.log" 2>&1 ||
    { tail -n 20 "$work/build.log" >&2; fail "the unpacked source does not build"; }
[ -x "$work/build/app/quorvane" ] || fail "the build made no app/quorvane"
echo "check-source.sh: $(basename "$tarball"): $(wc -l <"$work/members") members in $top/; it builds quorvane"
