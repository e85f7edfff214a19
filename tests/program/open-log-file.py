#!/usr/bin/python3
"""Starts the real program as a user would and uses File, Open Log File through its access keys.

On an X server of its own (Xvfb), the program is started in a log folder whose name holds
letters beyond ASCII, in an environment of the test's own (tests/harness/desktop.py). Each use opens
the menu item with alt+f, o and reads the chooser that comes up as a user's tools do: on
Linux by accessibility (AT-SPI, on a session bus of the test's own with accessibility turned
on as a screen reader does), under Wine from the window system with window-probe, a Win32
program run in the same prefix. The chooser must be a dialog of the main window; its one
file type must read "Quorvane Log files (*.txt)"; under Wine it must be the system's own file
dialog (window class "#32770"), not one the toolkit draws; its name field must be empty; on
Linux its folder must read the log folder; under Wine its list of files (the dialog's list
view) must hold the log folder's files that *.txt matches and no other, the folder holding a
notes.md too, and Wine's trace of the dialog's calls (WINEDEBUG's commdlg channel) since the
use before must show its Show and its folder set with SetFolder, not only defaulted. The name
field is filled in as a screen reader's or a Windows tool for the blind's user fills it in
(AT-SPI's text, WM_SETTEXT), Enter ends it.

What the chooser hands on reaches a recorder that stands for the desktop's opener: on Linux
an xdg-open first on the program's search path, which writes its arguments; under Wine the
program that the prefix associates with .txt files for the test's run, which writes its
command line. The uses, in this order:

1. a bare name in the chooser, which must reach the opener as that name in the log
   folder: the chooser opened there; on Linux two presses into a consultation, whose log the
   program is seen (in /proc) to hold open before and after the use;
2. a file in another folder, by its absolute path; on Linux after four presses more, once
   the program holds no log open;
3. a bare name again, which must again land in the log folder;
4. on Linux, a file in another folder, picked by going into that folder (its path and Enter)
   and then typing its bare name, as a user who browses does: Qt's own chooser remembers
   such a folder and no other (the system's dialog under Wine shows no folder to read);
5. on Linux, a bare name again, which must again land in the log folder;
6. Escape, on Linux the Cancel button (pressed by accessibility), and the dialog's close
   request: nothing may be opened (the next use's record would show what a cancel opened);
7. a bare name with blanks, letters beyond ASCII and shell syntax, which must reach the
   opener whole, while nothing that syntax would do happens.

Each use's opener must have been started exactly once, with the chosen file's full path and
nothing else; on Linux the xdg-open lists the descriptors it was started with, and none may
lead to a log (the log folder, a file in it, a file named as a log): what it inherits, the
viewer it starts would keep past the consultation. File, Exit must then end the program
with exit code 0, no folder may have gained or lost a file but the log folder the
consultation's log, and nothing may land in the home folder, nor under Wine in the
registry's settings of Qt programs (HKCU\\Software\\QtProject). Every wait is on a condition,
within --timeout seconds for the whole run.

The interpreter is Debian's own, whose python3-gi reads AT-SPI.

Usage: open-log-file.py [--wine PREFIX --probe WINDOW-PROBE.EXE --recorder OPEN-RECORDER.EXE]
                     [--timeout SECONDS] PROGRAM
"""

import argparse
import os
import re
import subprocess
import sys
import time
import warnings
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of desktop.py in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
import desktop  # noqa: E402
from desktop import CAPTION, Failure, tree, wait_for  # noqa: E402
from expected import FILTER, LOG_PREFIX, log_name  # noqa: E402
from opener import (PROG_ID, PROG_KEY, TXT_KEY, Records, association_command,  # noqa: E402
                    decode_xdg_open, install_xdg_open, windows_path, wine_decoder)
from program import Program  # noqa: E402

