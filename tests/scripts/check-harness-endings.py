#!/usr/bin/python3
"""The checks' harness ends each check as it ended: small checks, run through the bash harness
(tests/harness/check-lib.sh) and the Python one (tests/harness/checks.py), each end with the
code and the lines expected. A check passes (0) only by finishing with no failure; it skips
(200, "SKIPPED: why") only by skip() with no failure before it; every other ending fails (1):
a failure, a failure after which it cannot go on, a death under set -e (also of a command that
ended with 200), a plain exit mid-way (also with 0 or 200), running off its end, an exception.
The scratch folder of a bash check is gone however it ended.

This check keeps its own failures rather than using the harness under test, whose fault
would otherwise hide its own.

Usage: check-harness-endings.py HARNESS_DIR
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

NAME = "check-harness-endings.py"
FAILURES = []


def fail(message):
    FAILURES.append(message)
    print(f"{NAME}: FAIL: {message}", file=sys.stderr, flush=True)


# NAME, the body of a bash check (after check-lib.sh is sourced and use_scratch called), the
# code expected, and lines its standard output (">") or errors ("2>") must hold, or must not
# ("!>", "!2>").
BASH_CASES = [
    ("finishes", 'finish "all held"', 0, [">check.sh: all held", "!2>FAIL"]),
    ("finishes-saying-nothing", "finish", 0, ["!2>FAIL"]),
    ("fails-and-goes-on", 'fail "one differs"; fail "two differs"; finish "all held"', 1,
     ["2>check.sh: FAIL: one differs", "2>check.sh: 2 failed:", "2>  two differs",
      "!>check.sh: all held"]),
    ("fails-now", 'fail_now "cannot go on"; finish "all held"', 1,
     ["2>check.sh: FAIL: cannot go on", "2>check.sh: 1 failed:", "!>check.sh: all held"]),
    ("skips", 'skip "needs root for mounts"; finish "all held"', 200,
     [">check.sh: SKIPPED: needs root for mounts", "!>check.sh: all held"]),
    ("fails-then-skips", 'fail "one differs"; skip "needs root for mounts"', 1,
     ["2>check.sh: FAIL: one differs"]),
    ("dies-under-set-e", 'set -e; false; finish "all held"', 1,
     ["2>check.sh: FAIL: the check ended with 1 before its end", "!>check.sh: all held"]),
    ("dies-under-set-e-with-the-skip-code", "set -e; sh -c 'exit 200'; finish \"all held\"", 1,
     ["2>check.sh: FAIL: the check ended with 200 before its end", "!>SKIPPED"]),
    ("dies-under-set-u", 'set -u; echo "$not_set"; finish "all held"', 1,
     ["2>check.sh: FAIL: the check ended with 1 before its end"]),
    ("exits-0-mid-way", 'exit 0; finish "all held"', 1,
     ["2>check.sh: FAIL: the check ended with 0 before its end", "!>check.sh: all held"]),
    ("exits-200-mid-way", 'echo "SKIPPED: it said so"; exit 200', 1,
     ["2>check.sh: FAIL: the check ended with 200 before its end"]),
    ("runs-off-its-end", "true", 1, ["2>check.sh: FAIL: the check ended with 0 before its end"]),
    ("exits-in-a-function", 'give_up() { exit 0; }; give_up; finish "all held"', 1,
     ["2>check.sh: FAIL: the check ended with 0 before its end"]),
    # finish in a subshell ends the subshell alone; the check goes on to its own ending.
    ("finishes-in-a-subshell", '(finish "inside"); fail "after it"; finish', 1,
     ["2>check.sh: FAIL: after it"]),
]

# NAME, the body of a Python check's run() (its argument checks), how the check is run, the
# code expected, and lines as above. "run" is sys.exit(run("check.py", body, "it held")).
PYTHON_CASES = [
    ("finishes", "return None", 0, [">check.py: it held", "!2>FAIL"]),
    ("says-what-held", 'return "the body held"', 0, [">check.py: the body held"]),
    ("fails-and-goes-on",
     'checks.check(False, "one differs")\n    checks.equal("the size", 3, 4)\n    return "no"', 1,
     ["2>check.py: FAIL: one differs", "2>check.py: FAIL: the size: 3, expected 4",
      "2>check.py: 2 check(s) failed:", "!>check.py: no"]),
    ("holds", 'checks.equal("the size", 4, 4)\n    checks.check(True, "never")', 0,
     [">check.py: it held", "!2>never"]),
    ("cannot-go-on", 'raise Failure("cannot go on")', 1,
     ["2>check.py: FAIL: cannot go on", "!>check.py: it held"]),
    ("reader-error", 'raise ReaderError("not a package")', 1, ["2>check.py: FAIL: not a package"]),
    ("skips", 'checks.skip("needs root for mounts")', 200,
     [">check.py: SKIPPED: needs root for mounts", "!>check.py: it held"]),
    ("fails-then-skips", 'checks.check(False, "one differs")\n    checks.skip("needs root")', 1,
     ["2>check.py: FAIL: one differs"]),
    ("exits-0-mid-way", "sys.exit(0)", 1,
     ["2>check.py: FAIL: the check exited with 0 before its end", "!>check.py: it held"]),
    ("exits-200-mid-way", 'print("SKIPPED: it said so")\n    sys.exit(200)', 1,
     ["2>check.py: FAIL: the check exited with 200 before its end"]),
    ("exits-with-a-message", 'sys.exit("usage: check.py FILE")', 1,
     ["2>check.py: FAIL: the check exited with 'usage: check.py FILE' before its end"]),
    ("raises", '{}["missing"]', 1, ["2>KeyError: 'missing'", "!>check.py: it held"]),
]

PYTHON_CHECK = '''import sys
sys.dont_write_bytecode = True  # no byte-code cache beside the harness
sys.path.insert(0, {harness!r})
from checks import Checks, Failure, run


class ReaderError(Exception):
    pass


def body(checks):
    {body}


sys.exit(run("check.py", body, "it held", errors=(ReaderError,)))
'''

# A check that uses a Checks of its own, as a check with no body does: what it finds, and
# whether it skips first.
DIRECT_CASES = [
    ("direct-holds", 'checks.equal("the size", 4, 4)\nsys.exit(checks.finish("held"))', 0,
     [">check.py: held"]),
    ("direct-fails", 'checks.equal("the size", 3, 4)\nsys.exit(checks.finish("held"))', 1,
     ["2>check.py: FAIL: the size: 3, expected 4", "!>check.py: held"]),
    ("direct-skips", 'checks.skip("needs root for mounts")\nsys.exit(checks.finish("held"))', 200,
     [">check.py: SKIPPED: needs root for mounts", "!>check.py: held"]),
]

DIRECT_CHECK = '''import sys
sys.dont_write_bytecode = True  # no byte-code cache beside the harness
sys.path.insert(0, {harness!r})
from checks import Checks
checks = Checks("check.py")
{body}
'''


def expect(case, command, code, lines, cwd):
    try:
        # Without the variable that keeps Python from writing byte code, which a user need not
        # have: the check alone must keep the harness's folder clean.
        env = {k: v for k, v in os.environ.items() if k != "PYTHONDONTWRITEBYTECODE"}
        ended = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=60,
                               env={**env, "LC_ALL": "C"})
    except subprocess.TimeoutExpired:
        fail(f"{case}: it did not end within 60 s")
        return
    said = f"standard output {ended.stdout!r}, errors {ended.stderr!r}"
    if ended.returncode != code:
        fail(f"{case}: it ended with {ended.returncode}, not {code}: {said}")
    for line in lines:
        absent = line.startswith("!")
        stream, text = ("2>", ended.stderr) if line.lstrip("!").startswith("2>") else (">", ended.stdout)
        wanted = line.lstrip("!")[len(stream):]
        if (wanted in text) == absent:
            fail(f"{case}: {wanted!r} {'is' if absent else 'is not'} on its "
                 f"{'errors' if stream == '2>' else 'standard output'}: {said}")


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    harness = Path(sys.argv[1]).resolve()
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        for name, body, code, lines in BASH_CASES:
            folder = scratch / name
            folder.mkdir()
            kept = folder / "scratch-was"
            # A check named check.sh, as the harness names a check by its file.
            (folder / "check.sh").write_text(
                f"source {str(harness / 'check-lib.sh')!r}\nuse_scratch\n"
                f"echo \"$scratch\" >{str(kept)!r}\n{body}\n")
            expect(f"bash {name}", ["bash", "check.sh"], code, lines, folder)
            made = kept.read_text().strip() if kept.is_file() else ""
            if not made:
                fail(f"bash {name}: the check was given no scratch folder")
            elif Path(made).exists():
                fail(f"bash {name}: its scratch folder {made} was left behind")
        for name, body, code, lines in PYTHON_CASES:
            folder = scratch / f"python-{name}"
            folder.mkdir()
            (folder / "check.py").write_text(PYTHON_CHECK.format(harness=str(harness), body=body))
            expect(f"python {name}", [sys.executable, "check.py"], code, lines, folder)
        for name, body, code, lines in DIRECT_CASES:
            folder = scratch / f"python-{name}"
            folder.mkdir()
            (folder / "check.py").write_text(DIRECT_CHECK.format(harness=str(harness), body=body))
            expect(f"python {name}", [sys.executable, "check.py"], code, lines, folder)
    if (harness / "__pycache__").exists():
        fail(f"the checks left byte code in {harness / '__pycache__'}")
    if FAILURES:
        print(f"{NAME}: {len(FAILURES)} failed:", file=sys.stderr)
        for failure in FAILURES:
            print(f"  {failure}", file=sys.stderr)
        return 1
    print(f"{NAME}: each check ended as it ended: passed, failed, skipped, or failed for any "
          "other ending")
    return 0


if __name__ == "__main__":
    sys.exit(main())
