#!/usr/bin/python3
"""Runs PROGRAM (a test of whole consultations through the real window and the real log file)
under Wine with its calls into the system traced (WINEDEBUG=+relay, narrowed by the prefix's
RelayInclude to the calls named below), and checks that every log it created was flushed to
its device before it was closed: the last write to the log, then FlushFileBuffers (which
reaches ntdll as NtFlushBuffersFile), then the close. PROGRAM makes LOGS logs, and each must
be seen so.

Usage: check-flush.py PROGRAM LOGS (in the environment of the Windows tests: WINEPREFIX and the rest)
       check-flush.py --trace FILE LOGS (reads a trace made before, as Wine writes it to stderr)
"""

import os
import re
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the run in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Failure, run  # noqa: E402
from expected import LOG_PREFIX  # noqa: E402

# 0024:Call KERNEL32.CreateFileW(00fe3260 L"C:/.../LOG-NAME.txt",40000000,...) ret=...
CALL = re.compile(r"^(?P<thread>[0-9a-f]+):Call (?P<dll>[\w.]+)\.(?P<name>\w+)\((?P<args>.*)\) ret=")
RETURN = re.compile(r"^(?P<thread>[0-9a-f]+):Ret  (?P<dll>[\w.]+)\.(?P<name>\w+)\(\) retval=(?P<value>[0-9a-f]+)")
CREATED_LOG = re.compile(r'^[0-9a-f]+ L"(?P<path>[^"]*' + re.escape(LOG_PREFIX) +
                         r'[^"]*)",(?P<access>[0-9a-f]+),')
GENERIC_WRITE = 0x40000000
# The program is a 64-bit one, whose relay trace shows a handle in all its 64 bits.
INVALID_HANDLE_VALUE = 0xFFFFFFFFFFFFFFFF


def events(trace):
    """(thread, call, first argument or created log, return value) for each returned call."""
    pending = {}
    for line in trace.splitlines():
        call = CALL.match(line)
        if call:
            pending[(call["thread"], call["name"])] = call["args"]
            continue
        done = RETURN.match(line)
        if done and (done["thread"], done["name"]) in pending:
            args = pending.pop((done["thread"], done["name"]))
            yield done["thread"], done["name"], args, int(done["value"], 16)


def traced(program):
    """Wine's relay trace of a run of program."""
    environment = {**os.environ, "WINEDEBUG": "+relay"}
    done = subprocess.run(["wine", program], env=environment, capture_output=True,
                         text=True, errors="replace", timeout=300)
    if done.returncode != 0:
        print(done.stdout, file=sys.stderr)
        raise Failure(f"{program} ended with {done.returncode}, expected 0")
    return done.stderr


def check_logs(trace, expected, checks):
    """Each log of the trace written, then flushed, then closed; expected logs made and closed."""
    if "trace:relay:load_list" not in trace:
        raise Failure("Wine traced no call, expected its relay trace: the prefix's RelayInclude "
                      "or +relay is missing")
    logs = {}  # open handle -> [path, writes, flushed after the last write]
    made = checked = 0
    for _, name, args, value in events(trace):
        created = CREATED_LOG.match(args) if name == "CreateFileW" else None
        if created and int(created["access"], 16) & GENERIC_WRITE and value != INVALID_HANDLE_VALUE:
            logs[value] = [created["path"], 0, False]
            made += 1
            continue
        if name not in ("NtWriteFile", "NtFlushBuffersFile", "NtClose"):
            continue
        handle = int(args.split(",")[0], 16)
        if handle not in logs:
            continue
        log = logs[handle]
        if name == "NtWriteFile" and value == 0:
            log[1] += 1
            log[2] = False
        elif name == "NtFlushBuffersFile" and value == 0:
            log[2] = True
        elif name == "NtClose":
            path, writes, flushed = logs.pop(handle)
            good = checks.check(writes > 0, f"nothing was written to {path}, expected its lines")
            good &= checks.check(flushed, f"{path} was closed without a flush after its last "
                                 "write, expected FlushFileBuffers between them")
            if good:
                print(f"{path}: {writes} writes, then the flush, then the close")
            checked += 1
    checks.equal("the logs never closed", [log[0] for log in logs.values()], [])
    checks.equal("logs made", made, expected)
    checks.equal("logs closed", checked, expected)


def trace_of(arguments):
    """The trace to check: of a run of PROGRAM, or read from the FILE of --trace."""
    if arguments[0] == "--trace":
        return Path(arguments[1]).read_text(encoding="utf-8", errors="replace")
    return traced(arguments[0])


def main():
    if not (len(sys.argv) == 3 or len(sys.argv) == 4 and sys.argv[1] == "--trace"):
        print(__doc__, file=sys.stderr)
        return 2
    expected = int(sys.argv[-1])
    return run("check-flush.py",
               lambda checks: check_logs(trace_of(sys.argv[1:-1]), expected, checks),
               f"{expected} logs, each flushed to its device before it was closed")


if __name__ == "__main__":
    sys.exit(main())