NAME = "open-log-file.py"
LOG_FOLDER = "Schriftstücke 日記"
OTHER_FOLDER = "Ältere Protokolle"
FIRST = log_name("14Dec2023", "101530")
SECOND = log_name("05Jan2024", "090807")
ELSEWHERE = log_name("01Feb2022", "235959")
# A quote, $( ), backquotes, & and ; for a POSIX shell; & and ^ for Windows' command
# interpreter. No double quote: Windows forbids it in a name, and Qt's own chooser reads the
# quoted parts of its name field as a list of names. No %NAME% either: Wine's shell expands
# it in the path of the file it opens.
ODD_NAMES = {
    "linux": "it's a $(touch x) & ß 日記; `touch y` > z.txt",
    "wine": "it's a $(touch x) & ß 日記; 100% ^& `touch y`.txt",
}
# The file type association the run gives the prefix, and the class Windows names it by.
# Where a Qt program keeps its settings in the registry: it must keep none.
SETTINGS_KEY = r"HKCU\Software\QtProject"
# The window class of the system's own dialogs, the file dialog among them.
DIALOG_CLASS = "#32770"
# The window class of the system's list views, the file dialog's list of files among them,
# and how long it may take to list them once the dialog is shown.
LIST_CLASS = "SysListView32"
LIST_WAIT = 30


def say(message):
    desktop.say(NAME, message)


# Linux ----------------------------------------------------------------------------------------

class Accessibility:
    """The program's widgets as a screen reader reads them: a session bus of the test's own,
    the accessibility bus started on it, and accessibility turned on as a screen reader
    turns it on (org.a11y.Status IsEnabled)."""

    def __init__(self, session, display, deadline):
        folder = session.folder("session-bus")
        socket = folder / "socket"
        self.address = f"unix:path={socket}"
        # Their notes of each service they start would only fill the test's output.
        session.popen(["dbus-daemon", "--session", "--nofork", f"--address={self.address}"],
                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL,
                      env=session.environment(home=session.folder("bus-home")))
        wait_for(socket.exists, deadline, "the session bus to listen")
        env = session.environment(home=session.folder("bus-home"), display=display,
                                  extra={"DBUS_SESSION_BUS_ADDRESS": self.address})
        session.popen(["/usr/libexec/at-spi-bus-launcher"], env=env, stdin=subprocess.DEVNULL,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # This process is the screen reader: libatspi finds the bus from the environment.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        os.environ["DISPLAY"] = display
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, Gio, GLib
        self.atspi = Atspi
        bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def enabled():
            try:
                bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                              "Set", GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled",
                                                             GLib.Variant("b", True))),
                              None, Gio.DBusCallFlags.NO_AUTO_START, 5000, None)
                return True
            except GLib.Error:
                return False

        wait_for(enabled, deadline, "the accessibility bus to turn accessibility on", poll=0.2)
        Atspi.init()

    def application(self, pid):
        desktop_ = self.atspi.get_desktop(0)
        desktop_.clear_cache()
        for index in range(desktop_.get_child_count()):
            child = desktop_.get_child_at_index(index)
            if child is not None and child.get_process_id() == pid:
                return child
        return None

    def dialog(self, pid):
        """The program's one dialog as {role and name of each child in order}, or None."""
        application = self.application(pid)
        if application is None:
            return None
        dialogs = []
        for index in range(application.get_child_count()):
            child = application.get_child_at_index(index)
            if child is not None and child.get_role() == self.atspi.Role.DIALOG:
                dialogs.append(child)
        return dialogs[0] if len(dialogs) == 1 else None

    def children(self, node):
        found = []
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                found.append(child)
        return found

    def labelled(self, dialog, label):
        """The widget that follows the label of that text among the dialog's children."""
        children = self.children(dialog)
        for index, child in enumerate(children[:-1]):
            if child.get_role() == self.atspi.Role.LABEL and child.get_name() == label:
                return children[index + 1]
        return None

    def read(self, dialog):
        """What a screen reader reads of the chooser: its folder, its file types, the text of
        its name field, its buttons."""
        look_in = self.labelled(dialog, "Look in:")
        types = self.labelled(dialog, "Files of type:")
        name = self.labelled(dialog, "File name:")
        items = []
        if types is not None:
            for child in self.children(types):
                items += [item.get_name() for item in self.children(child)]
        text = None
        if name is not None and "Text" in name.get_interfaces():
            text = self.atspi.Text.get_text(name, 0, -1)
        return {
            "folder": look_in.get_name() if look_in is not None else None,
            "file type": types.get_name() if types is not None else None,
            "file types": items,
            "name": text,
            "name field": name,
        }

    def button(self, dialog, caption):
        for child in self.children(dialog):
            if child.get_role() == self.atspi.Role.PUSH_BUTTON and child.get_name() == caption:
                return child
            for inner in self.children(child):
                if inner.get_role() == self.atspi.Role.PUSH_BUTTON and \
                        inner.get_name() == caption:
                    return inner
        return None

    def press(self, button):
        action = self.atspi.Action
        with warnings.catch_warnings():
            # Its successor, atspi_action_get_name, is not to be had under that name in Python.
            warnings.simplefilter("ignore", DeprecationWarning)
            names = [action.get_action_name(button, i)
                     for i in range(action.get_n_actions(button))]
        if "Press" not in names:
            raise Failure(f"the button offers the actions {names}, no Press")
        if not action.do_action(button, names.index("Press")):
            raise Failure("the button's Press action was refused")


