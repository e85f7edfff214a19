#!/usr/bin/python3
"""Checks tests/harness/desktop.py, the helper of every test that starts a program: the environment it
builds holds nothing of the caller's, Xvfb's start has a time limit, a test killed or ended by
a signal leaves no folder and no process behind, a Wine prefix is made again exactly when
what makes it changes, a program's ending says whether the harness's signal ended it, and
every failed check is reported.

Usage: check-desktop.py (with Xvfb installed)
"""

import json
import os
import re
import signal
import stat
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HARNESS = Path(__file__).resolve().parent.parent / "harness"
sys.dont_write_bytecode = True  # no byte-code cache of desktop.py in the source tree
sys.path.insert(0, str(HARNESS))
import desktop  # noqa: E402
from checks import Failure, run  # noqa: E402


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has yet to hear of it.
    with open(f"/proc/{pid}/stat") as status:
        return status.read().rsplit(")", 1)[1].split()[0] != "Z"


def members(group):
    """The processes of a process group, from /proc."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[2]) == group:  # after the state and the parent: the group
            found.append(int(entry.name))
    return found


def check_environment(checks):
    inherited = {"QT_QPA_PLATFORM": "xcb", "QT_SCALE_FACTOR": "2", "WINEQT_QPA_PLATFORM": "x",
                 "XAUTHORITY": "/home/someone/.Xauthority", "LC_MESSAGES": "fr_FR.UTF-8",
                 "LC_NUMERIC": "fr_FR.UTF-8", "DBUS_SESSION_BUS_ADDRESS": "unix:path=/run/bus",
                 "HOME": "/home/someone", "XDG_RUNTIME_DIR": "/run/user/1000",
                 "WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ":0"}
    saved = {k: os.environ.get(k) for k in inherited}
    os.environ.update(inherited)
    try:
        with desktop.Session("check-desktop.py") as session:
            home = session.folder("home")
            env = session.environment(home=home, display=":9", locale="de_DE.UTF-8",
                                      tz="QRV-5:45", wine_prefix="/prefix")
            runtime = Path(env["XDG_RUNTIME_DIR"])
            mode = stat.S_IMODE(runtime.stat().st_mode)
    finally:
        for key, value in saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
    checks.equal("the QT_ and WINEQT_ variables",
                 sorted(k for k in env if k.startswith(("QT_", "WINEQT_"))), [])
    checks.equal("the variables of the caller's own session",
                 sorted(k for k in env if k in ("XAUTHORITY", "WAYLAND_DISPLAY", "LC_MESSAGES",
                                                "LC_NUMERIC")), [])
    checks.equal("the locale", [env.get(k) for k in ("LANG", "LC_ALL", "LC_TIME", "LANGUAGE")],
                 ["de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", "de_DE"])
    checks.equal("the time zone", env.get("TZ"), "QRV-5:45")
    checks.equal("HOME", env.get("HOME"), str(home))
    checks.equal("DISPLAY", env.get("DISPLAY"), ":9")
    checks.check(runtime.parent == session.scratch,
                 f"the runtime folder {runtime}, expected one in {session.scratch}")
    checks.equal("the runtime folder's mode", oct(mode), oct(0o700))
    bus = env.get("DBUS_SESSION_BUS_ADDRESS", "")
    checks.check(bus == "" or (bus.startswith("unix:path=") and
                               not Path(bus[len("unix:path="):]).exists()),
                 f"the session bus {bus!r}, expected none or one that leads nowhere")
    checks.equal("Wine's prefix and debug channels", (env.get("WINEPREFIX"), env.get("WINEDEBUG")),
                 ("/prefix", "-all"))
    checks.check(not session.scratch.exists(),
                 f"{session.scratch} is left after close(), expected it removed")


def check_signals_at_defaults(checks):
    """The programs a session starts, its group's leader first, can be ended by SIGTERM,
    SIGINT and SIGHUP, also when the test was started with them ignored; and a closed session
    leaves the test's own handlers as they were."""
    ending = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
    for before in (signal.SIG_IGN, signal.SIG_DFL):
        previous = {n: signal.signal(n, before) for n in ending}
        try:
            with desktop.Session("check-desktop.py") as session:
                program = session.popen(["sleep", "300"])
                for what, pid in (("the group's leader", session._group),
                                  ("a program", program.pid)):
                    with open(f"/proc/{pid}/status") as status:
                        ignored = int(next(line for line in status
                                           if line.startswith("SigIgn:")).split()[1], 16)
                    checks.equal(f"the ending signals {what} ignores ({before.name} before)",
                                 [n.name for n in ending if ignored & (1 << (n - 1))], [])
            checks.equal(f"the handlers after the session ({before.name} before)",
                         [signal.getsignal(n) for n in ending], [before] * 3)
        finally:
            for number, handler in previous.items():
                signal.signal(number, handler)


