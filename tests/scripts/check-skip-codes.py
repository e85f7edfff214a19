#!/usr/bin/env python3
"""Checks that every test of the build that can report a skip does so with scripts/test's skip
code, and that the code is one no count of failures gives: a Qt Test program exits with its
number of failed rows, at most 127, so a skip code of 127 or less is what some number of
failures ends with too (with 77, a program with 77 failed rows was reported as skipped).
Every Qt Test program (a test whose command is a program of the build) must have the code.

Usage: check-skip-codes.py SOURCE_DIR BUILD_DIR
"""

import json
import re
import subprocess
import sys
from pathlib import Path

QT_TEST_MOST = 127


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, build = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    found = re.search(r"^skip_code=(\d+)$", (source / "scripts/test").read_text(), re.M)
    if not found:
        print("FAIL: scripts/test sets no skip_code", file=sys.stderr)
        return 1
    code = int(found[1])
    failures = []
    if not QT_TEST_MOST < code < 256:
        failures.append(f"scripts/test's skip code {code} is not above {QT_TEST_MOST}, or not an exit code")
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, check=True, timeout=120)
    tests = json.loads(listing.stdout)["tests"]
    programs = 0
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        skip = properties.get("SKIP_RETURN_CODE")
        command = test.get("command")
        if not command:
            failures.append(f"{test['name']}: its program is not built")
            continue
        own_program = Path(command[0]).resolve().is_relative_to(build)
        programs += own_program
        if skip is None:
            if own_program:
                failures.append(f"{test['name']}: a test program of the build with no skip code")
        elif int(skip) != code:
            failures.append(f"{test['name']}: skip code {skip}, not scripts/test's {code}")
    if programs == 0:
        failures.append("the build has no test program of its own: not the build's folder?")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"{len(tests)} tests, {programs} of them the build's programs: every skip code is {code}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
