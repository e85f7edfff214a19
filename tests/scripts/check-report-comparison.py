#!/usr/bin/python3
"""How consult-program.py holds the real program's log and results box to the reference's
report: on the worked example (tests/fixtures), as the program writes it and broken in one way
a row. The log and the box as written must pass; every broken copy must be refused. And the
names it allows a start's log, from a real start's clock (tests/harness/program.py): dated
today, never in 1970, as a start timed on a clock other than the wall's would allow.

Usage: check-report-comparison.py
"""

import contextlib
import datetime
import importlib.util
import io
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
TESTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "harness"))
from checks import Checks, run  # noqa: E402
from desktop import Session  # noqa: E402
from program import Program  # noqa: E402

NAME = "check-report-comparison.py"
# The worked example's coin sums, as tests/WorkedExample.h types them: two moving lines.
CASTS = [3, 1, 1, 2, 2, 0]
LOG = (TESTS / "fixtures" / "worked-example-log.txt").read_bytes()
MEMO = (TESTS / "fixtures" / "worked-example-memo.txt").read_text(encoding="utf-8").split("\n")
MEMO = MEMO[:-1] if MEMO[-1] == "" else MEMO


def load_consult_program():
    found = importlib.util.spec_from_file_location("consult_program",
                                                   TESTS / "program" / "consult-program.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def log_line(number, change):
    """The log with its line number (counted from 1) changed."""
    lines = LOG.split(b"\r\n")
    lines[number - 1] = change(lines[number - 1])
    return b"\r\n".join(lines)


def memo_line(number, change):
    """The box's lines with line number (counted from 1) changed."""
    return [change(line) if i == number - 1 else line for i, line in enumerate(MEMO)]


# (what, the log, the box's lines, whether the reading must refuse them)
ROWS = [
    ("as the program writes them", LOG, MEMO, False),
    ("a log line indented by three blanks", log_line(6, lambda line: b" " + line), MEMO, True),
    ("a log line with a blank at its end", log_line(6, lambda line: line + b" "), MEMO, True),
    ("a log line without its two blanks", log_line(6, lambda line: line[2:]), MEMO, True),
    ("a log line ended by LF alone", LOG.replace(b"\r\n", b"\n", 3), MEMO, True),
    ("the log's last line without CR LF", LOG.removesuffix(b"\r\n"), MEMO, True),
    ("a log line lost", log_line(8, lambda line: b"\x00")
     .replace(b"\x00\r\n", b""), MEMO, True),
    ("a log line not UTF-8", log_line(6, lambda line: line + b"\xff"), MEMO, True),
    ("a box line with a blank at its end", LOG, memo_line(12, lambda line: line + " "), True),
    ("a box line with a blank before it", LOG, memo_line(12, lambda line: " " + line), True),
    ("a box line other than the log's", LOG, memo_line(12, lambda line: line + "."), True),
]


def reading(consult, log, memo):
    """The failures consult-program.py finds in log and memo, as it holds a start's
    consultation to the reference's report (here the fixtures themselves)."""
    checks = Checks("the reading")
    with contextlib.redirect_stderr(io.StringIO()):
        try:
            lines = consult.check_log("the log", log, CASTS,
                                      LOG.split(b"\r\n", 1)[1].decode("utf-8"), checks)
            consult.compare_lines(checks, "the box", memo[6:], MEMO[6:])
            consult.compare_lines(checks, "the log against the box",
                                  [line[2:].decode(errors="replace") for line in lines[1:]],
                                  memo[6:])
        except consult.Failure as failure:
            checks.failures.append(str(failure))
    return checks.failures


def allowed_names(consult):
    """The log names consult-program.py allows a start of the program made now, pressed now,
    in English settings and UTC."""
    with Session(NAME) as session:
        start = Program(session, "true", session.scratch, {"PATH": "/usr/bin:/bin"}, timeout=30)
        start.process.wait(timeout=30)
        now = time.time()
        return consult.expected_texts(consult.QT_SETTINGS["en_US.UTF-8"], datetime.timedelta(0),
                                      (start.started, now), (now - 1, now + 1)), now


def body(checks):
    consult = load_consult_program()
    names, now = allowed_names(consult)
    year = datetime.datetime.fromtimestamp(now, datetime.timezone.utc).year
    checks.check(names, "no log name is allowed a start made now")
    checks.check(not any("1970_" in name for name in names),
                 f"a log dated in 1970 is allowed: {sorted(names)}")
    checks.check(all(f"{year}_" in name for name in names),
                 f"a log dated in another year than {year} is allowed: {sorted(names)}")
    for what, log, memo, refused in ROWS:
        found = reading(consult, log, memo)
        if refused:
            checks.check(found, f"{what}: passed, expected it refused")
        else:
            checks.equal(f"{what}: what the reading refused", found, [])


if __name__ == "__main__":
    sys.exit(run(NAME, body, "the log and the box as written pass, each broken one is refused, "
                 "and a start's log names are of today"))