def check_xvfb_time_limit(checks):
    """An Xvfb that never names its display fails the start within the limit."""
    with tempfile.TemporaryDirectory() as stand_in:
        fake = Path(stand_in) / "Xvfb"
        fake.write_text("#!/bin/sh\nexec sleep 60\n")
        fake.chmod(0o755)
        path = os.environ["PATH"]
        os.environ["PATH"] = f"{stand_in}:{path}"
        began = time.monotonic()
        try:
            with desktop.Session("check-desktop.py") as session:
                session.start_xvfb(timeout=2)
            checks.check(False, "an Xvfb that names no display was taken as started, "
                         "expected a failure")
        except Failure as failure:
            took = time.monotonic() - began
            checks.check(took < 10, f"the start failed after {took:.1f} s, expected within "
                         "its limit of 2 s (10 s at the most)")
            checks.check("within 2 s" in str(failure),
                         f"the failure says {failure}, expected it to name the limit "
                         "\"within 2 s\"")
        finally:
            os.environ["PATH"] = path


# A test that starts Xvfb and a program, says what it made, and waits to be ended.
VICTIM = """
import json, subprocess, sys, time
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import desktop
def body(session, checks):
    display = session.start_xvfb()
    program = session.popen(["sleep", "300"])
    print("made", json.dumps({"scratch": str(session.scratch), "pids": [program.pid]}), flush=True)
    time.sleep(300)
sys.exit(desktop.run_test("victim", body))
"""


def check_ending(how, checks):
    """A test ended by how (a signal) leaves no scratch folder and no process."""
    # Its output goes to a file: what it leaves behind would hold a pipe open.
    said = Path(tempfile.mkstemp(prefix="check-desktop.")[1])
    with said.open("w") as output:
        victim = subprocess.Popen([sys.executable, "-c", VICTIM, str(HARNESS)], stdout=output,
                                  stderr=subprocess.STDOUT, text=True)
    made = None
    deadline = time.monotonic() + 60
    while made is None:
        lines = [line for line in said.read_text().splitlines() if line.startswith("made ")]
        if lines:
            made = json.loads(lines[0][len("made "):])
        elif victim.poll() is not None or time.monotonic() > deadline:
            victim.kill()
            raise Failure(f"{how.name}: the stand-in test made nothing, expected a line "
                          f"\"made ...\": {said.read_text()!r}")
        time.sleep(0.1)
    scratch = Path(made["scratch"])
    group = members(os.getpgid(made["pids"][0]))
    checks.check(scratch.is_dir() and len(group) >= 3,
                 f"{how.name}: before, the scratch folder {scratch} and the group {group}, "
                 "expected the folder and 3 members (leader, Xvfb, program)")
    victim.send_signal(how)
    victim.wait(timeout=30)
    errors = said.read_text()
    said.unlink()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and (scratch.exists() or any(map(alive, group))):
        time.sleep(0.1)
    checks.check(not scratch.exists(), f"{how.name}: {scratch} is left, expected it removed")
    checks.equal(f"{how.name}: the processes left of the test's group",
                 [pid for pid in group if alive(pid)], [])
    if how != signal.SIGKILL:
        checks.equal(f"{how.name}: the exit code", victim.returncode, 1)
        checks.check(f"ended by {how.name}" in errors,
                     f"{how.name}: the test said {errors!r}, expected \"ended by {how.name}\"")


