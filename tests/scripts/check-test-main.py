#!/usr/bin/python3
"""Checks the Qt Test programs' shared main (tests/TestMain.h) as scripts/test sees it: a
program whose rows skipped and none failed ends with the skip code and says why on a line
"SKIPPED: WHY"; one where a row failed ends with its number of failures, whatever skipped;
one that skipped nothing ends with 0. Each program runs as a test of a scratch CTest project
with the suite's SKIP_RETURN_CODE, and scripts/ctest-results.py counts CTest's results: a
skip is a failure unless it needs root and the run is not root's.

PROGRAM is tests/scripts/fixtures/test-main-rows.cpp built: its rows are chosen by name.

Usage: check-test-main.py PROGRAM
"""

import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import SKIP_CODE, run  # noqa: E402

RESULTS = Path(__file__).resolve().parents[2] / "scripts" / "ctest-results.py"

# (test, the program's arguments, its exit code, the SKIPPED lines it prints, its outcome and
# why in a run that is not root's, and in root's).
CASES = [
    ("passes", ["passes"], 0, [], ("passed", ""), ("passed", "")),
    ("skips_a_row", ["passes", "skips"], SKIP_CODE, ["SKIPPED: no such device here"],
     ("failed", "skipped where it could run: no such device here"),
     ("failed", "skipped where it could run: no such device here")),
    ("skips_needing_root", ["skipsNeedingRoot"], SKIP_CODE,
     ["SKIPPED: mounting a disk needs root"], ("skipped", "mounting a disk needs root"),
     ("failed", "skipped where it could run: mounting a disk needs root")),
    ("skips_and_fails", ["skipsNeedingRoot", "fails"], 1, [], ("failed", ""), ("failed", "")),
    ("skips_and_fails_twice", ["skips", "fails", "failsToo"], 2, [], ("failed", ""),
     ("failed", "")),
    # An output chosen the older way, on its own, still reaches standard output.
    ("skips_with_xml_output", ["-xml", "skips"], SKIP_CODE, ["SKIPPED: no such device here"],
     ("failed", "skipped where it could run: no such device here"),
     ("failed", "skipped where it could run: no such device here")),
]


def cmake_quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def check_main(checks, program, scratch):
    for name, arguments, code, said, _, _ in CASES:
        done = subprocess.run([program, *arguments], capture_output=True, text=True, timeout=60)
        output = done.stdout + done.stderr
        checks.equal(f"{name}: the exit code", done.returncode, code)
        checks.equal(f"{name}: its SKIPPED lines",
                     [line for line in output.splitlines() if line.startswith("SKIPPED:")], said)
        if "-xml" in arguments:
            checks.check('<Incident type="skip"' in done.stdout,
                         f"{name}: no skip in Qt Test's XML on standard output:\n{output}")

    project = scratch / "project"
    project.mkdir()
    lines = []
    for name, arguments, *_ in CASES:
        lines.append(f"add_test({name} {' '.join(cmake_quoted(a) for a in [program, *arguments])})")
        lines.append(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE {SKIP_CODE})")
    (project / "CTestTestfile.cmake").write_text("\n".join(lines) + "\n")
    junit = scratch / "results.xml"
    subprocess.run(["ctest", "--output-junit", str(junit)], cwd=project, capture_output=True,
                   timeout=300)
    for as_root, index in ((False, 4), (True, 5)):
        outcomes = scratch / f"outcomes-{as_root}"
        outcomes.write_text("")
        subprocess.run([str(RESULTS), *(["--root"] if as_root else []), "stage", str(outcomes),
                        str(junit)], capture_output=True, timeout=60)
        found = {}
        for line in outcomes.read_text().splitlines():
            kind, _, test, why = line.split("\t")
            found[test] = (kind, why)
        for case in CASES:
            whose = "root's" if as_root else "a user's"
            checks.equal(f"{case[0]}: its outcome in {whose} run", found.get(case[0]),
                         case[index])
    return "a skipped row is a skip, a failed row a failure, and scripts/test reads them so"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = str(Path(sys.argv[1]).resolve())
    with tempfile.TemporaryDirectory(prefix="check-test-main-") as scratch:
        return run("check-test-main.py",
                   lambda checks: check_main(checks, program, Path(scratch)),
                   errors=(subprocess.SubprocessError, OSError))


if __name__ == "__main__":
    sys.exit(main())
