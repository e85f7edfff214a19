#!/usr/bin/env bash
# scripts/release refuses, before it builds anything, a version that Windows Installer could
# not order against another: a fourth field other than 0 (Windows Installer ignores it), a
# major or minor over 255, a build over 65535, or not four fields; in CMakeLists.txt and in
# --version-as alike. Each case runs on a clone of the source's HEAD with its version changed
# (by the source's scripts/lib/version.sh) and committed.
#
# Usage: check-release-versions.sh SOURCE_DIR
set -uo pipefail
source=$1
source "$(dirname "$0")/../harness/check-lib.sh"
git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "not a git work tree"
source "$source/scripts/lib/version.sh"
use_scratch

clone=$scratch/clone
release_clone "$source" "$clone"
# What the script runs once the version is accepted is a stand-in that stops it there.
printf '#!/bin/sh\necho "past the version check" >&2\nexit 3\n' >"$clone/scripts/deps"

# at_version VERSION-IN-CMAKELISTS VERSION-AS: the clone's version set and committed; the options for
# VERSION-AS (- for none) in $options, the case in $name.
at_version() {
    set_project_version "$clone/CMakeLists.txt" "$1" || fail_now "$1: CMakeLists.txt took no version"
    git -C "$clone" -c user.name=check -c user.email=check@localhost commit -q -a -m "$1" --allow-empty
    options=(--commit HEAD)
    [ "$2" = - ] || options+=(--version-as "$2")
    name=$1
    [ "$2" = - ] || name="$1 --version-as $2"
}

# case: VERSION-IN-CMAKELISTS VERSION-AS WHAT-THE-MESSAGE-SAYS
while read -r version version_as says; do
    at_version "$version" "$version_as"
    expect_refusal "$name" "scripts/release: the version .* $says" "$clone" "${options[@]}"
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
    at_version "$version" "$version_as"
    release_run "$clone" "${options[@]}"
    [ "$status" -eq 3 ] && grep -q "past the version check" "$scratch/release/err" ||
        fail "$name: refused ($status): $(cat "$scratch/release/err")"
done <<'CASES'
2.0.0.0 -
255.255.65535.0 -
2.0.0.0 1.9.9.0
CASES
finish "scripts/release refuses the versions Windows Installer cannot order, and only those"