def check_prefix_refresh(checks):
    """The prefix is made again exactly when the script that makes it or Wine's version
    changes, and what an old prefix held goes with it."""
    saved = (desktop.MAKE_WINE_PREFIX, desktop.wine_version, desktop.end_wineserver)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        maker = scratch / "make-wine-prefix.sh"
        runs = scratch / "runs"

        def write_maker(version):
            maker.write_text(f"#!/bin/sh\n# {version}\nmkdir -p \"$1\"\n"
                             f"touch \"$1/system.reg\"\necho x >>'{runs}'\n")
            maker.chmod(0o755)

        wine = ["wine-8.0"]
        desktop.MAKE_WINE_PREFIX = maker
        desktop.wine_version = lambda: wine[0]
        desktop.end_wineserver = lambda env, timeout=30: None
        try:
            prefix = scratch / "prefix"
            prefix.mkdir()
            (prefix / "left-from-before").touch()
            (prefix / desktop.STAMP).write_text("an older stamp\n")
            write_maker(1)
            steps = []
            steps.append(desktop.ensure_wine_prefix(prefix))
            checks.check(not (prefix / "left-from-before").exists(),
                         "a prefix with another stamp kept what it held, expected it made afresh")
            steps.append(desktop.ensure_wine_prefix(prefix))
            write_maker(2)
            steps.append(desktop.ensure_wine_prefix(prefix))
            wine[0] = "wine-9.0"
            steps.append(desktop.ensure_wine_prefix(prefix))
            steps.append(desktop.ensure_wine_prefix(prefix))
            checks.equal("made at each step (old stamp, same, new script, new Wine, same)",
                         steps, [True, False, True, True, False])
            checks.equal("the maker's runs", len(runs.read_text().split()), 3)
        finally:
            desktop.MAKE_WINE_PREFIX, desktop.wine_version, desktop.end_wineserver = saved


def check_endings(checks):
    """How a program's ending is told (desktop.ending, as Program.file_exit tells it): an exit
    code as it is, a signal by its name, and whether the harness sent one meanwhile: its own
    kill, a wineserver -k of the prefix (which SIGKILLs every Wine process of it; stood in for
    here by a kill of the program), or none, when someone else killed it."""
    saved = desktop.end_wineserver

    def outside(session, child):
        os.kill(child.pid, signal.SIGKILL)

    def harness(session, child):
        session.kill(child, "the start's close")

    def wineserver(session, child):
        desktop.end_wineserver = lambda env, timeout=30: child.kill()
        session.restart_wineserver({"WINEPREFIX": "/prefix"})

    cases = [  # (what, the program, what ends it, what must be told)
        ("an exit code", ["sh", "-c", "exit 3"], None, r"exit code 3"),
        ("a kill by someone else", ["sleep", "300"], outside,
         r"killed by SIGKILL, which the harness did not send"),
        ("the harness's kill", ["sleep", "300"], harness,
         r"killed by SIGKILL; the harness sent meanwhile: SIGKILL to sleep \(the start's "
         r"close\), 0\.\d s in"),
        ("a wineserver -k", ["sleep", "300"], wineserver,
         r"killed by SIGKILL; the harness sent meanwhile: wineserver -k of /prefix, 0\.\d s in"),
    ]
    try:
        for what, command, end, told in cases:
            with desktop.Session("check-desktop") as session:
                since = time.monotonic()
                child = session.popen(command)
                if end:
                    end(session, child)
                code = child.wait(timeout=30)
                said = desktop.ending(code, session.sent(since))
                checks.check(re.fullmatch(told, said), f"{what}: told {said!r}, expected {told!r}")
                checks.equal(f"{what}: what was sent before it", session.sent(time.monotonic()),
                             [])
    finally:
        desktop.end_wineserver = saved


def check_failures_all_reported(checks):
    code = subprocess.run(
        [sys.executable, "-c",
         "import sys; sys.dont_write_bytecode = True; sys.path.insert(0, sys.argv[1])\n"
         "import desktop\n"
         "def body(session, checks):\n"
         "    checks.equal('first', 1, 2)\n"
         "    checks.check(False, 'second')\n"
         "    raise desktop.Failure('third')\n"
         "sys.exit(desktop.run_test('reporter', body))", str(HARNESS)],
        capture_output=True, text=True, timeout=60)
    checks.equal("the exit code of a test with failed checks", code.returncode, 1)
    for said in ("FAIL: first: 1, expected 2", "FAIL: second", "FAIL: third",
                 "3 check(s) failed"):
        checks.check(said in code.stderr, f"a failed test's report is {code.stderr!r}, "
                     f"expected {said!r} in it")


def check_all(checks):
    check_environment(checks)
    check_signals_at_defaults(checks)
    check_xvfb_time_limit(checks)
    for how in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        check_ending(how, checks)
    check_prefix_refresh(checks)
    check_endings(checks)
    check_failures_all_reported(checks)


if __name__ == "__main__":
    sys.exit(run("check-desktop.py", check_all,
                 "the environment, Xvfb's limit, every ending's cleanup, the prefix's refresh, "
                 "the endings told and the report of failures as designed"))
