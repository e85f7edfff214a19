#!/usr/bin/python3
"""Checks that every test of a build that skips is seen to skip, as scripts/test reads it:
- every test that can report a skip does so with scripts/test's skip code, and the code is one
  no count of failures gives: a Qt Test program exits with its number of failed rows, at most
  127, so a skip code of 127 or less is what some number of failures ends with too (with 77, a
  program with 77 failed rows was reported as skipped). Every Qt Test program (a test whose
  command is a program of the build, run under Wine in the Windows build) must have the code;
- every Qt Test program ends through the shared main (tests/TestMain.cpp), which exits with
  that code when a row skipped and none failed: with Qt Test's own main a skipped row exits 0,
  a pass. The program must hold the shared main's runner, read with nm;
- no test lets its output or an inverted outcome decide instead of its exit code:
  PASS_REGULAR_EXPRESSION and SKIP_REGULAR_EXPRESSION overrule it (a program that failed and
  printed the pattern passed or skipped), WILL_FAIL passes a test that crashed.
The build is listed outside it (scripts/lib/ctest_listing.py), as its tests may be running.

Usage: check-skip-codes.py SOURCE_DIR BUILD_DIR
"""

import re
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from checks import Failure, run  # noqa: E402
import ctest_listing  # noqa: E402

QT_TEST_MOST = 127
# What decides a test's outcome in place of its exit code.
OVERRULING = ("PASS_REGULAR_EXPRESSION", "SKIP_REGULAR_EXPRESSION", "WILL_FAIL")
# quorvane::test::RunTests, the shared main's runner, as the Itanium C++ ABI names it on
# Linux and in MinGW-w64 alike.
RUNNER = "_ZN8quorvane4test8RunTests"
# The emulator the Windows build runs its programs with (cmake/mingw-w64-x86_64.cmake).
EMULATOR = "wine"


def program_of(command, build):
    """The program of the build that a test's command runs, or None."""
    first = command[1:2] if Path(command[0]).name == EMULATOR else command[:1]
    return next((Path(p) for p in first if Path(p).resolve().is_relative_to(build)), None)


def has_runner(program):
    """Whether the program defines the shared main's runner (nm of ELF or, for an .exe, of
    MinGW-w64's binutils)."""
    nm = "x86_64-w64-mingw32-nm" if program.read_bytes()[:2] == b"MZ" else "nm"
    done = subprocess.run([nm, "--defined-only", str(program)], capture_output=True,
                          text=True, timeout=120)
    if done.returncode != 0:
        raise Failure(f"{nm} {program}: {done.stderr.strip()}")
    return re.search(rf"^\S+ [Tt] {RUNNER}\S*$", done.stdout, re.M) is not None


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
        command = test.get("command")
        if not checks.check(command, f"{test['name']}: its program is not built, "
                            "expected it built"):
            continue
        for name in OVERRULING:
            checks.check(name not in properties,
                         f"{test['name']}: {name} decides its outcome, expected its exit code")
        program = program_of(command, build)
        programs += program is not None
        skip = properties.get("SKIP_RETURN_CODE")
        if skip is None:
            checks.check(program is None,
                         f"{test['name']}: a test program of the build with no skip code, "
                         f"expected {code}")
        else:
            checks.equal(f"{test['name']}: the skip code", int(skip), code)
        if program is not None:
            checks.check(has_runner(program),
                         f"{test['name']}: {program.name} has a main of its own, which "
                         "passes a skipped row; expected tests/TestMain.h's")
    checks.check(programs > 0, "the build has no test program of its own, expected some: "
                 "not the build's folder?")
    return f"{len(tests)} tests, {programs} of them the build's programs, skip as seen"


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, build = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    return run("check-skip-codes.py", lambda checks: check_codes(source, build, checks),
               errors=(subprocess.CalledProcessError, OSError))


if __name__ == "__main__":
    sys.exit(main())
