#!/usr/bin/env bash
# Follows docs/releasing.md's steps for the next version in a scratch clone of SOURCE_DIR's
# work tree (committed or not), and runs there the tests that hold a release's names and
# version together: the record, the README's list and file names, the AppStream entry and the
# changelog (install.releases), the Windows resources (install.windows_resources) and the
# installer's source (release.msi_rules), on a fresh configure. A check that types the
# current version, or reads only the newest release, fails here, long before a second
# release shows it.
#
# The next version is the current one with its build number raised by one; its date is the
# day after the newest recorded release, so that the record stays newest first on any day.
#
#     check-next-release.sh SOURCE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: check-next-release.sh SOURCE_DIR" >&2; exit 2; }
source_dir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../harness/check-lib.sh"
use_scratch
clone=$scratch/clone

# The work tree as it is: a stash commit of its changes, or HEAD when there is none.
commit=$(git -C "$source_dir" stash create 2>/dev/null || true)
commit=${commit:-$(git -C "$source_dir" rev-parse HEAD)}
mkdir -p "$clone"
git -C "$source_dir" archive "$commit" | tar -x -C "$clone" || fail_now "git archive $commit failed"
scratch_git() {
    git -C "$clone" -c user.name=check -c user.email=check@localhost -c commit.gpgsign=false "$@"
}
scratch_git init -q && scratch_git add -A && scratch_git commit -q -m "the work tree" ||
    fail_now "git cannot commit the scratch clone"
source "$clone/scripts/lib/version.sh"

current=$(project_version "$clone/CMakeLists.txt")
[[ "$current" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)\.0$ ]] ||
    fail_now "CMakeLists.txt's version '$current' is not major.minor.build.0"
next=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] + 1)).0
record=$clone/app/resources/releases.txt
newest=$(grep -m1 -E '^[0-9.]+ [0-9]{4}-[0-9]{2}-[0-9]{2}$' "$record" | cut -d' ' -f2) ||
    fail_now "the record lists no release"
date=$(date -u -d "@$(($(date -u -d "$newest" +%s) + 86400))" +%F)

# 1. The release's line and notes at the top of the record, below its header of comments.
awk -v line="$next $date" -v note="  Mends what the release before it got wrong." \
    '!done && !/^#/ { print line; print note; done = 1 } { print }' \
    "$record" >"$scratch/record" && cp "$scratch/record" "$record"
# 2. The README's Releases list, newest first, and its file names and commands.
readme=$clone/README.md
awk -v line="- $next, $date: a release of fixes." \
    '/^## Releases$/ { section = 1 } section && !done && /^- / { print line; done = 1 } { print }' \
    "$readme" >"$scratch/readme" && cp "$scratch/readme" "$readme"
sed -i -E "s/\<quorvane([-_])${current//./\\.}([-_.])/quorvane\1$next\2/g" "$readme"
# 3. The version, in the one place it is written.
set_project_version "$clone/CMakeLists.txt" "$next" || fail_now "CMakeLists.txt took no $next"
# 4. Commit.
scratch_git commit -q -a -m "Quorvane $next" || fail_now "git cannot commit the release's steps"
grep -qxF -- "- $next, $date: a release of fixes." "$readme" || fail "the README's list took no $next"
grep -q "quorvane-$next-windows-x64.msi" "$readme" || fail "the README's file names took no $next"

echo "check-next-release.sh: $current -> $next ($date) in $clone"
cmake -S "$clone" -B "$clone/build" -G Ninja >"$scratch/configure.log" 2>&1 ||
    { tail -n 20 "$scratch/configure.log" >&2; fail_now "the next release does not configure"; }
tests=(install.releases install.windows_resources release.msi_rules)
pattern="^($(IFS='|'; echo "${tests[*]//./\\.}"))\$"
ctest --test-dir "$clone/build" --no-tests=error --output-on-failure --parallel 3 -R "$pattern" \
    >"$scratch/ctest.log" 2>&1 || fail "a test of the names or the version fails on $next"
# A test skipped or left out would not fail ctest: each must have passed.
for test in "${tests[@]}"; do
    grep -qE "Test +#[0-9]+: ${test//./\\.} \.+ +Passed" "$scratch/ctest.log" ||
        fail "$test did not pass on $next"
done
[ ${#check_failures[@]} -eq 0 ] || cat "$scratch/ctest.log" >&2
finish "docs/releasing.md's steps give $next ($date); its record, README, resources and" \
    "installer source pass"
