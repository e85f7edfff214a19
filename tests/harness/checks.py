"""The Python checks' one way of failing.

A check collects its failures in a Checks as it finds them: each is printed at once and says
what was expected and what was found, so one run lists every failure. run() ends the check:
a Failure raised by its body (a failure after which it cannot go on) is one more failure, and
so is an exit of the body's own (sys.exit, whatever its code); the exit code is 1 when there
is any, with the failures listed again together, and 0 otherwise, with what held. A check
that could not run here says so with skip(), which exits with the suite's one skip code,
unless a failure was found before it.

    checks = Checks("check-x.py")
    checks.equal("the zip's members", members, ["a", "b"])
    checks.check(size <= limit, f"{size} bytes, more than {limit}")
    sys.exit(checks.finish("what held"))
"""

import sys

# The exit code of a check that skipped: no count of failures gives it (tests/TestMain.h).
SKIP_CODE = 200


class Failure(Exception):
    """A failure after which the check cannot go on."""


class Skipped(SystemExit):
    """The exit of a check that could not run here."""


class Checks:
    """The failures of one check, in the order found."""

    def __init__(self, name):
        self.name = name
        self.failures = []

    def check(self, condition, message):
        """Whether condition holds; if not, message is a failure."""
        if not condition:
            self.failures.append(message)
            print(f"{self.name}: FAIL: {message}", file=sys.stderr, flush=True)
        return bool(condition)

    def equal(self, what, actual, expected):
        return self.check(actual == expected, f"{what}: {actual!r}, expected {expected!r}")

    def exit_code(self):
        """1, with the failures listed together, if there is any; 0 otherwise."""
        if self.failures:
            print(f"{self.name}: {len(self.failures)} check(s) failed:", file=sys.stderr,
                  flush=True)
            for failure in self.failures:
                print(f"  {failure}", file=sys.stderr, flush=True)
            return 1
        return 0

    def finish(self, held=None):
        """The exit code; when nothing failed, says what held."""
        code = self.exit_code()
        if code == 0 and held:
            print(f"{self.name}: {held}", flush=True)
        return code

    def skip(self, why):
        """Ends the check as skipped, saying why on the line the test run reads; a failure
        found before it fails the check."""
        print(f"{self.name}: SKIPPED: {why}", flush=True)
        raise Skipped(self.exit_code() or SKIP_CODE)


def run(name, body, held=None, errors=()):
    """Runs body(checks) and returns the exit code; a Failure it raises is one more failure,
    and so is an exception of errors: the error types of a reader the check uses, such as
    scripts/lib/msi.py's, which cannot raise this harness's Failure. What held, said when
    nothing failed, is what the body returns, or else held."""
    checks = Checks(name)
    said = None
    try:
        said = body(checks)
    except Skipped:
        raise
    except SystemExit as stray:
        checks.check(False, f"the check exited with {stray.code!r} before its end, neither "
                     "finished nor skipped")
    except (Failure, *errors) as failure:
        checks.check(False, str(failure))
    return checks.finish(said or held)
