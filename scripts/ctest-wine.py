#!/usr/bin/python3
"""Runs a build's tests with CTest, and runs once more only a test that failed as Wine fails
now and then when several programs start at once: a test that starts Wine (label "wine"),
failed with no output at all, within a second. Any other failure fails the run at once, and so
does a test that fails again. Each test run again is named, with why, on standard output and
appended to RETRIED (for the closing lines of scripts/test). A run that finds no test fails.

Usage: ctest-wine.py [--junit PREFIX] BUILD_DIR RETRIED [CTEST_ARGUMENTS...]
--junit keeps CTest's results (--output-junit): PREFIX.xml of the run, and PREFIX-again.xml of
the tests run once more, if any (for scripts/ctest-results.py).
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


def run(build, arguments, junit):
    # A run that finds no test has tested nothing: CTest fails it only when told to.
    return subprocess.run(["ctest", "--no-tests=error", "--output-junit", str(junit), *arguments],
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
        if run(build, arguments, first) == 0:
            return 0
        if not first.is_file():
            print("ctest-wine.py: CTest ended before it ran the tests", file=sys.stderr)
            return 1
        wine = {name for name, marks in labels(build, arguments).items() if WINE_LABEL in marks}
        again, others, waiting = [], [], []
        for name, seconds, output, waited in failed(first):
            if waited:
                waiting.append(name)
            elif name in wine and not output.strip() and seconds < QUICK_SECONDS:
                again.append((name, seconds))
            else:
                others.append(name)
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
                    line = (f"{name} run again: it starts Wine and failed with no output after "
                            f"{seconds:.2f} s")
                print(f"ctest-wine.py: {line}")
                retried.write(line + "\n")
        names = "|".join(re.escape(name) for name, _ in again)
        status = run(build, [*arguments, "--tests-regex", f"^({names})$"], second)
        if status != 0:
            names = [name for name, *_ in failed(second)] if second.is_file() else ["CTest itself"]
            print(f"ctest-wine.py: failed again: {', '.join(names)}", file=sys.stderr)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
