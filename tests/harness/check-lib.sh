# The bash checks' one way of failing, sourced by each, as tests/harness/checks.py is the
# Python checks': `fail` says what was expected and what was found and goes on, so that one
# run lists every failure; `finish` ends the check, non-zero if anything failed, with the
# failures listed again together, or with what held when nothing did. A check that could not
# run here ends with `skip WHY`: the project's skip code, and why on the line the test run
# reads; a failure found before it still fails the check. Those and `fail_now` are a check's
# only endings: however else it ends (`set -e`, a plain exit, even with 0 or the skip code, or
# running off its end), the failures so far are listed and it fails. `use_scratch [TEMPLATE]` gives the check a temporary folder, $scratch,
# removed when it ends. A failure inside a subshell or a pipeline's command counts nowhere:
# fail in the check's own shell. Below these, what more than one check does alike: a case that
# runs a program and reads its code, reading a .deb, scripts/release on a clone of the source,
# a scratch CMake project, a command inside a minimal Debian.
#
#     source "$(dirname "$0")/../harness/check-lib.sh"
#     use_scratch; ...; fail "what differs"; ...; finish "what held"
check_name=$(basename "$0")
check_lib_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check_failures=()
scratch=
# Set by the check's proper endings alone; check_end fails any other.
check_ended=

fail() {
    echo "$check_name: FAIL: $*" >&2
    check_failures+=("$*")
}

fail_now() {
    fail "$@"
    check_ended=yes
    exit 1
}

