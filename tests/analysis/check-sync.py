#!/usr/bin/env python3
"""Runs PROGRAM (a test of whole consultations through the real window and the real log file)
under strace and checks, from the system calls it made, that every log it created was put on
its device before it was closed: the last write to the log, then a sync of the log, then a sync
of the directory that holds its name, then the close.

Usage: check-sync.py STRACE PROGRAM
"""
import os
import re
import subprocess
import sys
import tempfile

# With -y, strace names the file behind every descriptor: fsync(5</tmp/x/QuorvaneLog_...txt>).
CALL = re.compile(r'^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+)(?:<(?P<opened>[^>]*)>)?')
FIRST_FILE = re.compile(r'^-?\d+<(?P<path>[^>]*)>')


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def calls(trace):
    """The completed calls of the trace, as (name, file of the first argument, opened file, result)."""
    for line in trace.splitlines():
        match = CALL.match(line)
        if not match:
            continue
        first = FIRST_FILE.match(match["args"])
        opened = match["opened"]
        if match["name"] == "openat":
            # openat(AT_FDCWD, "path", flags...): the flags matter for the log and the directory.
            yield match["name"], None, (opened, match["args"]), int(match["result"])
        else:
            yield match["name"], first["path"] if first else None, None, int(match["result"])


def check(trace):
    """The logs checked, or a failure for the first that was not put on its device."""
    events = list(calls(trace))
    logs = []
    for index, (name, _, opened, result) in enumerate(events):
        if name == "openat" and result >= 0 and opened[0] and \
                os.path.basename(opened[0]).startswith("QuorvaneLog_") and "O_EXCL" in opened[1]:
            logs.append((index, opened[0]))
    if not logs:
        fail("the program created no log file")
    for start, log in logs:
        closed = next((i for i in range(start + 1, len(events))
                       if events[i][0] == "close" and events[i][1] == log), None)
        if closed is None:
            fail(f"{log} was never closed")
        span = range(start + 1, closed)
        writes = [i for i in span if events[i][0] in ("write", "writev", "pwrite64")
                  and events[i][1] == log]
        if not writes:
            fail(f"nothing was written to {log}")
        synced = next((i for i in range(writes[-1] + 1, closed)
                       if events[i][0] in ("fsync", "fdatasync") and events[i][1] == log
                       and events[i][3] == 0), None)
        if synced is None:
            fail(f"{log} was closed without a sync after its last write")
        directory = os.path.dirname(log)
        directory_synced = any(events[i][0] == "fsync" and events[i][1] == directory
                               and events[i][3] == 0 for i in range(synced + 1, closed))
        if not directory_synced:
            fail(f"the directory {directory} was not synced after {log}, before its close")
        print(f"{log}: {len(writes)} writes, then the log synced, then {directory}, then the close")
    return len(logs)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    strace, program = sys.argv[1:]
    with tempfile.TemporaryDirectory() as work:
        trace_path = os.path.join(work, "trace")
        # Only the program's first thread is traced: the window and its log live there.
        run = subprocess.run([strace, "-qq", "-y", "-s", "0", "-o", trace_path,
                              "-e", "trace=openat,write,writev,pwrite64,fsync,fdatasync,close",
                              program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        if run.returncode != 0:
            print(run.stdout, file=sys.stderr)
            fail(f"{program} under strace ended with {run.returncode}")
        with open(trace_path, encoding="utf-8", errors="replace") as trace:
            count = check(trace.read())
    print(f"{count} logs, each synced with its directory before it was closed")


if __name__ == "__main__":
    main()