class LinuxChooser:
    """The chooser on Linux, read and filled in by accessibility, and ended with the keyboard."""

    def __init__(self, program, accessibility, log_folder):
        self.program = program
        self.a11y = accessibility
        self.log_folder = log_folder
        self.node = None

    def read(self, checks, what):
        def ready():
            dialog = self.a11y.dialog(self.program.process.pid)
            if dialog is None:
                return None
            seen = self.a11y.read(dialog)
            return (dialog, seen) if seen["folder"] is not None and seen["name"] is not None \
                else None

        self.node, seen = self.program.wait(ready, f"{what}: the chooser to be read by "
                                            "accessibility", poll=0.3)
        checks.equal(f"{what}: the folder the chooser shows", seen["folder"],
                     str(self.log_folder))
        checks.equal(f"{what}: the chooser's file type", seen["file type"], FILTER)
        checks.equal(f"{what}: the chooser's list of file types", seen["file types"], [FILTER])
        checks.equal(f"{what}: the chooser's name field", seen["name"], "")
        return seen

    def choose(self, dialog, name, what):
        """Sets the name field to name and presses Enter."""
        seen = self.a11y.read(self.node)
        field = seen["name field"]
        def focused():
            if field.get_state_set().contains(self.a11y.atspi.StateType.FOCUSED):
                return True
            self.program.display.focus(dialog)
            return False

        self.program.wait(focused, f"{what}: the name field to have the focus", poll=0.3)
        # Set as a screen reader's user sets it: xdotool types letters beyond ASCII by
        # remapping a key for each, which the program may read before or after the change.
        if not self.a11y.atspi.EditableText.set_text_contents(field, name):
            raise Failure(f"{what}: the name field refused the text {name!r}")
        read = []

        def typed():
            read[:] = [self.a11y.atspi.Text.get_text(field, 0, -1)]
            return read[0] == name

        try:
            self.program.wait(typed, f"{what}: the name field to read {name!r}")
        except Failure as failure:
            raise Failure(f"{failure}; it reads {read[0]!r}") from None
        self.program.display.key("Return")

    def inside(self, folder):
        """Whether the chooser shows that folder."""
        return self.a11y.read(self.node)["folder"] == folder

    def cancels(self):
        return [("Escape", lambda dialog: self.program.display.key("Escape")),
                ("the Cancel button", self.press_cancel),
                ("the dialog's close request", self.program.display.close)]

    def press_cancel(self, _dialog):
        button = self.a11y.button(self.node, "Cancel")
        if button is None:
            raise Failure("the chooser has no Cancel button")
        self.a11y.press(button)


# Wine -----------------------------------------------------------------------------------------

