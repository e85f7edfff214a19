#!/usr/bin/python3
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
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Failure, run  # noqa: E402
from expected import LOG_PREFIX  # noqa: E402

# With -y, strace names the file behind every descriptor: fsync(5</tmp/x/LOG-NAME.txt>).
CALL = re.compile(r'^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+)(?:<(?P<opened>[^>]*)>)?')
FIRST_FILE = re.compile(r'^-?\d+<(?P<path>[^>]*)>')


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


def check_logs(trace, checks):
    """The logs created, each checked to have been put on its device before it was closed."""
    events = list(calls(trace))
    logs = []
    for index, (name, _, opened, result) in enumerate(events):
        if name == "openat" and result >= 0 and opened[0] and \
                os.path.basename(opened[0]).startswith(LOG_PREFIX) and "O_EXCL" in opened[1]:
            logs.append((index, opened[0]))
    if not logs:
        raise Failure("the program created no log file, expected one or more")
    for start, log in logs:
        closed = next((i for i in range(start + 1, len(events))
                       if events[i][0] == "close" and events[i][1] == log), None)
        if not checks.check(closed is not None, f"{log} was never closed, expected a close"):
            continue
        span = range(start + 1, closed)
        writes = [i for i in span if events[i][0] in ("write", "writev", "pwrite64")
                  and events[i][1] == log]
        if not checks.check(writes, f"nothing was written to {log} before its close, "
                            "expected the log's lines"):
            continue
        synced = next((i for i in range(writes[-1] + 1, closed)
                       if events[i][0] in ("fsync", "fdatasync") and events[i][1] == log
                       and events[i][3] == 0), None)
        if not checks.check(synced is not None, f"{log} was closed without a sync after its "
                            "last write, expected fsync or fdatasync between them"):
            continue
        directory = os.path.dirname(log)
        directory_synced = any(events[i][0] == "fsync" and events[i][1] == directory
                               and events[i][3] == 0 for i in range(synced + 1, closed))
        if checks.check(directory_synced, f"the directory {directory} was not synced after "
                        f"{log}, before its close, expected an fsync of it there"):
            print(f"{log}: {len(writes)} writes, then the log synced, then {directory}, "
                  "then the close")
    return len(logs)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    strace, program = sys.argv[1:]

    def body(checks):
        with tempfile.TemporaryDirectory() as work:
            trace_path = os.path.join(work, "trace")
            # Only the program's first thread is traced: the window and its log live there.
            traced = subprocess.run([strace, "-qq", "-y", "-s", "0", "-o", trace_path, "-e",
                                     "trace=openat,write,writev,pwrite64,fsync,fdatasync,close",
                                     program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
            if traced.returncode != 0:
                print(traced.stdout, file=sys.stderr)
                raise Failure(f"{program} under strace ended with {traced.returncode}, "
                              "expected 0")
            with open(trace_path, encoding="utf-8", errors="replace") as trace:
                print(f"{check_logs(trace.read(), checks)} logs created")

    return run("check-sync.py", body,
               "each log synced, then its directory, after its last write and before its close")


if __name__ == "__main__":
    sys.exit(main())
