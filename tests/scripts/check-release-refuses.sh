#!/usr/bin/env bash
# scripts/release releases a commit, so it refuses a work tree with changes that no commit
# holds: a changed file, a new file. It says so and makes nothing. The script tested is the
# source's own as it is now, committed or not: each case runs on a clone of the source's HEAD
# whose commit on top holds that script, and stops before anything is built.
#
# Usage: check-release-refuses.sh SOURCE_DIR
set -uo pipefail
tree=$1
source "$(dirname "$0")/../harness/check-lib.sh"
git -C "$tree" rev-parse --verify -q HEAD >/dev/null || skip "not a git work tree"
use_scratch

for change in changed-file new-file; do
    clone="$scratch/$change"
    release_clone "$tree" "$clone"
    [ -z "$(git -C "$clone" status --porcelain)" ] || fail "$change: the clone is not clean to begin with"
    case "$change" in
        changed-file) echo "a change" >>"$clone/README.md" ;;
        new-file) echo "a change" >"$clone/notes.txt" ;;
    esac
    expect_refusal "$change" "uncommitted changes" "$clone"
done
finish "scripts/release refuses a changed and a new file"
