#!/usr/bin/env bash
# The release builds that the release's checks read, as CTest fixtures: the commit released is
# the work tree as it is, committed or not, named once for every build of the run.
#
#     release-build.sh commit SOURCE_DIR COMMIT_FILE
#         writes into COMMIT_FILE the commit of SOURCE_DIR's work tree: a stash commit of
#         its changes (git stash create, which leaves the tree and the stash list as they
#         are), or HEAD when there is none
#     release-build.sh build SOURCE_DIR COMMIT_FILE WORK DIST [--version-as VERSION]
#         scripts/release of that commit, in WORK, into DIST
set -euo pipefail
case "${1-}" in
    commit)
        [ $# -eq 3 ] || { echo "usage: release-build.sh commit SOURCE_DIR COMMIT_FILE" >&2; exit 2; }
        commit=$(git -C "$2" stash create 2>/dev/null || true)
        commit=${commit:-$(git -C "$2" rev-parse HEAD)}
        mkdir -p "$(dirname "$3")"
        echo "$commit" >"$3"
        echo "release-build.sh: the release is of $commit"
        ;;
    build)
        [ $# -ge 5 ] || { echo "usage: release-build.sh build SOURCE_DIR COMMIT_FILE WORK DIST [--version-as VERSION]" >&2; exit 2; }
        source_dir=$2 commit=$(cat "$3") work=$4 dist=$5
        shift 5
        rm -rf "$dist"
        exec "$source_dir/scripts/release" --commit "$commit" --work "$work" --dist "$dist" "$@"
        ;;
    *)
        echo "usage: release-build.sh commit|build ..." >&2
        exit 2
        ;;
esac
