#!/usr/bin/env bash
# scripts/release refuses, before it builds anything, a version that Windows Installer could
# not order against another: a fourth field other than 0 (Windows Installer ignores it), a
# major or minor over 255, a build over 65535, or not four fields; in CMakeLists.txt and in
# --version-as alike. Each case runs on a clone of the source's HEAD with its version changed
# and committed.
#
# Usage: check-release-versions.sh SOURCE_DIR
set -uo pipefail
source=$1
git -C "$source" rev-parse --verify -q HEAD >/dev/null || { echo "SKIPPED: not a git work tree"; exit 200; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

clone=$scratch/clone
git clone -q "$source" "$clone"
# The script as it stands in the source's work tree is the one under test. What it runs
# once the version is accepted is a stand-in that stops it there.
cp "$source/scripts/release" "$clone/scripts/release"
printf '#!/bin/sh\necho "past the version check" >&2\nexit 3\n' >"$clone/scripts/deps"
# case: VERSION-IN-CMAKELISTS VERSION-AS WHAT-THE-MESSAGE-SAYS
while read -r version version_as says; do
    sed -i "s/^project(Quorvane VERSION [^ ]* /project(Quorvane VERSION $version /" "$clone/CMakeLists.txt"
    git -C "$clone" -c user.name=test -c user.email=test@example.org commit -q -a -m "$version" \
        --allow-empty
    options=()
    [ "$version_as" = - ] || options=(--version-as "$version_as")
    status=0
    timeout 60 "$clone/scripts/release" --commit HEAD --dist "$scratch/dist" --work "$scratch/work" \
        "${options[@]}" >"$scratch/out" 2>"$scratch/err" || status=$?
    name="$version${options[*]:+ ${options[*]}}"
    [ "$status" -eq 1 ] || fail "$name: scripts/release ended with $status, not 1"
    grep -q "scripts/release: the version .* $says" "$scratch/err" ||
        fail "$name: it did not say '$says': $(cat "$scratch/err")"
    [ ! -e "$scratch/dist" ] && [ ! -e "$scratch/work" ] || fail "$name: it made files"
    rm -rf "$scratch/dist" "$scratch/work"
done <<'CASES'
2.0.0.1 - fourth field other than 0
2.0.0.9 - fourth field other than 0
256.0.0.0 - beyond Windows Installer's 255.255.65535
2.256.0.0 - beyond Windows Installer's 255.255.65535
2.0.65536.0 - beyond Windows Installer's 255.255.65535
2.0.0 - is not major.minor.build.0
2.0.0.0 1.9.9.9 fourth field other than 0
2.0.0.0 1.9.9 is not major.minor.build.0
2.0.0.0 1.256.0.0 beyond Windows Installer's 255.255.65535
CASES
# And the versions it can order pass on to the build.
while read -r version version_as; do
    sed -i "s/^project(Quorvane VERSION [^ ]* /project(Quorvane VERSION $version /" "$clone/CMakeLists.txt"
    git -C "$clone" -c user.name=test -c user.email=test@example.org commit -q -a -m "$version" \
        --allow-empty
    options=()
    [ "$version_as" = - ] || options=(--version-as "$version_as")
    status=0
    timeout 60 "$clone/scripts/release" --commit HEAD --dist "$scratch/dist" --work "$scratch/work" \
        "${options[@]}" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq 3 ] && grep -q "past the version check" "$scratch/err" ||
        fail "$version ${options[*]}: refused ($status): $(cat "$scratch/err")"
done <<'CASES'
2.0.0.0 -
255.255.65535.0 -
2.0.0.0 1.9.9.0
CASES
[ "$failures" -eq 0 ] && echo "scripts/release refuses the versions Windows Installer cannot order, and only those"
exit $((failures > 0))
