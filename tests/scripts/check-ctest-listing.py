#!/usr/bin/python3
"""Checks scripts/lib/ctest_listing.py, the one way the checks list a build's tests, on a
scratch build whose CTest files are typed here: it lists every test, in subfolders too, with
its command and properties, and passes CTest's filters on; and it leaves the build's CTest
state as it was while a CTest run holds that state open, Testing/Temporary/LastTest.log.tmp
(which a listing made in the build replaces, so the running CTest's log is lost). That a
listing made in the build does change the state is checked too, or the check would see
nothing.

Usage: check-ctest-listing.py
"""

import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
from checks import run  # noqa: E402
import ctest_listing  # noqa: E402

TOP = """add_test(top.first "/bin/true" "an argument")
set_tests_properties(top.first PROPERTIES LABELS "one;two" SKIP_RETURN_CODE "200")
subdirs("sub")
"""
SUB = """add_test(sub.second "/bin/false")
set_tests_properties(sub.second PROPERTIES LABELS "two" TIMEOUT "30")
"""
HELD = "Start testing: the run this build's CTest is making\n"


def scratch_build(folder):
    """A build with two tests, one in a subfolder, and the log of a CTest run under way."""
    (folder / "sub").mkdir(parents=True)
    (folder / "CTestTestfile.cmake").write_text(TOP)
    (folder / "sub" / "CTestTestfile.cmake").write_text(SUB)
    temporary = folder / "Testing" / "Temporary"
    temporary.mkdir(parents=True)
    (temporary / "LastTest.log.tmp").write_text(HELD)
    return folder


def state(build):
    """What the build's CTest state holds: every path under Testing/ with its inode, size,
    time of change and content."""
    found = []
    for path in sorted((build / "Testing").rglob("*")):
        status = path.stat()
        content = path.read_bytes() if path.is_file() else None
        found.append((str(path.relative_to(build)), status.st_ino, status.st_size,
                      status.st_mtime_ns, content))
    return found


def check_listing(checks, scratch):
    build = scratch_build(scratch / "build")
    before = state(build)
    # The running CTest's hold on its log, as the outer run has it.
    with open(build / "Testing" / "Temporary" / "LastTest.log.tmp", "a", encoding="utf-8"):
        listed = {test["name"]: test for test in ctest_listing.tests(build)}
        filtered = [test["name"] for test in ctest_listing.tests(build, ["-L", "^one$"])]
    checks.equal("the tests listed", sorted(listed), ["sub.second", "top.first"])
    if "top.first" in listed:
        first = listed["top.first"]
        checks.equal("top.first's command", first.get("command"), ["/bin/true", "an argument"])
        properties = ctest_listing.properties(first)
        checks.equal("top.first's labels", properties.get("LABELS"), ["one", "two"])
        checks.equal("top.first's skip code", properties.get("SKIP_RETURN_CODE"), 200)
    if "sub.second" in listed:
        properties = ctest_listing.properties(listed["sub.second"])
        checks.equal("sub.second's time limit", properties.get("TIMEOUT"), 30.0)
    checks.equal("the tests labelled one", filtered, ["top.first"])
    checks.equal("the build's CTest state after the listings", state(build), before)

    # The premise: CTest listing inside the build rewrites its state.
    in_place = scratch_build(scratch / "in-place")
    before = state(in_place)
    subprocess.run(["ctest", "--show-only"], cwd=in_place, check=True, capture_output=True,
                   timeout=120)
    checks.check(state(in_place) != before, "ctest --show-only inside a build left its "
                 "Testing/ as it was, expected it rewritten: this check cannot see a listing "
                 "made in the build")
    return "the listing reads every test and leaves the build's CTest state alone"


def main():
    with tempfile.TemporaryDirectory(prefix="check-ctest-listing-") as scratch:
        return run("check-ctest-listing.py", lambda checks: check_listing(checks, Path(scratch)),
                   errors=(subprocess.CalledProcessError, OSError))


if __name__ == "__main__":
    sys.exit(main())
