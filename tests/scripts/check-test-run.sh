#!/usr/bin/env bash
# scripts/test's stages and closing lines: a skip counts as skipped only where the check could
# not run (it needs root, and the run is not root's), and as failed anywhere else; a test run
# that finds no test fails; a test with code 77, which is what a Qt Test program with 77
# failed rows ends with, fails; any change to the repository outside build/ fails the run, and
# is named: a file written, even with as many bytes or the same ones, a mode changed, a commit,
# a tag, a branch, a note, a stash entry, a remote-tracking branch, a git config setting or an
# index flag. Each case runs scripts/test's own functions (sourced, so that its stages
# are not run) on a scratch git work tree, with stages of small commands and scratch CMake
# projects, and reads its status and its closing lines.
#
# Usage: check-test-run.sh SCRIPTS_DIR
set -uo pipefail
scripts=$(cd "$1" && pwd)
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch
# The scratch tree's files and folders get the modes that its cases type (0644, 0755), under
# whatever umask the run has.
umask 022

tree="$scratch/tree"
mkdir -p "$tree/scripts"
cp "$scripts/test" "$scripts/tree-state.py" "$scripts/ctest-results.py" "$tree/scripts/"
echo "a file as committed" >"$tree/committed.txt"
echo "a change not committed" >"$tree/changed.txt"
mkdir "$tree/docs"
echo "# The tree" >"$tree/README.md"
echo "a page" >"$tree/docs/page.md"
printf '/build/\n__pycache__/\n' >"$tree/.gitignore"
git -C "$tree" init -q
git -C "$tree" add .
git -C "$tree" -c user.name=check -c user.email=check@localhost commit -q -m "the tree"
echo "changed before the run" >>"$tree/changed.txt"

# A scratch CMake project: NAME, then tests as NAME:CODE[:OUTPUT]; every test's skip code is 200.
project() {
    local name=$1 row test code output
    shift
    cmake_project "$name" "$scratch/$name" < <(for row in "$@"; do
        IFS=: read -r test code output <<<"$row"
        echo "add_test(NAME $test COMMAND sh -c \"echo '$output'; exit $code\")"
        echo "set_tests_properties($test PROPERTIES SKIP_RETURN_CODE 200)"
    done)
}
# test_run STAGE PROJECT: a stage that runs the project's tests as scripts/test does.
test_run() {
    test_stage 60 "$1" "$results/$2" ctest --test-dir "$scratch/$2/build" --no-tests=error \
        --output-junit "$results/$2.xml"
}

# A case: NAME, whether the run is root's (yes or no), the status expected (0, or 1 for any
# failure), the closing line expected, then lines its output must hold (grep -E), each
# prefixed with "!" for one it must not hold. Its stages come on standard input, as bash.
check() {
    local name=$1 run_as=$2 code=$3 closing=$4 status=0 pattern
    shift 4
    (
        source "$tree/scripts/test"
        begin_run "$tree"
        record_tree
        as_root=$run_as
        trap 'end_run $?; exit $?' EXIT
        source /dev/stdin
    ) >"$scratch/$name.out" 2>&1 || status=$?
    if [ "$code" -eq 0 ]; then
        [ "$status" -eq 0 ] || fail "$name: the run ended with $status, not 0: $(tail -n 12 "$scratch/$name.out")"
    else
        [ "$status" -ne 0 ] || fail "$name: the run passed: $(tail -n 12 "$scratch/$name.out")"
    fi
    [ "$(tail -n 1 "$scratch/$name.out")" = "$closing" ] ||
        fail "$name: its last line is \"$(tail -n 1 "$scratch/$name.out")\", not \"$closing\""
    for pattern in "$@"; do
        if [ "${pattern:0:1}" = "!" ]; then
            ! grep -qE -- "${pattern:1}" "$scratch/$name.out" ||
                fail "$name: its output holds \"${pattern:1}\": $(tail -n 12 "$scratch/$name.out")"
        else
            grep -qE -- "$pattern" "$scratch/$name.out" ||
                fail "$name: its output lacks \"$pattern\": $(tail -n 12 "$scratch/$name.out")"
        fi
    done
}

