"""The real program, started as a user starts it and driven through its window.

A Program is one start of the built program in a Session of tests/harness/desktop.py: on
Linux as it is, under Wine (wine=True) through `wine`, in the folder and environment given,
in the session's process group, ended by close() if it still runs; its error output goes to
the test's own, or to the file given as stderr. It finds its window by
the caption, gives it the focus, opens the File menu by its access key and chooses from it,
and ends the program by File, Exit, as a user does with the keyboard. Every wait is on a
condition within the start's deadline, and fails at once when the program has ended.

    program = Program(session, path, folder, env, timeout=120)
    try:
        window = program.main_window()
        ...
        program.file_exit(checks, "start 1")
    finally:
        program.close()
"""

import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no byte-code cache beside the harness in the source tree
import desktop  # noqa: E402
from desktop import CAPTION, Display, Failure, wait_for  # noqa: E402
from expected import MENU_EXIT, MENU_FILE, MENU_OPEN, access_key  # noqa: E402

# How far below the window's top edge the File menu's own window starts: just below the
# menu bar.
MENU_DROP = 60
# What else sends SIGKILL to a Wine program's process: its server, when the process is still
# there about half a second after its last thread ended (seen with strace: four probes with
# kill(pid, 0) at 17 to 236 ms, then SIGKILL at 490 ms), which load can make come before the
# process has exited by itself.
WINE_KILLS = ("; Wine's server sends SIGKILL to a process still there half a second after its "
              "last thread ended")


class Program:
    """One start of the program and its windows on the X server."""

    def __init__(self, session, program, folder, env, *, timeout, wine=False,
                 command_prefix=(), stderr=None):
        self.session = session
        self.timeout = timeout
        self.begun = time.monotonic()
        self.deadline = self.begun + timeout
        self.started = time.time()
        self.display = Display(env)
        self.window = None
        self.wine = wine
        command = ["wine", str(program)] if wine else [str(program)]
        self.process = session.popen([*command_prefix, *command], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=stderr)

    def running(self):
        return self.process.poll() is None

    def alive(self, what):
        """Fails when the program has ended, saying what was awaited."""
        if not self.running():
            raise Failure(f"the program ended with exit code {self.process.returncode} "
                          f"while waiting for {what}")

    def wait(self, condition, what, poll=0.1):
        """The first true value of condition(), within the deadline, while the program runs."""
        def alive_and():
            self.alive(what)
            return condition()

        return wait_for(alive_and, self.deadline, what, poll)

    def find(self, caption, what):
        """The shown window of that caption (the first one found)."""
        return self.wait(lambda: self.display.search("--name", f"^{re.escape(caption)}$"),
                         f'{what} captioned "{caption}"')[0]

    def main_window(self):
        self.window = self.find(CAPTION, "the window")
        return self.window

    def focus(self, window=None):
        """Gives window (the main window when None) the focus, as a click on it would."""
        target = window or self.window
        self.wait(lambda: self.display.focus(target), f"window {target} to have the focus",
                  poll=0.3)

    def dialogs(self):
        """The shown windows that the main window owns (WM_TRANSIENT_FOR)."""
        owned = []
        for window in self.display.visible():
            owner = self.display.property(window, "WM_TRANSIENT_FOR") or ""
            if owner.endswith(hex(int(self.window))):
                owned.append(window)
        return owned

    def closed(self, window, what):
        """Waits for window to be no longer shown; what names it."""
        self.wait(lambda: window not in self.display.visible(), f"{what} to close")

    def open_file_menu(self, what):
        """Alt+F on the focused window; the File menu's own window, seen shown just below
        the menu bar."""
        self.focus()
        bar_top = int(self.display.geometry(self.window)["Absolute upper-left Y"])
        before = self.display.visible()
        self.display.key(f"alt+{access_key(MENU_FILE)}")

        def menu():
            for new in self.display.visible() - before:
                place = self.display.geometry(new)
                if place.get("Map State") == "IsViewable" and \
                        bar_top < int(place["Absolute upper-left Y"]) <= bar_top + MENU_DROP:
                    return new
            return None

        return self.wait(menu, f"{what}: the File menu's own window below the menu bar")

    def file_menu(self, key, what):
        """The File menu opened by its access key, and its entry of access key key chosen.
        Returns the menu's window."""
        menu = self.open_file_menu(what)
        self.display.key(key)
        return menu

    def open_log_file(self, what):
        """File, Open Log File by its access keys; the chooser's X window, the one dialog of
        the main window."""
        self.alive(what)
        if self.dialogs():
            raise Failure(f"{what}: a dialog is already shown before File, Open Log File")
        self.file_menu(access_key(MENU_OPEN), what)
        dialog = self.wait(self.dialogs, f"{what}: the chooser, a dialog of the window")
        if len(dialog) != 1:
            raise Failure(f"{what}: the window owns {len(dialog)} dialogs: {dialog}")
        return dialog[0]

    def file_exit(self, checks, what):
        """The File menu, by its access key on a program seen running: seen open in a window
        of its own, seen to close again on Escape with the program still running, then File,
        Exit by its access keys, which must end the program with exit code 0."""
        if not self.running():
            raise Failure(f"{what}: before File, Exit the program has ended by itself, with "
                          f"exit code {self.process.returncode}")
        map_state = desktop.wait_to_see(
            lambda: self.display.geometry(self.window).get("Map State"),
            lambda state: state == "IsViewable", self.deadline)
        if map_state != "IsViewable":
            raise Failure(f"{what}: before File, Exit the window is {map_state}, not shown")
        opened = self.open_file_menu(what)
        self.display.key("Escape")
        wait_for(lambda: opened not in self.display.visible() or not self.running(),
                 self.deadline, f"{what}: the File menu to close on Escape")
        if not checks.check(self.running(), f"{what}: Escape in the File menu ended the "
                            f"program, with exit code {self.process.returncode}"):
            return
        chosen = time.monotonic()
        opened = self.file_menu(access_key(MENU_EXIT), what)
        if desktop.wait_to_see(self.running, lambda running: not running, self.deadline):
            raise Failure(f"{what}: File, Exit did not end the program within the start's "
                          f"{self.timeout:g} s; the File menu is "
                          f"{'still' if opened in self.display.visible() else 'no longer'} "
                          "shown")
        code = self.process.returncode
        seen = time.monotonic() - chosen
        checks.check(code == 0, f"{what}: the exit code after File, Exit: {code}, expected 0: "
                     f"{desktop.ending(code, self.session.sent(self.begun))}, seen {seen:.1f} s "
                     f"after File, Exit{WINE_KILLS if self.wine and code < 0 else ''}")

    def ended(self, what):
        """The exit code, once the program has ended by itself within the deadline."""
        wait_for(lambda: not self.running(), self.deadline, what)
        return self.process.returncode

    def close(self):
        if self.running():
            self.session.kill(self.process, "the start's close")
            self.process.wait()