class Wine:
    """Wine programs of the test's own in the program's prefix and server: each one's output
    goes to a file, as a pipe would be held open by the Wine services a program may start."""

    def __init__(self, session, env, deadline):
        self.session = session
        self.env = env
        self.deadline = deadline
        self.runs = 0

    def run(self, *command, timeout=None):
        """command's exit code and output, within timeout seconds or by the deadline."""
        self.runs += 1
        output = self.session.scratch / f"wine-output-{self.runs}"
        with open(output, "wb") as sink:
            child = self.session.popen(["wine", *command], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=sink,
                                       stderr=subprocess.DEVNULL)
        try:
            code = child.wait(timeout=timeout or max(1.0, self.deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            self.session.kill(child, "past its deadline")
            raise Failure(f"wine {' '.join(command)} did not end in time")
        return code, output.read_bytes()

    def reg(self, *arguments, timeout=None):
        """reg.exe changing the registry: its output, in the OEM code page, only shown."""
        code, output = self.run("reg", *arguments, timeout=timeout)
        if code != 0:
            raise Failure(f"wine reg {' '.join(arguments)} failed with {code}: {output!r}")

    def registry(self, key, timeout=None):
        """The keys and values at and below key, read exactly (desktop.wine_registry)."""
        return desktop.wine_registry(
            self.session, self.env, key,
            timeout=timeout or max(1.0, self.deadline - time.monotonic()))


class Association:
    """For the run, the prefix opens .txt files with the recorder; close() puts back what the
    prefix had."""

    def __init__(self, wine, recorder, records):
        self.wine = wine
        # The key itself comes first, as reg export writes it.
        values = next(iter(wine.registry(TXT_KEY).values()), {})
        self.before = values.get("") if isinstance(values.get(""), str) else None
        self.command = association_command(recorder, records)
        wine.reg("add", rf"{PROG_KEY}\shell\open\command", "/ve", "/d", self.command, "/f")
        wine.reg("add", TXT_KEY, "/ve", "/d", PROG_ID, "/f")

    def close(self):
        # Past the run's deadline too: a time of its own.
        if self.before is not None:
            self.wine.reg("add", TXT_KEY, "/ve", "/d", self.before, "/f", timeout=60)
        self.wine.reg("delete", PROG_KEY, "/f", timeout=60)


def probe_lines(output):
    def unescape(text):
        return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m[1], m[1]),
                      text)

    return [[unescape(field) for field in line.split("\t")]
            for line in output.decode("utf-8", errors="replace").splitlines()]


