#!/usr/bin/python3
"""Counts one stage's tests from the JUnit files CTest wrote (--output-junit), prints the
counts, and appends each test's outcome to OUTCOMES for the closing lines of scripts/test.
A later file holds a second run of some of the tests (scripts/ctest-wine.py's), whose outcome
replaces the first's.

A test that skipped (its code was SKIP_RETURN_CODE) counts as skipped only where it could
not have run: its reasons, the lines it printed that start with "SKIP" (Qt Test's
"SKIP   :", a script's "SKIPPED:", either after a name), all say it needs root, and the run
is not root's (--root says it is). Any other skip, a disabled test, one that never ran (its
program missing, a test it needs failed), and a run that found no test at all, count as
failed.

Usage: ctest-results.py [--root] STAGE OUTCOMES JUNIT...
Exits 1 when any test failed, 0 otherwise. OUTCOMES gets lines of
"OUTCOME<tab>STAGE<tab>TEST<tab>WHY", OUTCOME being passed, failed or skipped.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# Qt Test's "SKIP   : TClass::row() why", or a script's "[name: ]SKIPPED: why".
SKIP_LINE = re.compile(r"^(?:.*?\s)?SKIP(?:PED)?\s*:\s*(.*\S)", re.M)
QT_ROW = re.compile(r"^[A-Za-z_][\w:]*\([^)]*\)\s+")
NEEDS_ROOT = re.compile(r"\bneeds root\b")


def outcome(case, root):
    """(outcome, why) of one <testcase>."""
    status = case.get("status")
    if status == "run":
        return "passed", ""
    if status == "fail":
        return "failed", ""
    if status == "disabled":
        return "failed", "disabled: it could run"
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    if not message.startswith("SKIP_"):
        return "failed", f"never ran: {message or status}"
    # Each reason once, without the Qt Test row it was given for.
    reasons = list(dict.fromkeys(QT_ROW.sub("", reason)
                                 for reason in SKIP_LINE.findall(case.findtext("system-out") or "")))
    why = "; ".join(reasons) or "no reason given"
    if reasons and all(NEEDS_ROOT.search(reason) for reason in reasons) and not root:
        return "skipped", why
    return "failed", f"skipped where it could run: {why}"


def main():
    arguments = sys.argv[1:]
    root = arguments[:1] == ["--root"]
    arguments = arguments[1:] if root else arguments
    if len(arguments) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    stage, outcomes_file, junits = arguments[0], Path(arguments[1]), arguments[2:]
    results = {}
    for junit in junits:
        if not Path(junit).is_file():
            continue
        for case in ElementTree.parse(junit).getroot().iter("testcase"):
            results[case.get("name")] = outcome(case, root)
    if not results:
        results["(no test)"] = ("failed", "CTest ran no test: " + (
            "none was found" if any(Path(j).is_file() for j in junits) else "it wrote no results"))
    counts = {kind: sum(1 for kind_, _ in results.values() if kind_ == kind)
              for kind in ("passed", "failed", "skipped")}
    with outcomes_file.open("a") as outcomes:
        for name, (kind, why) in sorted(results.items()):
            outcomes.write(f"{kind}\t{stage}\t{name}\t{why}\n")
    print(f"{stage}: {counts['passed']} passed, {counts['failed']} failed, "
          f"{counts['skipped']} skipped")
    for name, (kind, why) in sorted(results.items()):
        if kind == "failed" and why:
            print(f"    {name} failed: {why}")
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
