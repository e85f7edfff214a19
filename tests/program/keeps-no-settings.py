#!/usr/bin/python3
"""Runs a whole session of the real program as a user would, and checks that it leaves
nothing behind but its logs: no settings file, no registry data, no other file.

The session, on an X server of its own with the keyboard alone: the program starts in its
working folder; six presses of Toss Coins make a consultation; Reset; File, Open Log File,
with the name of no file typed and Enter, which the chooser must take and the opener (a
recorder that stands for the desktop's) must get (under Wine, whose shell opens only a file
that is there, the log's name is then chosen too, and the opener must get that alone), and
once cancelled by Escape; the error box, brought up by a press after the working folder was
moved away, answered with OK (the folder is then put back); File, Exit, which must end the
program with exit code 0.

What exists is read before and after (tests/harness/footprint.py) and compared:

- On Linux, in a fresh home with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
  XDG_STATE_HOME set to folders of their own, every file under the home, those four folders,
  the working folder and /tmp, which is the program's own (a folder of the test's mounted
  there, with TMPDIR leading to it). Only the consultation's log may be new.
- Under Wine, the prefix's user.reg and system.reg, key by key and value by value, and every
  file under the prefix's drive_c/users and its home and under the program's home and working
  folder, once the prefix's server has ended and written them. Only the log, and the keys
  that Windows' file dialog keeps for every program's dialogs under Explorer's ComDlg32, may
  be new or changed; the few keys and values that Wine itself writes (ALLOWED_WINE) are named,
  each with why it is Wine's. With --in-place the prefix's association of .txt files and
  HKCU\\Software\\QtProject are put back afterwards.

A user's own Qt settings, present before the session (Linux: QtProject.conf in the XDG
config folder; Wine: a value under HKCU\\Software\\QtProject), must be left as they were, byte
for byte: the comparison covers them.

Under Wine the test works on a copy of PREFIX of its own, as other tests share the build's
prefix and write to it meanwhile, unless --in-place says that PREFIX is the caller's own
(the installer's test passes its prefix, which holds the installed program). Every wait is on
a condition, within --timeout seconds for the whole session.

Usage: keeps-no-settings.py [--wine PREFIX --recorder OPEN-RECORDER.EXE [--in-place]]
                            [--folder FOLDER] [--timeout SECONDS] PROGRAM
"""

import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
HARNESS = Path(__file__).resolve().parent.parent / "harness"
sys.path.insert(0, str(HARNESS))
import desktop  # noqa: E402
import footprint  # noqa: E402
from desktop import Failure  # noqa: E402
from expected import log_pattern  # noqa: E402
from opener import (PROG_ID, PROG_KEY, TXT_KEY, Records, association_command,  # noqa: E402
                    decode_xdg_open, install_xdg_open, windows_path, wine_decoder)
from program import Program  # noqa: E402

NAME = "keeps-no-settings.py"
# The error box's caption: the application's name.
APPLICATION = "Quorvane"
# A log's name, with "_2" (or "_3", and on) when the name was taken; the session's month is
# English.
LOG = log_pattern(english=True)
# A name chosen in Open Log File: the name of no file in the folder, which the chooser must
# take. On Linux the name field's completion offers nothing for it, so Enter ends the
# dialog, and xdg-open is started with it. Under Wine the shell opens only a file that is
# there: the log is chosen next, and opened.
CHOSEN = "chosen log.txt"
# A user's own record of Qt's file dialog, as another Qt program leaves it.
USERS_QT_CONF = (b"[FileDialog]\nhistory=file:///srv/elsewhere\nlastVisited=file:///srv/elsewhere\n"
                 b"qtVersion=6.4.2\nviewMode=Detail\n")
USERS_QT_KEY = r"HKCU\Software\QtProject\OrganizationDefaults\FileDialog"
USERS_QT_VALUE = ("lastVisited", "file:///C:/elsewhere")
# The recorder's association for .txt files, set in the prefix before the first reading.
TXT_KEY_IN_FILE = r"Software\\Classes\\.txt"  # as system.reg writes it
# Where Windows' file dialog keeps the folders and names that every program's dialogs used
# last (as user.reg writes the key, backslashes doubled).
COMDLG32 = r"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32"
EXPLORER_ADVANCED = r"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced"
MONITORS = r"System\\CurrentControlSet\\Enum\\DISPLAY"
MONITOR_RECTANGLES = r"\\\\Properties\\\\\{233a9ef3-afc4-4abd-b564-c32f21f1535b\}\\\\000[34]$"
DISPLAY_ADAPTERS = (r"System\\CurrentControlSet\\Control\\Class\\"
                    r"{4D36E968-E325-11CE-BFC1-08002BE10318}")