class WineChooser:
    """The chooser under Wine, read from the window system by window-probe."""

    def __init__(self, program, wine, probe, log_folder, trace):
        self.program = program
        self.wine = wine
        self.probe = probe
        self.log_folder = log_folder
        self.edit = None
        self.trace = trace
        self.traced = 0  # how much of the trace the uses before have read

    def windows(self, *arguments):
        code, output = self.wine.run(str(self.probe), CAPTION, *arguments)
        if code not in (0, 3):
            raise Failure(f"window-probe failed with {code}")
        windows, current, focus = [], None, None
        for fields in probe_lines(output):
            if fields[0] == "window" and len(fields) == 5:
                current = {"handle": fields[1], "owner": fields[2], "class": fields[3],
                           "text": fields[4], "controls": [], "items": {}}
                windows.append(current)
            elif fields[0] == "control" and len(fields) == 5 and current is not None:
                current["controls"].append({"handle": fields[1], "parent": fields[2],
                                            "class": fields[3], "text": fields[4]})
            elif fields[0] == "item" and len(fields) == 4 and current is not None:
                current["items"].setdefault(fields[1], []).append(fields[3])
            elif fields[0] == "focus" and len(fields) == 2:
                focus = fields[1]
        return windows, focus

    @staticmethod
    def after_label(dialog, label, kind):
        """The control of that class that follows the label among the dialog's own."""
        own = [c for c in dialog["controls"] if c["parent"] == dialog["handle"]]
        for index, control in enumerate(own[:-1]):
            if control["class"] == "Static" and control["text"] == label and \
                    own[index + 1]["class"] == kind:
                return own[index + 1]
        return None

    def dialog(self, *arguments):
        windows, focus = self.windows(*arguments)
        main = [w for w in windows if w["text"] == CAPTION]
        owned = [w for w in windows if main and w["owner"] == main[0]["handle"]]
        return (owned[0] if len(owned) == 1 else None), focus

    def read(self, checks, what):
        def ready():
            dialog, focus = self.dialog()
            if dialog is not None and dialog["class"] != DIALOG_CLASS:
                raise Failure(f"{what}: the chooser is a window of class {dialog['class']!r}, "
                              f"not the system's own file dialog ({DIALOG_CLASS!r})")
            if dialog is None or self.after_label(dialog, "File name:", "Edit") is None:
                return None
            return dialog, focus

        dialog, _ = self.program.wait(ready, f"{what}: the chooser to be read from the window "
                                      "system", poll=0.3)
        types = self.after_label(dialog, "Files of type:", "ComboBox")
        checks.equal(f"{what}: the chooser's file type", types and types["text"], FILTER)
        checks.equal(f"{what}: the chooser's list of file types",
                     types and dialog["items"].get(types["handle"]), [FILTER])
        self.edit = self.after_label(dialog, "File name:", "Edit")
        checks.equal(f"{what}: the chooser's name field", self.edit["text"], "")
        # The list of files: the log folder's that the type's pattern, *.txt, matches, as
        # Windows matches it (the case aside), and no other. The folder holds other files too.
        expected = sorted(p.name for p in self.log_folder.iterdir()
                          if p.is_file() and p.suffix.lower() == ".txt")

        def listed():
            shown, _ = self.dialog()
            views = [c for c in shown["controls"] if c["class"] == LIST_CLASS] if shown else []
            if len(views) != 1:
                return f"{len(views)} lists of class {LIST_CLASS}"
            return sorted(shown["items"].get(views[0]["handle"], []))

        seen = desktop.wait_to_see(listed, lambda got: got == expected,
                                   min(self.program.deadline, time.monotonic() + LIST_WAIT))
        checks.equal(f"{what}: the files the chooser lists", seen, expected)
        self.check_folder_set(checks, what)
        return dialog

    def check_folder_set(self, checks, what):
        """The dialog's calls since the last use, as Wine traces them: the folder must be set
        (SetFolder), not only defaulted (SetDefaultFolder), which Windows overrides with the
        folder the user last went to, and Wine, which keeps no such memory, does not."""
        data = self.trace.read_bytes()
        lines = data[self.traced:].decode("utf-8", errors="replace").splitlines()
        self.traced = len(data)
        calls = [m[1] for m in (re.search(r"trace:commdlg:(\w+)", line) for line in lines) if m]
        if not checks.check(any(c.endswith("_fnShow") for c in calls),
                            f"{what}: Wine's trace holds no Show of the dialog, but {calls}"):
            return
        checks.check(any(c.endswith("_fnSetFolder") for c in calls),
                     f"{what}: the dialog's folder was not set (SetFolder); Wine traced the "
                     f"dialog's calls {sorted({c for c in calls if c.startswith('IFileDialog')})}")

    def choose(self, dialog_window, name, what):
        """Sets the name field to name, as a tool for the blind does, and presses Enter."""
        def set_and_focused():
            dialog, focus = self.dialog(self.edit["handle"], name)
            edit = dialog and self.after_label(dialog, "File name:", "Edit")
            if edit is None or edit["text"] != name:
                return False
            if focus != edit["handle"]:
                self.program.display.focus(dialog_window)
                return False
            return True

        self.program.wait(set_and_focused, f"{what}: the name field to read {name!r} and "
                          "have the focus", poll=0.3)
        self.program.display.key("Return")

    def cancels(self):
        return [("Escape", lambda dialog: self.program.display.key("Escape")),
                ("the dialog's close request", self.program.display.close)]


# The uses -------------------------------------------------------------------------------------

def is_log(target, log_folder):
    """Whether a descriptor's target is a log: the log folder, a file in it, or a file named
    as a log anywhere."""
    path = Path(target.removesuffix(" (deleted)"))
    return path == log_folder or path.parent == log_folder or \
        path.name.startswith(LOG_PREFIX)


def held_logs(pid, log_folder):
    """The files of the log folder that process pid holds open, read from /proc."""
    folder = Path(f"/proc/{pid}/fd")
    held = set()
    for fd in folder.iterdir():
        try:
            target = os.readlink(fd)
        except FileNotFoundError:  # closed since the listing
            continue
        if target.startswith("/") and is_log(target, log_folder):
            held.add(Path(target.removesuffix(" (deleted)")).name)
    return sorted(held)


