#!/usr/bin/env bash
# scripts/ctest-wine.py runs a test once more only when it starts Wine (label "wine") and exited
# by itself, with no crash's code, with no output, within a second; it names each test it ran
# again, and a test that fails again, a crash (a signal, or the code Wine gives a Windows
# program's crash), or any other failure, fails the run, and so does a run that finds no test. It keeps CTest's
# results of the run, and of the second run if there was one. Each case below is a scratch
# CMake project of small shell tests, some of which fail on their first run only.
#
# Usage: check-ctest-wine.sh SCRIPTS_DIR
set -uo pipefail
scripts=$(cd "$1" && pwd)
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch

# A test that fails on its first run only: NAME [OUTPUT [SECONDS [CODE, or SIGNAL]]]
cat >"$scratch/fails-once" <<'TEST'
#!/bin/sh
[ -e "$MARKS/$1" ] && exit 0
: >"$MARKS/$1"
[ -n "${2-}" ] && echo "$2"
[ -n "${3-}" ] && sleep "$3"
case "${4-1}" in
    SIG*) kill -s "${4#SIG}" $$ ;;
esac
exit "${4-1}"
TEST
chmod +x "$scratch/fails-once"

# The line Wine prints when a Windows program crashed, before its debugger takes over.
wine_report="wine: Unhandled page fault on write access to 0000000000000000 at address 000000014000157B (thread 0108), starting debugger..."

# A test is given as NAME:KIND[:LABEL][:FIXTURE ROLE]; KIND is pass, always (fails every time),
# quiet (fails once, silently, at once), loud (fails once, with output), slow (fails once,
# silently, after 1.5 s), segv and abort (die once by that signal, silently, at once), exits-N
# (fails once, silently, at once, with the code N), reported (passes,
# having printed Wine's report of a crash after 6 KB of rows), and windows-access and windows-fast-fail (a Windows
# program under Wine that writes through a null pointer, or fails fast, on its first run).
# ROLE is setup or needs, of the fixture "f".
# Case: NAME, the code expected, the tests run again (sorted, space-separated), then the tests.
check() {
    local name=$1 code=$2 retried=$3
    shift 3
    local project="$scratch/$name"
    mkdir -p "$project/marks"
    local test kind label role
    cmake_project "$name" "$project" < <(
        for row in "$@"; do
            IFS=: read -r test kind label role <<<"$row"
            case "$kind" in
                pass) echo "add_test(NAME $test COMMAND true)" ;;
                always) echo "add_test(NAME $test COMMAND false)" ;;
                quiet) echo "add_test(NAME $test COMMAND $scratch/fails-once $test)" ;;
                loud) echo "add_test(NAME $test COMMAND $scratch/fails-once $test \"wine: a fault\")" ;;
                slow) echo "add_test(NAME $test COMMAND $scratch/fails-once $test \"\" 1.5)" ;;
                segv) echo "add_test(NAME $test COMMAND $scratch/fails-once $test \"\" \"\" SIGSEGV)" ;;
                abort) echo "add_test(NAME $test COMMAND $scratch/fails-once $test \"\" \"\" SIGABRT)" ;;
                exits-*) echo "add_test(NAME $test COMMAND $scratch/fails-once $test \"\" \"\" ${kind#exits-})" ;;
                windows-*) echo "add_test(NAME $test COMMAND wine $scratch/windows/crashes-once.exe ${kind#windows-} Z:$project/marks/$test)" ;;
                reported) echo "add_test(NAME $test COMMAND sh -c \"yes 'PASS   : a row' | head -n 400; echo '$wine_report' >&2\")" ;;
            esac
            echo "set_tests_properties($test PROPERTIES ENVIRONMENT \"MARKS=$project/marks;WINEPREFIX=$scratch/wine;WINEDEBUG=-all;HOME=$scratch/home\")"
            [ -n "$label" ] && echo "set_tests_properties($test PROPERTIES LABELS \"$label;other\")"
            case "$role" in
                setup) echo "set_tests_properties($test PROPERTIES FIXTURES_SETUP f)" ;;
                needs) echo "set_tests_properties($test PROPERTIES FIXTURES_REQUIRED f)" ;;
            esac
        done
    ) || return
    expect_exit "$name" "$code" "$project/out" timeout 120 "$scripts/ctest-wine.py" \
        --junit "$project/results" "$project/build" "$project/retried" --parallel 2
    local named
    named=$(sed -n 's/^\([^ ]*\) run again: .*/\1/p' "$project/retried" 2>/dev/null | sort | xargs)
    [ "$named" = "$retried" ] || fail "$name: it ran again \"$named\", not \"$retried\""
    # The results kept: every test of the first run, and the tests run again, alone.
    local first again
    first=$(grep -o '<testcase name="[^"]*"' "$project/results.xml" 2>/dev/null | cut -d'"' -f2 | sort | xargs)
    [ "$first" = "$(printf '%s\n' "$@" | cut -d: -f1 | sort | xargs)" ] ||
        fail "$name: the first run's results name \"$first\""
    again=$(grep -o '<testcase name="[^"]*"' "$project/results-again.xml" 2>/dev/null | cut -d'"' -f2 | sort | xargs)
    [ "$again" = "$retried" ] || fail "$name: the second run's results name \"$again\", not \"$retried\""
    local line
    for test in $retried; do
        grep -q "^ctest-wine.py: $test run again: " "$project/out" ||
            fail "$name: it did not say that it ran $test again"
    done
    line=$(grep -c "starts Wine and exited with 1, with no output, after 0\.[0-9][0-9] s$" "$project/retried" 2>/dev/null)
    case "$name" in
        wine-race*) [ "${line:-0}" -ge 1 ] || fail "$name: it did not say why it ran the test again" ;;
    esac
}