MONITOR_CLASS = (r"System\\CurrentControlSet\\Control\\Class\\"
                 r"{4D36E96E-E325-11CE-BFC1-08002BE10318}")
# The monitors' device interfaces (GUID_DEVINTERFACE_MONITOR).
MONITOR_INTERFACES = (r"System\\CurrentControlSet\\Control\\DeviceClasses\\"
                      r"{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}")


def current(key):
    """key with its control set named as CurrentControlSet: Wine 8.0 writes the keys there,
    Wine 10.0 in ControlSet001, which CurrentControlSet links to."""
    return re.sub(r"^System\\\\ControlSet001\\\\", r"System\\\\CurrentControlSet\\\\", key)



def say(message):
    desktop.say(NAME, message)


def below(key, parent):
    """Whether key is a subkey of parent, as the registry's files write keys."""
    return key.startswith(parent + "\\\\")


def under(key, parent):
    return key == parent or below(key, parent)


# What may change in the prefix's registry files, each with why it is not the program's: the
# system's own dialog data, and what Wine itself writes.
ALLOWED_WINE = {
    "user.reg": [
        ("Windows' file dialog keeps the folders and names of every program's dialogs under "
         "ComDlg32: the system's data",
         lambda c: c[0] in ("new key", "new value", "changed value") and under(c[1], COMDLG32)),
        # Of Wine's own DLLs only shell32 names this key: it opens Explorer's settings with
        # RegCreateKeyEx when it reads them (as the system dialog's folder view does), which
        # makes the key. A value in it would be a change of its own, and fails.
        ("Wine's shell32 makes Explorer's Advanced key, empty, as it reads it",
         lambda c: c[0] == "new key" and c[1] == EXPLORER_ADVANCED),
    ],
    "system.reg": [
        # The display adapters' class ({4D36E968-...}, Windows' class of display adapters):
        # Wine's display driver registers the adapter again as each desktop starts, with the
        # driver's date taken then.
        ("Wine's display driver notes the adapter's driver date as its desktop starts",
         lambda c: c[0] == "changed value" and below(current(c[1]), DISPLAY_ADAPTERS)
         and c[2] in ('"DriverDate"', '"DriverDateData"')),
        # The two classes' own names, their default values, which wineboot writes as it makes
        # the prefix: the first desktop that starts in a prefix leaves the classes' keys
        # without them (seen in every session on a prefix no desktop had started in).
        ("Wine's first desktop in a prefix leaves the display classes' keys without their names",
         lambda c: c[0] == "gone value" and current(c[1]) in (DISPLAY_ADAPTERS, MONITOR_CLASS)
         and c[2] == "@"),
        # Wine's own properties of a monitor ({233a9ef3-...}, 3 its rectangle, 4 its work
        # area), which its display driver writes as it finds the screen: a prefix last used on
        # a screen of another size gets them anew.
        ("Wine's display driver notes the monitor's rectangles of the screen it finds",
         lambda c: c[0] == "changed value" and below(current(c[1]), MONITORS) and c[2] == "@"
         and re.search(MONITOR_RECTANGLES, c[1]) is not None),
        # Wine 10.0's display driver registers each monitor's device interface again as its
        # desktop starts, naming its instance in capitals where wineboot did not.
        ("Wine's display driver registers the monitor's device interface again",
         lambda c: c[0] == "changed value" and below(current(c[1]), MONITOR_INTERFACES)
         and c[2] == '"DeviceInstance"' and c[3].upper() == c[4].upper()),
    ],
}


def wine_registry(prefix):
    return {name: footprint.registry(prefix / name) for name in ("user.reg", "system.reg")}


def wine_run(session, env, deadline, *command):
    output = session.scratch / "wine-output"
    with open(output, "wb") as sink:
        child = session.popen(["wine", *command], env=env, stdin=subprocess.DEVNULL,
                              stdout=sink, stderr=subprocess.DEVNULL)
    try:
        code = child.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        session.kill(child, "past its deadline")
        raise Failure(f"wine {' '.join(command)} did not end in time") from None
    if code != 0:
        raise Failure(f"wine {' '.join(command)} ended with {code}: {output.read_bytes()!r}")