def check_inherited(checks, what, records, log_folder):
    """The descriptors the xdg-open stand-in was started with (it lists them itself) must
    lead to no log: what the opener inherits, the viewer it starts inherits, and keeps past
    the consultation."""
    for listed in records.descriptors():
        if not checks.check(listed is not None, f"{what}: the opener listed no descriptors"):
            continue
        # Its own listing is among them: the listing read the stand-in's own descriptors.
        checks.check(any(Path(t).parent == records.folder and Path(t).name.startswith("fds-")
                         for t in listed.values()),
                     f"{what}: the opener's descriptors {listed} hold not its own listing")
        logs = {fd: t for fd, t in listed.items() if is_log(t, log_folder)}
        checks.equal(f"{what}: the opener's inherited descriptors that lead to a log", logs, {})


def use(program, chooser, records, checks, what, typed, expected, through=None,
        log_folder=None):
    """One use of File, Open Log File that chooses typed, after going into the folder through
    when one is given; the opener must get expected, and, given log_folder, must have
    inherited no descriptor of a log."""
    dialog = program.open_log_file(what)
    chooser.read(checks, what)
    if through is not None:
        chooser.choose(dialog, through, what)
        program.wait(lambda: dialog in program.display.visible() and chooser.inside(through),
                     f"{what}: the chooser to go into {through}")
    chooser.choose(dialog, typed, what)
    program.closed(dialog, f"{what}: the chooser")
    program.wait(records.new, f"{what}: the opener to be started")
    # One call is complete: any other that this use made would already have been started.
    program.wait(lambda: not any(p.name.endswith(".part") for p in records.folder.iterdir()),
                 f"{what}: the opener's records to be whole")
    got = records.take()
    checks.equal(f"{what}: what the opener was started with", got, [expected])
    if log_folder is not None:
        check_inherited(checks, what, records, log_folder)
    say(f"{what}: done at {time.time() - program.started:.1f} s")


def cancel(program, chooser, checks, what, how):
    dialog = program.open_log_file(what)
    chooser.read(checks, what)
    how(dialog)
    program.closed(dialog, f"{what}: the chooser")
    say(f"{what}: done at {time.time() - program.started:.1f} s")