finish() {
    check_ended=yes
    [ ${#check_failures[@]} -gt 0 ] && exit 1
    [ $# -eq 0 ] || echo "$check_name: $*"
    exit 0
}

skip() {
    check_ended=yes
    echo "$check_name: SKIPPED: $*"
    exit 200
}

use_scratch() {
    scratch=$(mktemp -d "$@")
}

check_end() {
    local status=$?
    [ -z "$scratch" ] || rm -rf --one-file-system "$scratch"
    [ -n "$check_ended" ] ||
        fail "the check ended with $status before its end (a command failed under set -e, or an exit), neither finished nor skipped"
    if [ ${#check_failures[@]} -gt 0 ]; then
        echo "$check_name: ${#check_failures[@]} failed:" >&2
        printf '  %s\n' "${check_failures[@]}" >&2
        exit 1
    fi
    exit "$status"
}
trap check_end EXIT

# expect_exit CASE CODE OUT COMMAND...: runs COMMAND, its output and errors into the file OUT;
# unless it ends with CODE, a failure of the case CASE, with what it said.
expect_exit() {
    local case=$1 code=$2 out=$3 status=0 program
    shift 3
    program=$1
    [ "$program" != timeout ] || program=$3
    "$@" >"$out" 2>&1 || status=$?
    [ "$status" -eq "$code" ] || fail "$case: ${program##*/} ended with $status, not $code: $(cat "$out")"
}

# expected VAR KEY sets VAR to the text of KEY in tests/fixtures/expected-texts.txt, the
# program's texts that the tests expect, typed there once (tests/harness/expected.py and
# tests/ExpectedTexts.h read it alike). In the check's own shell, not in $( ), so that a line
# that is not a key, a tab and a text, or a key given other than once, ends the check.
expected_texts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures" && pwd)/expected-texts.txt
expected() {
    local line entry=$'^([^\t]+)\t([^\t]+)$' found=()
    while IFS= read -r line || [ -n "$line" ]; do
        [[ -z $line || $line == '#'* ]] && continue
        [[ $line =~ $entry ]] || fail_now "$expected_texts: a line is not a key, a tab and a text: $line"
        [ "${BASH_REMATCH[1]}" != "$2" ] || found+=("${BASH_REMATCH[2]}")
    done <"$expected_texts"
    [ ${#found[@]} -eq 1 ] || fail_now "$expected_texts holds $2 ${#found[@]} times, not once"
    printf -v "$1" '%s' "${found[0]}"
}

# A .deb as dpkg reads it, through the one reader of the .deb (deb.py), for the checks of the
# package: deb_unpack DEB FOLDER puts its files under FOLDER as dpkg installs them; deb_field
# DEB NAME prints its control field NAME ('' when it has none); deb_members DEB prints a line a
# member, its mode, owner/group and name ("-rwxr-xr-x root/root ./usr/bin/quorvane"). A
# package that is missing or that dpkg-deb cannot read ends the check.
deb_reader=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/deb.py

deb_unpack() {
    /usr/bin/python3 "$deb_reader" unpack "$1" "$2" || fail_now "deb.py cannot unpack $1"
}

deb_field() {
    /usr/bin/python3 "$deb_reader" field "$1" "$2" || fail_now "deb.py cannot read the fields of $1"
}

deb_members() {
    /usr/bin/python3 "$deb_reader" members "$1" || fail_now "deb.py cannot list $1"
}

# release_clone SOURCE CLONE: a clone of SOURCE's HEAD whose commit on top holds scripts/release
# and the version functions it sources as SOURCE's work tree has them, committed or not: the
# script under test is the one as it stands.
release_clone() {
    git clone -q "$1" "$2" || fail_now "git cannot clone $1"
    mkdir -p "$2/scripts/lib"
    cp "$1/scripts/release" "$2/scripts/release"
    cp "$1/scripts/lib/version.sh" "$2/scripts/lib/version.sh"
    git -C "$2" add scripts/release scripts/lib/version.sh
    git -C "$2" -c user.name=check -c user.email=check@localhost commit -q --allow-empty \
        -m "scripts/release as the source has it"
}

# release_run CLONE [OPTION...]: scripts/release of CLONE, with OPTIONS, into $scratch/release
# (dist/ and work/, made afresh); what it printed in out and err there, its code in $status.
release_run() {
    local clone=$1
    shift
    rm -rf "$scratch/release"
    mkdir -p "$scratch/release"
    status=0
    timeout 60 "$clone/scripts/release" --dist "$scratch/release/dist" --work "$scratch/release/work" \
        "$@" >"$scratch/release/out" 2>"$scratch/release/err" || status=$?
}

# expect_refusal CASE SAYS CLONE [OPTION...]: release_run must end with 1 and make nothing,
# saying why in a line that matches SAYS (grep); each that fails is a failure of the case CASE.
expect_refusal() {
    local case=$1 says=$2 made
    shift 2
    release_run "$@"
    [ "$status" -eq 1 ] || fail "$case: scripts/release ended with $status, not 1"
    grep -q -- "$says" "$scratch/release/err" ||
        fail "$case: it did not say '$says': $(cat "$scratch/release/err")"
    made=$(cd "$scratch/release" && ls -d dist work 2>/dev/null | tr '\n' ' ')
    [ -z "$made" ] || fail "$case: it made $made"
}

# cmake_project NAME DIR: a scratch CMake project of tests in DIR, the lines that add them on
# standard input, configured in DIR/build; when it does not configure, a failure of the case
# NAME, and false.
cmake_project() {
    mkdir -p "$2"
    {
        printf 'cmake_minimum_required(VERSION 3.21)\nproject(check NONE)\nenable_testing()\n'
        cat
    } >"$2/CMakeLists.txt"
    cmake -S "$2" -B "$2/build" >"$2/configure.log" 2>&1 && return 0
    fail "$1: the scratch project did not configure: $(cat "$2/configure.log")"
    return 1
}

# in_chroot ROOT [FOLDER...] -- COMMAND...: COMMAND inside ROOT, as tests/release/in-chroot.sh
# runs it (each FOLDER bind-mounted at its own path, in the current folder); the process
# becomes COMMAND.
in_chroot() {
    exec "$check_lib_folder/../release/in-chroot.sh" "$@"
}