def wine_server_ended(env, deadline, what):
    """Waits for the prefix's server to end by itself, which writes the registry's files."""
    left = max(1.0, deadline - time.monotonic())
    try:
        subprocess.run(["wineserver", "-w"], env=env, timeout=left, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure(f"the prefix's server did not end {what}") from None


def session_steps(program, checks, work, records, choices, native):
    """The session of the program, from its window to File, Exit. choices(log) are the names
    typed in Open Log File, one use each, after the consultation made log, each with whether
    the opener is to get it; native(path) is a path as the opener gets it."""
    program.main_window()
    program.focus()
    # The focus starts on Toss Coins and goes to Reset after the sixth press, and back.
    for _ in range(6):
        program.display.key("space")
    logs = program.wait(lambda: [p for p in work.iterdir() if LOG.fullmatch(p.name)],
                        "the consultation's log")
    program.display.key("space")  # Reset
    say(f"consulted and reset at {time.monotonic() - program.begun:.1f} s")

    names = choices(logs[0].name)
    for name, _ in names:
        dialog = program.open_log_file(f"Open Log File, {name!r} chosen")
        program.focus(dialog)
        typed = program.display.run("xdotool", "type", "--delay", "60", name)
        if typed.returncode != 0:
            raise Failure(f"xdotool type failed: {typed.stderr.strip()}")
        program.display.key("Return")
        # A dialog that took only the names of files that are there would stay open.
        program.closed(dialog, f"the chooser with {name!r}")
    # The last name is opened: any call an earlier use made came before it.
    program.wait(records.new, "the opener to be started")
    checks.equal("what the opener was started with", records.take(),
                 [(native(work / name),) for name, opened in names if opened])

    dialog = program.open_log_file("Open Log File, cancelled")
    program.focus(dialog)
    program.display.key("Escape")
    program.closed(dialog, "the cancelled chooser")
    say(f"Open Log File chosen and cancelled at {time.monotonic() - program.begun:.1f} s")

    away = work.with_name(work.name + "-away")
    work.rename(away)
    try:
        program.focus()
        program.display.key("space")
        box = program.find(APPLICATION, "the error box")
        program.focus(box)
        program.display.key("Return")  # OK, the default: the program goes on
        program.closed(box, "the error box")
    finally:
        away.rename(work)
    say(f"the error box answered at {time.monotonic() - program.begun:.1f} s")
    program.file_exit(checks, "the session")
    checks.equal("what the opener was started with after the session", records.take(), [])


def linux_session(session, checks, options, deadline):
    display = session.start_xvfb()
    home = session.folder("home")
    xdg = {name: session.folder(f"xdg-{name}") for name in ("config", "data", "cache", "state")}
    work = options.folder or session.folder("work")
    tmp = session.folder("tmp")
    records = session.folder("opener-records")
    opener = session.folder("opener")
    install_xdg_open(opener, records)
    (xdg["config"] / "QtProject.conf").write_bytes(USERS_QT_CONF)
    env = session.environment(home=home, display=display, extra={
        **{f"XDG_{name.upper()}_HOME": str(folder) for name, folder in xdg.items()},
        "TMPDIR": "/tmp",
        "PATH": f"{opener}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
    watched = {"home": home, **{f"XDG_{n.upper()}_HOME": f for n, f in xdg.items()},
               "working folder": work, "/tmp": tmp}
    # The program's /tmp keeps reached the session's folders, the source (its harness and the
    # sanitizers' suppressions) and the program, wherever they are; they are mounted on
    # folders made now, before the listing.
    kept = [session.scratch, HARNESS.parent.parent, footprint.program_folder([options.program])]
    footprint.mount_points(tmp, kept)
    before = footprint.listing(watched)
    program = Program(session, options.program, work, env, timeout=deadline - time.monotonic(),
                      command_prefix=("/usr/bin/python3", str(HARNESS / "footprint.py"),
                                      "private-tmp", str(tmp),
                                      *(f"--keep={path}" for path in kept), "--"))
    try:
        session_steps(program, checks, work, Records(records, decode_xdg_open),
                      lambda _log: [(CHOSEN, True)], str)
    finally:
        program.close()
    after = footprint.listing(watched)
    allowed = [("the consultation's log",
                lambda c: c[0] == "new" and c[1].startswith("working folder/")
                and LOG.fullmatch(c[1].removeprefix("working folder/")) is not None)]
    report_listing(checks, before, after, allowed)
    return "only the log is new"


def report_listing(checks, before, after, allowed):
    changes = footprint.listing_changes(before, after)
    say(f"files before: {len(before)}, after: {len(after)}")
    for path, entry in sorted(after.items()):
        say(f"  after: {path}: {footprint.describe(entry)}")
    for reason, found in footprint.explained(changes, allowed).items():
        for change in found:
            say(f"  allowed ({reason}): {footprint.say_listing_change(change)}")
    checks.check(any(c[0] == "new" for c in changes), "no log is new: the session made none")
    for change in footprint.unexplained(changes, allowed):
        checks.check(False, f"left behind: {footprint.say_listing_change(change)}")


def wine_session(session, checks, options, deadline):
    display = session.start_xvfb()
    if options.in_place:
        prefix = options.wine
    else:
        prefix = session.wine_prefix_copy(options.wine)
    home = session.folder("home")
    work = options.folder or session.folder("work")
    records = session.folder("opener-records")
    env = session.environment(home=home, display=display, wine_prefix=prefix)
    session.restart_wineserver(env)
    command = association_command(options.recorder, records)
    registry_before = wine_registry(prefix)
    for arguments in ((rf"{PROG_KEY}\shell\open\command", "/ve", "/d", command),
                      (TXT_KEY, "/ve", "/d", PROG_ID),
                      (USERS_QT_KEY, "/v", USERS_QT_VALUE[0], "/d", USERS_QT_VALUE[1])):
        wine_run(session, env, deadline, "reg", "add", *arguments, "/f")
    if options.in_place:
        # The caller's prefix gets its own association back, and loses the user's record.
        text_files = registry_before["system.reg"].get(TXT_KEY_IN_FILE, {}).get("@")
        restores = [("delete", PROG_KEY, "/f")]
        if r"Software\\QtProject" not in registry_before["user.reg"]:
            restores.append(("delete", r"HKCU\Software\QtProject", "/f"))
        restores.append(("add", TXT_KEY, "/ve", "/d", text_files.strip('"'), "/f")
                        if text_files else ("delete", TXT_KEY, "/ve", "/f"))
    wine_server_ended(env, deadline, "before the session")
    watched = {"drive_c/users": prefix / "drive_c/users", "the prefix's home": prefix / "home",
               "home": home, "working folder": work}
    files_before, registry_before = footprint.listing(watched), wine_registry(prefix)

    program = Program(session, options.program, work, env, timeout=deadline - time.monotonic(),
                      wine=True)
    try:
        session_steps(program, checks, work, Records(records, wine_decoder(command)),
                      lambda log: [(CHOSEN, False), (log, True)], windows_path)
    finally:
        program.close()
    wine_server_ended(env, deadline, "after the session")
    files_after, registry_after = footprint.listing(watched), wine_registry(prefix)
    if options.in_place:
        for arguments in restores:
            wine_run(session, env, deadline + 60, "reg", *arguments)
    allowed = [("the consultation's log",
                lambda c: c[0] == "new" and c[1].startswith("working folder/")
                and LOG.fullmatch(c[1].removeprefix("working folder/")) is not None)]
    report_listing(checks, files_before, files_after, allowed)
    for name in ("user.reg", "system.reg"):
        changes = footprint.registry_changes(registry_before[name], registry_after[name])
        say(f"{name}: {len(registry_before[name])} keys before, {len(registry_after[name])} "
            f"after, {len(changes)} changes")
        allowances = ALLOWED_WINE[name]
        for reason, found in footprint.explained(changes, allowances).items():
            for change in found:
                say(f"  allowed ({reason}): {footprint.say_registry_change(change)}")
        for change in footprint.unexplained(changes, allowances):
            checks.check(False, f"{name}: {footprint.say_registry_change(change)}")
    return "only the log and Windows' own dialog data are new"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("--wine", type=Path, metavar="PREFIX")
    parser.add_argument("--recorder", type=Path, metavar="OPEN-RECORDER.EXE")
    parser.add_argument("--in-place", action="store_true")
    parser.add_argument("--folder", type=Path)
    parser.add_argument("--timeout", type=float, default=240)
    options = parser.parse_args()
    if options.wine and not options.recorder:
        parser.error("--wine needs --recorder")
    for name in ("program", "wine", "recorder", "folder"):
        if getattr(options, name):
            setattr(options, name, getattr(options, name).resolve())

    def body(session, checks):
        deadline = time.monotonic() + options.timeout
        run = wine_session if options.wine else linux_session
        return f"{options.program.name}: {run(session, checks, options, deadline)}"

    return desktop.run_test(NAME, body)


if __name__ == "__main__":
    sys.exit(main())