def run(session, checks, options):
    if options.wine:
        # A prefix of the test's own, whose server, registry and file associations no other
        # test shares.
        options.wine = session.wine_prefix_copy(options.wine)
    display = session.start_xvfb()
    deadline = time.monotonic() + options.timeout
    log_folder = session.folder(LOG_FOLDER)
    other = session.folder(OTHER_FOLDER)
    platform = "wine" if options.wine else "linux"
    odd = ODD_NAMES[platform]
    for folder, name in ((log_folder, FIRST), (log_folder, SECOND), (log_folder, odd),
                         (other, ELSEWHERE)):
        (folder / name).write_bytes(b"  I Ching consultation results\r\n")
    # A file of the log folder that is no log: the chooser must not list it.
    (log_folder / "notes.md").write_bytes(b"# Notes\n")
    records_folder = session.folder("opener-records")
    home = session.folder("home")
    watched = {folder: tree(folder) for folder in (log_folder, other)}
    cleanups = []
    try:
        if options.wine:
            env = session.environment(home=home, display=display, wine_prefix=options.wine)
            session.restart_wineserver(env)
            wine = Wine(session, env, deadline)
            association = Association(wine, options.recorder, records_folder)
            cleanups.append(association.close)

            records = Records(records_folder, wine_decoder(association.command))
            native = windows_path
            settings_before = wine.registry(SETTINGS_KEY)
        else:
            a11y = Accessibility(session, display, deadline)
            opener = session.folder("opener")
            install_xdg_open(opener, records_folder)
            env = session.environment(
                home=home, display=display,
                extra={"DBUS_SESSION_BUS_ADDRESS": a11y.address,
                       "PATH": f"{opener}:{os.environ.get('PATH', '/usr/bin:/bin')}"})
            records = Records(records_folder, decode_xdg_open)
            native = str
        trace = None
        if options.wine:
            # Wine's trace of the file dialog's calls, one line each, named by the call.
            trace = session.scratch / "dialog-trace"
            env = dict(env, WINEDEBUG="-all,trace+commdlg")
        with open(trace or os.devnull, "wb") as sink:
            program = Program(session, options.program, log_folder, env,
                              timeout=options.timeout, wine=bool(options.wine),
                              stderr=sink if trace else None)
        cleanups.append(program.close)
        program.deadline = deadline  # the whole run's
        program.main_window()
        if options.wine:
            chooser = WineChooser(program, wine, options.probe, log_folder, trace)
        else:
            chooser = LinuxChooser(program, a11y, log_folder)
        # On Linux the opener lists what it inherited, and every use holds that no log is
        # among it.
        listed = None if options.wine else log_folder
        consultation = []
        first = "use 1, a bare name"
        if not options.wine:
            # Two presses begin a consultation: its log is open until the sixth, and the first
            # use comes in between.
            pid = program.process.pid
            program.focus()
            program.display.key("space", "space")
            consultation = program.wait(lambda: held_logs(pid, log_folder),
                                        "two presses: the program to hold a log open")
            first += ", two presses into a consultation"
        use(program, chooser, records, checks, first, FIRST, (native(log_folder / FIRST),),
            log_folder=listed)
        if not options.wine:
            checks.equal(f"{first}: the logs the program holds after it", 
                         held_logs(pid, log_folder), consultation)
            # Four presses more end the consultation, which closes its log; the uses after
            # it come after a consultation.
            program.focus()
            program.display.key(*["space"] * 4)
            program.wait(lambda: not held_logs(pid, log_folder),
                         "the sixth press: the program to hold no log open")
        use(program, chooser, records, checks, "use 2, a file in another folder, typed as a "
            "path", native(other / ELSEWHERE), (native(other / ELSEWHERE),), log_folder=listed)
        use(program, chooser, records, checks, "use 3, a bare name after another folder",
            SECOND, (native(log_folder / SECOND),), log_folder=listed)
        number = 4
        if not options.wine:
            use(program, chooser, records, checks, "use 4, a file in another folder, gone into",
                ELSEWHERE, (native(other / ELSEWHERE),), through=native(other),
                log_folder=listed)
            use(program, chooser, records, checks, "use 5, a bare name after going elsewhere",
                FIRST, (native(log_folder / FIRST),), log_folder=listed)
            number = 6
        for number, (how, action) in enumerate(chooser.cancels(), start=number):
            cancel(program, chooser, checks, f"use {number}, cancelled by {how}", action)
        number += 1
        use(program, chooser, records, checks,
            f"use {number}, a name with blanks, letters beyond ASCII and shell syntax", odd,
            (native(log_folder / odd),), log_folder=listed)
        program.file_exit(checks, "after the last use")
        checks.equal("what the opener was started with after the last use", records.take(), [])
        # The log folder gains the consultation's log alone, the one the program held open.
        watched[log_folder] = sorted(watched[log_folder] + consultation)
        for folder, before in watched.items():
            checks.equal(f"what {folder.name} holds", tree(folder), before)
        checks.equal(f"what the home folder {home} holds", tree(home), [])
        if options.wine:
            checks.equal(f"what the registry holds under {SETTINGS_KEY}",
                         wine.registry(SETTINGS_KEY, timeout=60), settings_before)
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Failure as failure:
                checks.check(False, f"cleanup: {failure}")
    return f"{options.program.name}: Open Log File as designed, {number} uses"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("--wine", type=Path, metavar="PREFIX")
    parser.add_argument("--probe", type=Path, metavar="WINDOW-PROBE.EXE")
    parser.add_argument("--recorder", type=Path, metavar="OPEN-RECORDER.EXE")
    parser.add_argument("--timeout", type=float, default=150)
    options = parser.parse_args()
    if options.wine and not (options.probe and options.recorder):
        parser.error("--wine needs --probe and --recorder")
    options.program = options.program.resolve()
    options.wine = options.wine.resolve() if options.wine else None
    options.probe = options.probe.resolve() if options.probe else None
    options.recorder = options.recorder.resolve() if options.recorder else None
    return desktop.run_test(NAME, lambda session, checks: run(session, checks, options))


if __name__ == "__main__":
    sys.exit(main())
