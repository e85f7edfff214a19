#!/usr/bin/env bash
# tests/windows/check-flush.py reads Wine's relay trace of a 64-bit program: each log made for
# writing must be written, flushed after its last write and closed, and the program must make
# and close as many logs as it is said to. Traces typed as Wine 8 writes them (a call line, then
# its return line; handles in 64 bits, so a failed CreateFileW returns ffffffffffffffff).
#
# Usage: check-flush-traces.sh TESTS_DIR
set -uo pipefail
check_flush=$(cd "$1" && pwd)/windows/check-flush.py
source "$(dirname "$0")/../harness/check-lib.sh"
use_scratch
# The logs' names begin as the program's do, by which check-flush.py tells them.
expected log_prefix log.prefix

start() { echo "0009:trace:relay:load_list RelayInclude = L\"kernel32.CreateFileW;ntdll.NtWriteFile\""; }
# create HANDLE NAME [RETVAL]
create() {
    echo "0024:Call KERNEL32.CreateFileW(0000000000a1b2c0 L\"Z:/tmp/$log_prefix$2.txt\",40000000,00000001,0000000000000000,00000002,00000080,0000000000000000) ret=6ffffb3a10f4"
    echo "0024:Ret  KERNEL32.CreateFileW() retval=${3:-$1} ret=6ffffb3a10f4"
}
# call NAME HANDLE: one of ntdll's calls on the handle, which succeeds
call() {
    echo "0024:Call ntdll.$1($2,0000000000000000,0000000000000000,0000000000000000,000000000021f6c0) ret=6fffffc5e2a1"
    echo "0024:Ret  ntdll.$1() retval=00000000 ret=6fffffc5e2a1"
}
log() { # log HANDLE NAME: made, written twice, flushed, closed
    create "$1" "$2"
    call NtWriteFile "$1"
    call NtWriteFile "$1"
    call NtFlushBuffersFile "$1"
    call NtClose "$1"
}
reader() { # the same log opened for reading, written by nobody
    echo "0024:Call KERNEL32.CreateFileW(0000000000a1b2c0 L\"Z:/tmp/$log_prefix$2.txt\",80000000,00000001,0000000000000000,00000003,00000080,0000000000000000) ret=6ffffb3a10f4"
    echo "0024:Ret  KERNEL32.CreateFileW() retval=$1 ret=6ffffb3a10f4"
    call NtClose "$1"
}

# case_ NAME LOGS CODE < TRACE: check-flush.py's expected exit code on the trace (run in this
# shell, not in a pipeline's, so that its failures count)
case_() {
    cat >"$scratch/$1.trace"
    expect_exit "$1" "$3" "$scratch/$1.out" "$check_flush" --trace "$scratch/$1.trace" "$2"
}

a=0000000000000084 b=0000000000000090
case_ two-logs 2 0 < <(start; log $a a; reader 0000000000000088 a; log $b b)
case_ one-log-of-two 2 1 < <(start; log $a a)
case_ two-logs-of-three 3 1 < <(start; log $a a; log $b b)
# A log that could not be made at first: nothing of that try is open, nor to be closed.
case_ a-failed-create 2 0 < <(start; create $a a ffffffffffffffff; log $a a; log $b b)
case_ closed-unflushed 2 1 < <(start; create $a a; call NtWriteFile $a; call NtClose $a; log $b b)
case_ written-after-the-flush 2 1 < <(start; create $a a; call NtWriteFile $a
    call NtFlushBuffersFile $a; call NtWriteFile $a; call NtClose $a; log $b b)
case_ never-written 2 1 < <(start; create $a a; call NtFlushBuffersFile $a; call NtClose $a; log $b b)
case_ never-closed 2 1 < <(start; create $a a; call NtWriteFile $a; call NtFlushBuffersFile $a; log $b b)
case_ no-relay 2 1 < <(log $a a; log $b b)
grep -q "closed without a flush" "$scratch/closed-unflushed.out" ||
    fail "closed-unflushed: check-flush.py did not say what differs: $(cat "$scratch/closed-unflushed.out")"
finish "check-flush.py holds a 64-bit trace to every log made, written, flushed and closed"