check all-pass 0 "" a:pass b:pass:wine
check wine-race 0 "b" a:pass b:quiet:wine
check wine-race-twice 1 "b" a:pass b:always:wine
check not-wine 1 "" a:pass b:quiet
check wine-with-output 1 "" b:loud:wine
check wine-slow 1 "" b:slow:wine
check fault-beside-a-wine-race 1 "" a:always b:quiet:wine
check wine-race-in-fixture 0 "c s" s:quiet:wine:setup c:pass::needs
check fixture-fault 1 "" s:always::setup c:pass::needs
check no-tests 1 ""
# A crash fails on its first try, named with how it ended, however quiet and quick it was.
check wine-segfault 1 "" a:pass b:segv:wine
check wine-abort 1 "" b:abort:wine
# The codes Wine gives a Windows program that crashed: the low byte of the exception's status,
# of an access violation (0xC0000005) and a fast fail (0xC0000409); and 3, of the C runtime's
# abort() and of a breakpoint (0x80000003), at once and silently as Wine's start-up failure.
check wine-crash-code 1 "" b:exits-5:wine
check wine-fast-fail 1 "" b:exits-9:wine
check wine-abort-code 1 "" b:exits-3:wine
check wine-crash-beside-a-race 1 "" a:quiet:wine b:segv:wine
check wine-crash-in-fixture 1 "" s:segv:wine:setup c:pass::needs
check wine-crash-reported 1 "" a:pass:wine b:reported:wine
grep -qF "crashed under Wine: b: $wine_report" "$scratch/wine-crash-reported/out" ||
    fail "wine-crash-reported: it did not name b's crash: $(tail -n 3 "$scratch/wine-crash-reported/out")"
check crash-report-without-wine 0 "" b:reported
for said in "wine-segfault:b (SEGFAULT)" "wine-abort:b (Subprocess aborted)" \
    "wine-crash-code:b (exit code 5, as a crash ends: STATUS_ACCESS_VIOLATION (0xC0000005))" \
    "wine-fast-fail:b (exit code 9, as a crash ends: STATUS_STACK_BUFFER_OVERRUN" \
    "wine-abort-code:b (exit code 3, as a crash ends: abort()"; do
    grep -qF "not Wine's start-up: ${said#*:}" "$scratch/${said%%:*}/out" ||
        fail "${said%%:*}: it did not say \"${said#*:}\": $(tail -n 3 "$scratch/${said%%:*}/out")"
done
# Under Wine itself: a Windows program that fails fast ends at once and says nothing, as Wine's
# start-up failure does, and only its code tells it from one; one that writes through a null
# pointer ends with 5, or now and then 0, after Wine's report of the crash. It is built with the Windows
# build's compilers, and run in a prefix of its own whose server is kept running, so that its
# start is as quick as the others'.
mkdir -p "$scratch/windows/src" "$scratch/home"
printf 'cmake_minimum_required(VERSION 3.21)\nproject(crashes CXX)\n%s\n' \
    'add_executable(crashes-once crashes-once.cpp)' 'target_link_options(crashes-once PRIVATE -static)' \
    >"$scratch/windows/src/CMakeLists.txt"
cp "$(dirname "$0")/fixtures/crashes-once.cpp" "$scratch/windows/src/"
{ cmake -S "$scratch/windows/src" -B "$scratch/windows/build" \
    -DCMAKE_TOOLCHAIN_FILE="$scripts/../cmake/mingw-w64-x86_64.cmake" &&
    cmake --build "$scratch/windows/build"; } >"$scratch/windows/build.log" 2>&1 ||
    fail_now "crashes-once.exe was not built: $(tail -n 20 "$scratch/windows/build.log")"
cp "$scratch/windows/build/crashes-once.exe" "$scratch/windows/"
"$(dirname "$0")/../harness/desktop.py" wine-prefix "$scratch/wine" >"$scratch/wine.log" 2>&1 ||
    fail_now "the Wine prefix was not made: $(tail -n 20 "$scratch/wine.log")"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all
wineserver -p30
HOME="$scratch/home" timeout 120 wine "$scratch/windows/crashes-once.exe" fast-fail "Z:$scratch/warmed" >/dev/null 2>&1
HOME="$scratch/home" timeout 120 wine "$scratch/windows/crashes-once.exe" fast-fail "Z:$scratch/warmed" >/dev/null 2>&1 ||
    fail "crashes-once.exe did not end with 0 on its second run"
check windows-fast-fail 1 "" b:windows-fast-fail:wine
check windows-access 1 "" b:windows-access:wine
grep -qF "crashed under Wine: b: wine: Unhandled page fault on write access to 0000000000000000" \
    "$scratch/windows-access/out" ||
    fail "windows-access: it did not name b's crash: $(tail -n 3 "$scratch/windows-access/out")"
grep -qF "not Wine's start-up: b (exit code 9, as a crash ends: STATUS_STACK_BUFFER_OVERRUN" \
    "$scratch/windows-fast-fail/out" ||
    fail "windows-fast-fail: it did not say how b ended: $(tail -n 3 "$scratch/windows-fast-fail/out")"
timeout 60 wineserver -k
finish "scripts/ctest-wine.py runs again only a quiet, quick exit of a test that starts Wine, never a crash"
