#!/usr/bin/python3
"""Runs a build's tests with CTest, and runs once more only a test that failed as Wine fails
now and then when several programs start at once: a test that starts Wine (label "wine"),
exited by itself with a code that no crash of a Windows program gives, with no output at all,
within a second. A test that ended by a signal or with a Windows crash's code (Wine hands on
the low byte of the exception's status as the exit code), and any other failure, fails the run
on its first try, and so does a test that fails again. So does a test that starts Wine and
printed Wine's report of a crash, which comes before its debugger or crash dialog, even one
that CTest passed: Wine now and then ends a program that crashed with 0. Each test run
again is named, with why, on standard output and appended to RETRIED (for the closing lines of
scripts/test). A run that finds no test fails.

Usage: ctest-wine.py [--junit PREFIX] BUILD_DIR RETRIED [CTEST_ARGUMENTS...]
--junit keeps CTest's results (--output-junit): PREFIX.xml of the run, and PREFIX-again.xml of
the tests run once more, if any (for scripts/ctest-results.py). How each test ended (its exit
code, or the signal) is read from CTest's own record of the run (ctest -T Test), kept in
BUILD_DIR/Testing/, since the JUnit results do not hold it.
"""

import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the module in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import ctest_listing  # noqa: E402

WINE_LABEL = "wine"
QUICK_SECONDS = 1.0
# CTest's "Exit Code" of a test that exited by itself; any other (SEGFAULT, ILLEGAL, "Subprocess
# aborted", Timeout...) is a signal or a time limit.
EXITED = "Failed"
# Wine ends a program that crashed with the low byte of the exception's status (Windows'
# ntstatus.h) as its exit code; 3 is also the C runtime's abort().
CRASH_CODES = {
    0x02: "STATUS_FAIL_FAST_EXCEPTION (0xC0000602)",
    0x03: "abort(), or STATUS_BREAKPOINT (0x80000003)",
    0x05: "STATUS_ACCESS_VIOLATION (0xC0000005)",
    0x06: "STATUS_IN_PAGE_ERROR (0xC0000006)",
    0x09: "STATUS_STACK_BUFFER_OVERRUN, a fast fail (0xC0000409)",
    0x15: "STATUS_FATAL_APP_EXIT (0x40000015)",
    0x1D: "STATUS_ILLEGAL_INSTRUCTION (0xC000001D)",
    0x20: "STATUS_ASSERTION_FAILURE (0xC0000420)",
    0x74: "STATUS_HEAP_CORRUPTION (0xC0000374)",
    0x8C: "STATUS_ARRAY_BOUNDS_EXCEEDED (0xC000008C)",
    **{code: f"a floating-point fault (0xC00000{code:X})" for code in range(0x8D, 0x94)},
    0x94: "STATUS_INTEGER_DIVIDE_BY_ZERO (0xC0000094)",
    0x95: "STATUS_INTEGER_OVERFLOW (0xC0000095)",
    0x96: "STATUS_PRIVILEGED_INSTRUCTION (0xC0000096)",
    0xFD: "STATUS_STACK_OVERFLOW (0xC00000FD)",
}
# Wine's report of a Windows program's unhandled exception, on the program's output.
CRASH_REPORT = re.compile(r"^(?:wine: Unhandled .*|Unhandled exception: .*)$", re.M)
# Each test's whole output is kept, also of a test that passed, where a crash report may be.
OUTPUT_BYTES = str(16 * 1024 * 1024)


def labels(build, arguments):
    """{test: its labels}, as CTest lists the tests."""
    return {test["name"]: set(ctest_listing.properties(test).get("LABELS", []))
            for test in ctest_listing.tests(build, arguments)}


def failed(junit):
    """[(test, seconds, output, whether it never ran since a test it needs failed)] of every
    test that neither passed, nor skipped by its own choice (SKIP_RETURN_CODE), nor is disabled."""
    found = []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        skipped = case.find("skipped")
        reason = skipped.get("message", "") if skipped is not None else ""
        if case.get("status") in ("run", "disabled") or reason.startswith("SKIP_"):
            continue
        output = case.findtext("system-out") or ""
        waited = reason == "Fixture dependency failed"
        found.append((case.get("name"), float(case.get("time", "0")), output, waited))
    return found