project passing pass:0:fine other:0:fine
project failing pass:0:fine fails:1:wrong
# 77 is what a Qt Test program with 77 failed rows ends with.
project failed-77 pass:0:fine "many:77:77 rows failed"
project skips-root pass:0:fine mounts:200:"SKIP   : TFaults::fill() mounting one needs root" \
    "deb:200:check-deb.sh: SKIPPED: needs root for debootstrap"
project skips-other pass:0:fine lists:200:"SKIPPED: apt has no package lists"
project skips-silent pass:0:fine quiet:200:
project empty

check all-pass no 0 "3 passed, 0 failed, 0 skipped" \
    "^scripts/test: a stage: passed$" "^scripts/test: the tests: 2 passed, 0 failed, 0 skipped$" \
    "work tree outside build/ is as it was" '!FAIL' <<'STAGES'
stage 10 "a stage" true
test_run "the tests" passing
STAGES
check stage-fails no 1 "0 passed, 1 failed, 0 skipped" "^    failed a stage: it ended with 3$" \
    '!never' <<'STAGES'
stage 10 "a stage" sh -c 'exit 3'
stage 10 "never" true
STAGES
check test-fails no 1 "1 passed, 1 failed, 0 skipped" \
    "^scripts/test: the tests: 1 passed, 1 failed, 0 skipped$" "^    failed the tests: fails" \
    '!never' <<'STAGES'
test_run "the tests" failing
stage 10 "never" true
STAGES
check code-77-fails no 1 "1 passed, 1 failed, 0 skipped" "^    failed the tests: many" \
    '!skipped the tests' <<'STAGES'
test_run "the tests" failed-77
STAGES
check no-tests no 1 "0 passed, 1 failed, 0 skipped" "^    failed the tests: \(no test\)" <<'STAGES'
test_run "the tests" empty
STAGES

check stage-skips-for-root no 0 "1 passed, 0 failed, 1 skipped" \
    "^scripts/test: deb: skipped$" "^    skipped deb: needs root for debootstrap$" <<'STAGES'
stage 10 "deb" sh -c 'echo "check-deb.sh: SKIPPED: needs root for debootstrap"; exit 200'
stage 10 "after" true
STAGES
check stage-skips-for-root-as-root yes 1 "0 passed, 1 failed, 0 skipped" \
    "^    failed deb: skipped where it could run: needs root for debootstrap$" '!after' <<'STAGES'
stage 10 "deb" sh -c 'echo "check-deb.sh: SKIPPED: needs root for debootstrap"; exit 200'
stage 10 "after" true
STAGES
check stage-skips-otherwise no 1 "0 passed, 1 failed, 0 skipped" \
    "^    failed deb: skipped where it could run: no lists here$" <<'STAGES'
stage 10 "deb" sh -c 'echo "SKIPPED: no lists here"; exit 200'
STAGES
check stage-skips-silently no 1 "0 passed, 1 failed, 0 skipped" \
    "^    failed deb: skipped where it could run: no reason given$" <<'STAGES'
stage 10 "deb" sh -c 'exit 200'
STAGES
check test-skips-for-root no 0 "1 passed, 0 failed, 2 skipped" \
    "^scripts/test: the tests: 1 passed, 0 failed, 2 skipped$" \
    "^    skipped the tests: mounts: mounting one needs root$" \
    "^    skipped the tests: deb: needs root for debootstrap$" <<'STAGES'
test_run "the tests" skips-root
STAGES
check test-skips-for-root-as-root yes 1 "1 passed, 2 failed, 0 skipped" \
    "^    failed the tests: mounts: skipped where it could run: mounting one needs root$" <<'STAGES'
test_run "the tests" skips-root
STAGES
check test-skips-otherwise no 1 "1 passed, 1 failed, 0 skipped" \
    "^    failed the tests: lists: skipped where it could run: apt has no package lists$" <<'STAGES'
test_run "the tests" skips-other
STAGES
check test-skips-silently no 1 "1 passed, 1 failed, 0 skipped" \
    "^    failed the tests: quiet: skipped where it could run: no reason given$" <<'STAGES'
test_run "the tests" skips-silent
STAGES

