#!/usr/bin/python3
"""Checks that every test of the build that can report a skip does so with scripts/test's skip
code, and that the code is one no count of failures gives: a Qt Test program exits with its
number of failed rows, at most 127, so a skip code of 127 or less is what some number of
failures ends with too (with 77, a program with 77 failed rows was reported as skipped).
Every Qt Test program (a test whose command is a program of the build) must have the code.
The build is listed outside it (scripts/lib/ctest_listing.py), as its tests may be running.

Usage: check-skip-codes.py SOURCE_DIR BUILD_DIR
"""

import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from checks import Failure, run  # noqa: E402
import ctest_listing  # noqa: E402

QT_TEST_MOST = 127


def check_codes(source, build, checks):
    found = re.search(r"^skip_code=(\d+)$", (source / "scripts/test").read_text(), re.M)
    if not found:
        raise Failure("scripts/test sets no skip_code, expected a line skip_code=CODE")
    code = int(found[1])
    checks.check(QT_TEST_MOST < code < 256,
                 f"scripts/test's skip code {code}, expected one above {QT_TEST_MOST} and "
                 "an exit code")
    tests = ctest_listing.tests(build)
    programs = 0
    for test in tests:
        properties = ctest_listing.properties(test)
        skip = properties.get("SKIP_RETURN_CODE")
        command = test.get("command")
        if not checks.check(command, f"{test['name']}: its program is not built, "
                            "expected it built"):
            continue
        own_program = Path(command[0]).resolve().is_relative_to(build)
        programs += own_program
        if skip is None:
            checks.check(not own_program,
                         f"{test['name']}: a test program of the build with no skip code, "
                         f"expected {code}")
        else:
            checks.equal(f"{test['name']}: the skip code", int(skip), code)
    checks.check(programs > 0, "the build has no test program of its own, expected some: "
                 "not the build's folder?")
    print(f"{len(tests)} tests, {programs} of them the build's programs")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, build = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    return run("check-skip-codes.py", lambda checks: check_codes(source, build, checks),
               "every skip code is scripts/test's")


if __name__ == "__main__":
    sys.exit(main())