def crashed(junit, wine):
    """Says which test that starts Wine printed Wine's crash report, passed or not; whether any."""
    found = False
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        report = CRASH_REPORT.search(case.findtext("system-out") or "")
        if case.get("name") in wine and report:
            print(f"ctest-wine.py: crashed under Wine: {case.get('name')}: {report.group(0)}",
                  file=sys.stderr)
            found = True
    return found


def endings(build):
    """{test: (CTest's "Exit Code", its "Exit Value")} of the last run (ctest -T Test)."""
    testing = build / "Testing"
    try:
        tag = (testing / "TAG").read_text().splitlines()[0]
        root = ElementTree.parse(testing / tag / "Test.xml").getroot()
    except (OSError, IndexError, ElementTree.ParseError):
        return {}
    found = {}
    for test in root.iter("Test"):
        measured = {m.get("name"): m.findtext("Value", "").strip()
                    for m in test.iter("NamedMeasurement")}
        found[test.findtext("Name")] = (measured.get("Exit Code", ""), measured.get("Exit Value", ""))
    return found


def not_wine_start(ending):
    """Why a test that ended so did not fail as Wine's start does, or None if it may have."""
    kind, value = ending
    if kind != EXITED:
        return kind or "no record of how it ended"
    code = int(value) if value.isdigit() else None
    if code in CRASH_CODES:
        return f"exit code {code}, as a crash ends: {CRASH_CODES[code]}"
    return None


def run(build, arguments, junit):
    # -T Test keeps each test's exit code and signal, in Testing/: an earlier run's is no
    # record of this one.
    for stale in (build / "Testing").glob("*/Test.xml"):
        stale.unlink()
    # A run that finds no test has tested nothing: CTest fails it only when told to.
    return subprocess.run(["ctest", "-T", "Test", "--no-tests=error", "--output-junit", str(junit),
                           "--test-output-size-passed", OUTPUT_BYTES,
                           "--test-output-size-failed", OUTPUT_BYTES, *arguments],
                          cwd=build).returncode


def main():
    arguments = sys.argv[1:]
    kept = None
    if arguments[:1] == ["--junit"] and len(arguments) >= 2:
        kept, arguments = Path(arguments[1]).absolute(), arguments[2:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build, retried_file, arguments = Path(arguments[0]), Path(arguments[1]), arguments[2:]
    with tempfile.TemporaryDirectory() as scratch:
        first = Path(f"{kept}.xml") if kept else Path(scratch) / "first.xml"
        second = Path(f"{kept}-again.xml") if kept else Path(scratch) / "second.xml"
        for stale in first, second:
            stale.unlink(missing_ok=True)
        status = run(build, arguments, first)
        if not first.is_file():
            print("ctest-wine.py: CTest ended before it ran the tests", file=sys.stderr)
            return 1
        wine = {name for name, marks in labels(build, arguments).items() if WINE_LABEL in marks}
        if crashed(first, wine):
            return 1
        if status == 0:
            return 0
        ended = endings(build)
        again, others, waiting = [], [], []
        for name, seconds, output, waited in failed(first):
            why = not_wine_start(ended.get(name, ("", "")))
            if waited:
                waiting.append(name)
            elif name in wine and why is None and not output.strip() and seconds < QUICK_SECONDS:
                again.append((name, seconds))
            else:
                others.append(f"{name} ({why})" if why else name)
        # A test that never ran because a test it needs failed runs again with it, if that
        # failure was Wine's start-up (any other fails the run below).
        again += [(name, None) for name in waiting]
        if others or not again:
            print(f"ctest-wine.py: failed, not Wine's start-up: {', '.join(others) or 'CTest itself'}",
                  file=sys.stderr)
            return 1
        with retried_file.open("a") as retried:
            for name, seconds in again:
                if seconds is None:
                    line = f"{name} run again: it never ran, since a test it needs failed so"
                else:
                    line = (f"{name} run again: it starts Wine and exited with "
                            f"{ended[name][1]}, with no output, after {seconds:.2f} s")
                print(f"ctest-wine.py: {line}")
                retried.write(line + "\n")
        names = "|".join(re.escape(name) for name, _ in again)
        status = run(build, [*arguments, "--tests-regex", f"^({names})$"], second)
        if second.is_file() and crashed(second, wine):
            return 1
        if status != 0:
            names = [name for name, *_ in failed(second)] if second.is_file() else ["CTest itself"]
            print(f"ctest-wine.py: failed again: {', '.join(names)}", file=sys.stderr)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