# JUnit results as CTest writes them: NAME:STATUS... (run or fail) into a file.
junit() {
    local file=$1 row
    shift
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<testsuite name=\"check\" tests=\"$#\">"
        for row in "$@"; do
            echo "<testcase name=\"${row%%:*}\" classname=\"${row%%:*}\" time=\"0.1\" status=\"${row#*:}\">"
            [ "${row#*:}" = run ] || echo '<failure message=""/>'
            echo "<system-out></system-out></testcase>"
        done
        echo "</testsuite>"
    } >"$file"
}
junit "$scratch/first.xml" a:run b:fail
junit "$scratch/again-passes.xml" b:run
junit "$scratch/again-fails.xml" b:fail
# A stage as scripts/ctest-wine.py is: its results kept, a second run's beside them.
check second-run-passes no 0 "2 passed, 0 failed, 0 skipped" \
    "^scripts/test: under Wine: 2 passed, 0 failed, 0 skipped$" <<'STAGES'
test_stage 10 "under Wine" "$results/wine" sh -c 'cp "$1/first.xml" "$0.xml"; cp "$1/again-passes.xml" "$0-again.xml"' "$results/wine" "$scratch"
STAGES
check second-run-fails no 1 "1 passed, 1 failed, 0 skipped" "^    failed under Wine: b: its output is above$" <<'STAGES'
test_stage 10 "under Wine" "$results/wine" sh -c 'cp "$1/first.xml" "$0.xml"; cp "$1/again-fails.xml" "$0-again.xml"' "$results/wine" "$scratch"
STAGES

# A stage that leaves a process behind with its output open ends when its command does.
started=$SECONDS
check leaves-a-process no 0 "1 passed, 0 failed, 0 skipped" <<'STAGES'
stage 10 "leaves" sh -c 'sleep 100 & echo $! >"$0/left"; echo "started it"' "$scratch"
STAGES
[ $((SECONDS - started)) -lt 60 ] ||
    fail "leaves-a-process: the stage took $((SECONDS - started)) s, as long as what it left behind"
grep -qx "started it" "$tree/build/test-results/leaves.log" || fail "leaves-a-process: its output was not kept"
[ ! -s "$scratch/left" ] || kill "$(cat "$scratch/left")" 2>/dev/null

check writes-into-build no 0 "1 passed, 0 failed, 0 skipped" \
    "work tree outside build/ is as it was" <<'STAGES'
stage 10 "writes" sh -c 'mkdir -p "$0/build/x" && echo out >"$0/build/x/out.txt"' "$tree"
STAGES
check writes-new-file no 1 "1 passed, 1 failed, 0 skipped" \
    "^    after: +\?\? stray\.txt " "^    failed the work tree: the run changed it outside build/$" <<'STAGES'
stage 10 "writes" sh -c 'echo out >"$0/stray.txt"' "$tree"
STAGES
rm -f "$tree/stray.txt"
check writes-ignored-file no 1 "1 passed, 1 failed, 0 skipped" "^    after: +!! __pycache__/x\.pyc " <<'STAGES'
stage 10 "writes" sh -c 'mkdir -p "$0/__pycache__" && echo out >"$0/__pycache__/x.pyc"' "$tree"
STAGES
rm -rf "$tree/__pycache__"
check writes-changed-file no 1 "1 passed, 1 failed, 0 skipped" \
    "^    before: +M changed\.txt " "^    after: +M changed\.txt " <<'STAGES'
stage 10 "writes" sh -c 'echo more >>"$0/changed.txt"' "$tree"
STAGES
check changes-committed-file no 1 "1 passed, 1 failed, 0 skipped" "^    after: +M committed\.txt " <<'STAGES'
stage 10 "writes" sh -c 'echo more >>"$0/committed.txt"' "$tree"
STAGES
git -C "$tree" checkout -q committed.txt
check removes-file no 1 "1 passed, 1 failed, 0 skipped" "^    after: +D committed\.txt \(gone\)" <<'STAGES'
stage 10 "writes" rm "$tree/committed.txt"
STAGES
git -C "$tree" checkout -q committed.txt

# The repository beyond its files: each change is named in the closing lines, and undone after.
changed() {
    check "$1" no 1 "1 passed, 1 failed, 0 skipped" "${@:2}" \
        "^    failed the work tree: the run changed it outside build/$"
}
changed commits "^    after: +HEAD refs/heads/[^ ]+ [0-9a-f]{40}$" <<'STAGES'
stage 10 "commits" git -C "$tree" -c user.name=check -c user.email=check@localhost commit -q --allow-empty -m more
STAGES
git -C "$tree" reset -q --soft HEAD~1
changed tags "^    after: +ref [0-9a-f]{40} refs/tags/v9$" <<'STAGES'
stage 10 "tags" git -C "$tree" tag v9
STAGES
git -C "$tree" tag -d v9 >/dev/null
changed branches "^    after: +ref [0-9a-f]{40} refs/heads/other$" <<'STAGES'
stage 10 "branches" git -C "$tree" branch other
STAGES
git -C "$tree" branch -q -D other
changed configures "^    after: +config check\.setting='on'$" <<'STAGES'
stage 10 "configures" git -C "$tree" config check.setting on
STAGES
git -C "$tree" config --remove-section check
# Refs beyond branches and tags: a note on a commit, a stash entry (made without touching the
# work tree) and a remote-tracking branch.
changed notes "^    after: +ref [0-9a-f]{40} refs/notes/commits$" <<'STAGES'
stage 10 "notes" git -C "$tree" -c user.name=check -c user.email=check@localhost notes add -m "a note" HEAD
STAGES
git -C "$tree" update-ref -d refs/notes/commits
changed stashes "^    after: +ref [0-9a-f]{40} refs/stash$" <<'STAGES'
stage 10 "stashes" sh -c 'git -C "$0" -c user.name=check -c user.email=check@localhost stash store -m kept "$(git -C "$0" -c user.name=check -c user.email=check@localhost stash create)"' "$tree"
STAGES
git -C "$tree" stash clear
changed tracks-a-remote "^    after: +ref [0-9a-f]{40} refs/remotes/origin/main$" <<'STAGES'
stage 10 "tracks" git -C "$tree" update-ref refs/remotes/origin/main HEAD
STAGES
git -C "$tree" update-ref -d refs/remotes/origin/main
changed flags-an-index-entry "^    before: +index H 100644 [0-9a-f]{40} 0.committed\.txt " \
    "^    after: +index h 100644 [0-9a-f]{40} 0.committed\.txt " <<'STAGES'
stage 10 "flags" git -C "$tree" update-index --assume-unchanged committed.txt
STAGES
git -C "$tree" update-index --no-assume-unchanged committed.txt
changed stages-a-file "^    after: +index H 100644 [0-9a-f]{40} 0.changed\.txt " <<'STAGES'
stage 10 "stages" git -C "$tree" add changed.txt
STAGES
git -C "$tree" reset -q changed.txt
changed makes-a-file-read-only "^    before: +file 100644 .* README\.md$" "^    after: +file 100444 .* README\.md$" <<'STAGES'
stage 10 "chmod" chmod 0444 "$tree/README.md"
STAGES
chmod 0644 "$tree/README.md"
changed makes-a-folder-read-only "^    before: +folder 0755 docs/$" "^    after: +folder 0555 docs/$" <<'STAGES'
stage 10 "chmod" chmod 0555 "$tree/docs"
STAGES
chmod 0755 "$tree/docs"
# A file that was changed before the run, written again with as many bytes: other ones, the
# same ones, and other ones with the time it was written put back.
changed rewrites-as-many-bytes "^    after: +file 100644 [0-9]+ bytes, .* changed\.txt$" <<'STAGES'
stage 10 "rewrites" sh -c 'tr a-z A-Z <"$0/changed.txt" >"$0/../upper" && cat "$0/../upper" >"$0/changed.txt"' "$tree"
STAGES
# Written long ago, so that writing it now gives it another time however coarse the clock.
touch -d 2001-01-01T00:00:00Z "$tree/changed.txt"
changed rewrites-the-same-bytes "^    after: +file 100644 [0-9]+ bytes, .* changed\.txt$" <<'STAGES'
stage 10 "rewrites" sh -c 'cat "$0/changed.txt" >"$0/../same" && cat "$0/../same" >"$0/changed.txt"' "$tree"
STAGES
changed rewrites-and-keeps-the-time "^    after: +file 100644 [0-9]+ bytes, .* changed\.txt$" <<'STAGES'
stage 10 "rewrites" sh -c 'touch -r "$0/changed.txt" "$0/../when" && tr A-Z a-z <"$0/changed.txt" >"$0/../lower" && cat "$0/../lower" >"$0/changed.txt" && touch -r "$0/../when" "$0/changed.txt"' "$tree"
STAGES
finish "scripts/test counts a skip as skipped only for want of root, fails a run of no test and one that writes into the work tree"
