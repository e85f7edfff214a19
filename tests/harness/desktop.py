#!/usr/bin/python3
"""The display, the environment and Wine for every test that starts a program as a user does.

A Session owns what such a test starts and makes: an X server of its own (Xvfb), scratch
folders, the programs it starts (all in one process group) and the Wine prefixes it serves.
Its close() ends and removes all of that, each step on its own; so does a guardian process
outside the test's process tree when the test itself is killed (CTest ends a test past its
time limit with SIGKILL, which no handler sees). SIGTERM, SIGINT and SIGHUP end the test
through the same close().

Display reads and drives the X server's windows as a user sees them, with xdotool, xprop,
xwininfo and xwd. Checks (checks.py) collects the failures of one test.

Run as a script, it makes or refreshes a Wine prefix and the pristine copy of it that the tests
with a prefix of their own copy (wine-prefix PREFIX), or runs one
command on an X server of its own in an environment that has only what it names
(run [--wine PREFIX] [--locale L] [--tz TZ] [--set NAME=VALUE]... -- COMMAND...).
"""

import argparse
import array
import contextlib
import ctypes
import fcntl
import hashlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache beside the harness in the source tree
from checks import Checks, Failure, run  # noqa: E402  (Checks, Failure re-exported to the tests)
from expected import CAPTION  # noqa: E402,F401  (re-exported to the tests)

HERE = Path(__file__).resolve().parent
MAKE_WINE_PREFIX = HERE.parent / "windows" / "make-wine-prefix.sh"
STAMP = ".quorvane-stamp"

# Variables of the test's own environment that a started program keeps: the search path, and
# the sanitizers' settings that CTest gives the test.
KEPT = ("PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


class Interrupted(BaseException):
    """A signal that ends the test: not an Exception, so no check's handler swallows it."""


def say(name, message):
    print(f"{name}: {message}", flush=True)


def tree(folder):
    """What folder holds, every file and folder below it, as sorted relative paths."""
    return sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))


def wait_for(condition, deadline, what, poll=0.1):
    """The first true value of condition(), polled until the deadline (time.monotonic())."""
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(poll)


class Display:
    """The X server's windows as the test reads them, with xdotool, xprop and xwininfo; a
    failing keystroke fails the test."""

    def __init__(self, env):
        # The tools speak to the X server alone: the program's locale is no concern of theirs,
        # and one that the C library lacks would only make them warn.
        self.env = {k: v for k, v in env.items() if not k.startswith(("LC_", "LANG"))}
        self.env["LC_ALL"] = "C.UTF-8"

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=30)

    def key(self, *keys):
        done = self.run("xdotool", "key", "--delay", "150", *keys)
        if done.returncode != 0:
            raise Failure(f"xdotool key {' '.join(keys)} failed: {done.stderr.strip()}")

    def search(self, *criteria):
        done = self.run("xdotool", "search", "--onlyvisible", *criteria)
        return done.stdout.split() if done.returncode == 0 else []

    def visible(self):
        return set(self.search("--name", ".*")) | set(self.search("--class", ".*"))

    def focus(self, window):
        self.run("xdotool", "windowfocus", window)
        done = self.run("xdotool", "getwindowfocus")
        return done.returncode == 0 and done.stdout.split() == [window]

    def property(self, window, name, form=""):
        """The property's value as xprop prints it, or None when the window has none."""
        command = ["xprop", "-id", window, "-notype", name]
        if form:
            command[4:4] = [form]
        done = self.run(*command)
        if done.returncode != 0:
            return None
        # "NAME = value", or "NAME: window id # 0x..." for a window, "NAME:  not found."
        match = re.match(rf"{re.escape(name)}(?: = |: )(.*)", done.stdout.strip(), re.S)
        if not match or match[1].strip() in ("not found.", "no such atom on any window."):
            return None
        return match[1]

    def text_property(self, window, name):
        """A text property, decoded as xprop quotes it (with \\ before " and \\)."""
        value = self.property(window, name)
        if value is None or not (value.startswith('"') and value.endswith('"')):
            return value
        return re.sub(r'\\(.)', r'\1', value[1:-1])

    def geometry(self, window):
        done = self.run("xwininfo", "-id", window)
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s+(.*)$", done.stdout, re.M))
        if done.returncode != 0 or "Width" not in fields:
            raise Failure(f"xwininfo could not read window {window}: {done.stderr.strip()}")
        return fields

    def pixels(self, window):
        """The window's pixels as (width, height, rows of (r, g, b)), captured with xwd."""
        done = subprocess.run(f"xwd -silent -id {window} | xwdtopnm 2>/dev/null", shell=True,
                              env=self.env, capture_output=True, timeout=30)
        data = done.stdout
        fields = re.match(rb"P6\s+(?:#.*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
        if done.returncode != 0 or not fields or fields[3] != b"255":
            raise Failure(f"window {window} could not be captured")
        width, height = int(fields[1]), int(fields[2])
        raster = data[fields.end():]
        rows = [[tuple(raster[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
                for y in range(height)]
        return width, height, rows

    @contextlib.contextmanager
    def x11(self):
        """libX11, with the prototypes of the calls used here, and a connection to the
        display, closed on leaving."""
        x11 = ctypes.CDLL("libX11.so.6")
        c = ctypes
        for name, result, arguments in (
                ("XOpenDisplay", c.c_void_p, [c.c_char_p]),
                ("XCloseDisplay", c.c_int, [c.c_void_p]),
                ("XInternAtom", c.c_ulong, [c.c_void_p, c.c_char_p, c.c_int]),
                ("XSendEvent", c.c_int, [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]),
                ("XFlush", c.c_int, [c.c_void_p]),
                ("XSync", c.c_int, [c.c_void_p, c.c_int]),
                ("XSetSelectionOwner", c.c_int, [c.c_void_p, c.c_ulong, c.c_ulong, c.c_ulong]),
                ("XGetSelectionOwner", c.c_ulong, [c.c_void_p, c.c_ulong])):
            function = getattr(x11, name)
            function.restype, function.argtypes = result, arguments
        connection = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not connection:
            raise Failure(f"cannot open the display {self.env['DISPLAY']}")
        try:
            yield x11, connection
        finally:
            x11.XCloseDisplay(connection)

    def close(self, window):
        """Asks the window to close, as a window manager's close button does: the
        WM_DELETE_WINDOW message of the ICCCM."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

        with self.x11() as (x11, connection):
            message = ClientMessage(type=33, window=int(window), format=32)
            message.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
            message.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            if not x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(message)):
                raise Failure(f"the close request to window {window} was not sent")
            x11.XFlush(connection)

    def click(self, window, x, y):
        """A click of the first button at x, y of the window, as a user's mouse makes it."""
        done = self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
        if done.returncode != 0:
            raise Failure(f"xdotool could not click at {x}, {y} of window {window}: "
                          f"{done.stderr.strip()}")

    def clipboard(self):
        """The text of the CLIPBOARD selection (UTF-8), or None while no one offers one."""
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                              env=self.env, capture_output=True, timeout=30)
        return done.stdout.decode("utf-8", errors="replace") if done.returncode == 0 else None

    def clear_clipboard(self):
        """Leaves the CLIPBOARD selection without an owner, so that what a program copies
        next is all it can offer, and nothing an earlier program copied."""
        with self.x11() as (x11, connection):
            selection = x11.XInternAtom(connection, b"CLIPBOARD", 0)
            x11.XSetSelectionOwner(connection, selection, 0, 0)  # None, CurrentTime
            x11.XSync(connection, 0)
            owner = x11.XGetSelectionOwner(connection, selection)
        if owner:
            raise Failure(f"the clipboard is still owned by window {owner:#x}")


def wait_to_see(read, good, deadline, poll=0.1):
    """The first value of read() that good() accepts, polled until the deadline
    (time.monotonic()); at the deadline, the last value read, for the caller to report."""
    while True:
        value = read()
        if good(value) or time.monotonic() > deadline:
            return value
        time.sleep(poll)


def _guard(pipe):
    """In a process of its own outside the test's tree: reads what the test owns from pipe
    and, when the pipe closes without the test's "done", cleans it all up."""
    owned = {"groups": [], "folders": [], "wine": []}
    with os.fdopen(pipe) as updates:
        for line in updates:
            item = json.loads(line)
            if item.get("done"):
                return
            for key, value in item.items():
                owned[key].append(value)
    _clean_up(owned, log=None)


def _clean_up(owned, log):
    """Ends the process groups and Wine servers and removes the folders in owned. Every step
    runs whatever the others did; log(message) hears of each step that failed."""

    def step(what, action):
        try:
            action()
        except (OSError, subprocess.SubprocessError) as error:
            if log:
                log(f"cleanup: {what}: {error}")

    for group in owned["groups"]:
        step(f"ending process group {group}", lambda: _end_group(group))
    for env in owned["wine"]:
        step(f"ending the wineserver of {env['WINEPREFIX']}", lambda: end_wineserver(env))
    for folder in owned["folders"]:
        step(f"removing {folder}", lambda: _remove(folder))


def _end_group(group):
    try:
        os.killpg(group, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    os.killpg(group, signal.SIGKILL)


# Linux's inode flags (<linux/fs.h>), which chattr sets: an immutable folder (the Windows
# tests' read-only folder, as root) cannot be changed, not even by root.
FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10


def _make_mutable(path):
    """Clears path's immutable flag where it is set; a file system without flags has none."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOFOLLOW)
    except OSError:
        return
    try:
        flags = array.array("i", [0])  # the kernel reads and writes an int
        fcntl.ioctl(descriptor, FS_IOC_GETFLAGS, flags, True)
        if flags[0] & FS_IMMUTABLE_FL:
            flags[0] &= ~FS_IMMUTABLE_FL
            fcntl.ioctl(descriptor, FS_IOC_SETFLAGS, flags)
    except OSError:
        pass
    finally:
        os.close(descriptor)


def _remove(folder):
    if os.path.isdir(folder):
        # A folder a test made read-only for the program (immutable, for root) is writable
        # for its owner again.
        if os.geteuid() == 0:
            _make_mutable(folder)
        for root, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(root, name)
                if os.path.islink(path):  # a link's target is not the folder's to change
                    continue
                if os.geteuid() == 0:
                    _make_mutable(path)
                if name in dirs:
                    os.chmod(path, 0o700)
        shutil.rmtree(folder)


def end_wineserver(env, timeout=30):
    """Ends the prefix's wineserver and every Wine process of it, within timeout seconds."""
    subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout)
    subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout)


def wine_registry(session, env, key, timeout=60):
    r"""Every key at and below key (as reg.exe names it, such as HKCU\Software\Quorvane) with
    its values, as {key: {name: value}}, the key's default value named ""; {} when key does
    not exist. A REG_SZ's value is a str, a REG_EXPAND_SZ's too, a REG_MULTI_SZ's a list of
    them, a REG_DWORD's an int, any other's (its type, its bytes).

    Read with `reg export` into a file, which reg writes in UTF-16: `reg query` writes to a
    pipe in the OEM code page (437 or 850, as the locale says), where "ö" is 0x94 and a letter
    the code page lacks is "?", lost. reg runs under C.UTF-8: its messages are English then
    (under de_DE they are German), and a key that does not exist is told by one; and Wine
    names files in the Unix locale's character set, which for a locale the C library lacks
    cannot spell the "ö" of a path."""
    folder = Path(tempfile.mkdtemp(prefix="reg-export.", dir=session.scratch))
    export, said = folder / "export.reg", folder / "output"
    env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8", LC_TIME="C.UTF-8", LANGUAGE="")
    # Output to a file, not a pipe, which the Wine services reg may start would hold open.
    with open(said, "wb") as sink:
        child = session.popen(
            ["wine", "reg", "export", key, "Z:" + str(export).replace("/", "\\"), "/y"],
            env=env, stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT)
    try:
        code = child.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        session.kill(child, f"wine reg export {key}, past its {timeout} s")
        child.wait()
        raise Failure(f"wine reg export {key} did not end within {timeout} s") from None
    # Its messages are ASCII in every code page.
    message = said.read_bytes().decode("ascii", errors="backslashreplace").strip()
    if code == 1 and not export.exists() and "unable to find the specified registry key" in \
            message.lower():
        return {}
    if code != 0 or not export.is_file():
        raise Failure(f"wine reg export {key} ended with {code}: {message!r}")
    return parse_reg_export(export.read_bytes())


def _reg_string(text, at):
    """The quoted string of a .reg file starting at text[at] ('"'), unescaped as reg export
    escapes it, and the place after its closing quote."""
    escapes = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "0": "\0"}
    out, at = [], at + 1
    while text[at] != '"':
        if text[at] == "\\":
            at += 1
            out.append(escapes.get(text[at], "\\" + text[at]))
        else:
            out.append(text[at])
        at += 1
    return "".join(out), at + 1


def parse_reg_export(data):
    """The keys and values of what `reg export` wrote (UTF-16 with its byte order mark), as
    wine_registry() returns them."""
    if not data.startswith(b"\xff\xfe"):
        raise Failure(f"reg export wrote no UTF-16 file: {data[:40]!r}")
    text = data.decode("utf-16")
    # A long hex value goes on in the next line, after a backslash and two blanks.
    text = re.sub(r"\\\r\n  ", "", text)
    lines = text.split("\r\n")
    if lines[0] != "Windows Registry Editor Version 5.00":
        raise Failure(f"reg export wrote {lines[0]!r}, not a registry file")
    keys, values = {}, None
    for line in lines[1:]:
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            values = keys.setdefault(line[1:-1], {})
            continue
        if values is None or not line.startswith(('"', "@=")):
            raise Failure(f"reg export wrote the line {line!r}")
        name, at = ("", 1) if line.startswith("@") else _reg_string(line, 0)
        data = line[at + 1:]
        if line[at] != "=":
            raise Failure(f"reg export wrote the line {line!r}")
        if data.startswith('"'):
            values[name] = _reg_string(data, 0)[0]
        elif data.startswith("dword:"):
            values[name] = int(data[6:], 16)
        else:
            match = re.fullmatch(r"hex(?:\(([0-9a-f]+)\))?:([0-9a-f,]*)", data)
            if not match:
                raise Failure(f"reg export wrote the value {data!r}")
            kind = int(match[1] or "3", 16)
            raw = bytes(int(byte, 16) for byte in match[2].split(",") if byte)
            if kind == 2:
                values[name] = raw.decode("utf-16-le").rstrip("\0")
            elif kind == 7:
                values[name] = raw.decode("utf-16-le").rstrip("\0").split("\0")
            else:
                values[name] = (kind, raw)
    return keys


def ending(code, sent):
    """How a process ended, from Popen's returncode, for a failure's message: its exit code,
    or the signal that killed it, and which of sent, the signals the harness sent meanwhile
    (Session.sent()), could have been it, or that the harness sent none."""
    if code is None:
        return "still running"
    if code >= 0:
        return f"exit code {code}"
    try:
        name = signal.Signals(-code).name
    except ValueError:
        name = f"signal {-code}"
    if sent:
        return f"killed by {name}; the harness sent meanwhile: {'; '.join(sent)}"
    return f"killed by {name}, which the harness did not send"


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True,
                          timeout=60).stdout.strip()


def prefix_key():
    """What a prefix is made from: the script that makes it and the Wine that runs it."""
    digest = hashlib.sha256(MAKE_WINE_PREFIX.read_bytes())
    digest.update(b"\0" + wine_version().encode())
    return digest.hexdigest()


def ensure_wine_prefix(prefix, timeout=300):
    """Makes prefix, or makes it again when its stamp is not that of what makes it now."""
    prefix = Path(prefix)
    key = prefix_key()
    stamp = prefix / STAMP
    if stamp.is_file() and stamp.read_text().strip() == key:
        return False
    if prefix.exists():
        end_wineserver({**_base_environment(), "WINEPREFIX": str(prefix)})
        shutil.rmtree(prefix)
    subprocess.run([str(MAKE_WINE_PREFIX), str(prefix)], check=True, timeout=timeout,
                   env=_base_environment())
    end_wineserver({**_base_environment(), "WINEPREFIX": str(prefix)})
    stamp.write_text(key + "\n")
    return True


def pristine_prefix(prefix):
    """Where the copy of prefix lies that keep_pristine makes and no program runs in."""
    prefix = Path(prefix).resolve()
    return prefix.with_name(prefix.name + "-pristine")


def copy_prefix(source, destination):
    """Copies the Wine prefix source, which no server may be running in. Links that lead into
    source (its user folders) lead into the copy; the others (its drives) are kept."""
    source = Path(source).resolve()
    shutil.copytree(source, destination, symlinks=True)
    for folder, dirs, files in os.walk(destination):
        for name in dirs + files:
            path = Path(folder, name)
            if not path.is_symlink():
                continue
            target = Path(os.readlink(path))
            if target.is_absolute() and target.is_relative_to(source):
                path.unlink()
                path.symlink_to(Path(destination) / target.relative_to(source))


def keep_pristine(prefix):
    """Copies prefix afresh to pristine_prefix(prefix), with its server ended: run before any
    test uses prefix, it is a copy no program has run in since prefix was made or last used,
    and one that no Wine server writes while a test copies it."""
    end_wineserver({**_base_environment(), "WINEPREFIX": str(prefix)})
    pristine = pristine_prefix(prefix)
    if pristine.exists():
        shutil.rmtree(pristine)
    copy_prefix(prefix, pristine)


def _base_environment():
    return {k: os.environ[k] for k in KEPT if k in os.environ}


class Session:
    """What one test starts and makes, ended and removed by close() in every case."""

    def __init__(self, name):
        self.name = name
        self.scratch = Path(tempfile.mkdtemp(prefix=f"{name}."))
        self._owned = {"groups": [], "folders": [], "wine": []}
        self._children = []
        self._runtimes = 0
        self._group = None
        self._closed = False
        # (time.monotonic(), what) of every signal the harness sends, so that an ending by a
        # signal can say whether the harness sent it (ending()).
        self._signals = []
        read, write = os.pipe()
        # The guardian is a grandchild whose parent has ended: CTest's kill of the test's
        # process tree does not reach it, and the end of the test closes its pipe.
        first = os.fork()
        if first == 0:
            try:
                os.close(write)
                os.setsid()
                if os.fork() == 0:
                    signal.signal(signal.SIGINT, signal.SIG_IGN)
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
                    null = os.open(os.devnull, os.O_RDWR)
                    for fd in (0, 1, 2):
                        os.dup2(null, fd)
                    _guard(read)
            finally:
                os._exit(0)
        os.close(read)
        os.waitpid(first, 0)
        self._guardian = os.fdopen(write, "w")
        self._own("folders", str(self.scratch))
        # Set before the first program starts, which thus finds these signals at their
        # defaults, whatever this process inherited; put back by close().
        self._handlers = {number: signal.signal(number, self._interrupted)
                          for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)}
        # Every program the session starts joins the group of this idle leader, so one
        # signal to the group ends them all, also those that outlive their parents.
        self._leader = subprocess.Popen(["sleep", "infinity"], process_group=0,
                                        stdin=subprocess.DEVNULL)
        self._group = self._leader.pid
        self._children.append(self._leader)
        self._own("groups", self._group)

    def _interrupted(self, number, _frame):
        raise Interrupted(f"ended by {signal.Signals(number).name}")

    def _own(self, kind, value):
        self._owned[kind].append(value)
        self._tell_guardian({kind: value})

    def _tell_guardian(self, item):
        try:
            self._guardian.write(json.dumps(item) + "\n")
            self._guardian.flush()
        except OSError as error:  # a guardian ended by someone else: close() still cleans up
            say(self.name, f"the guardian is gone: {error}")

    def kill(self, child, why):
        """Ends child (of popen) with SIGKILL, noted with why for ending()."""
        self._signals.append((time.monotonic(), f"SIGKILL to {child.args[0]} ({why})"))
        child.kill()

    def sent(self, since):
        """What the harness signalled since time.monotonic() was since, oldest first."""
        return [f"{what}, {at - since:.1f} s in" for at, what in self._signals if at >= since]

    def folder(self, name):
        folder = self.scratch / name
        folder.mkdir(parents=True, exist_ok=True)
        return folder

    def popen(self, command, **options):
        """A program of the session's process group."""
        child = subprocess.Popen(command, process_group=self._group, **options)
        self._children.append(child)
        return child

    def start_xvfb(self, timeout=30, screen="1280x1024x24"):
        """An X server of the session's own; its display's name once it accepts clients."""
        read, write = os.pipe()
        xvfb = self.popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", "-screen", "0",
             screen],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, cwd=self.scratch)
        os.close(write)
        number = b""
        deadline = time.monotonic() + timeout
        with os.fdopen(read, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([pipe], [], [], left)[0]:
                    raise Failure(f"Xvfb named no display within {timeout} s")
                chunk = pipe.read(16)
                if not chunk:
                    raise Failure(f"Xvfb ended with {xvfb.wait()} before it named a display")
                number += chunk
        if not number.strip().isdigit():
            raise Failure(f"Xvfb named the display {number!r}")
        return f":{number.strip().decode()}"

    def environment(self, *, home, display=None, locale="C.UTF-8", tz="UTC", wine_prefix=None,
                    extra=None):
        """An environment with nothing of the test's own but PATH and the sanitizers'
        settings: home as HOME, a runtime folder of mode 0700, no session bus, the locale and
        time zone given, no QT_* and no XAUTHORITY; the session's folder as TMPDIR, except
        under Wine (wine_prefix), which has WINEPREFIX and WINEDEBUG instead; Wine hands a
        program WINEQT_* as QT_*, and none is set."""
        self._runtimes += 1
        runtime = self.scratch / f"runtime-{self._runtimes}"
        runtime.mkdir(mode=0o700)
        os.chmod(runtime, 0o700)  # mkdir's mode is narrowed by the umask, never widened
        env = _base_environment()
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                   # A bus address that leads nowhere: nothing reaches the user's session.
                   DBUS_SESSION_BUS_ADDRESS=f"unix:path={runtime}/no-bus",
                   LANG=locale, LC_ALL=locale, LC_TIME=locale, LANGUAGE=locale.split(".")[0],
                   TZ=tz)
        if display:
            env["DISPLAY"] = display
        if wine_prefix:
            # No TMPDIR: Debian 13's Wine 10.0 aborts as it starts ("free(): invalid
            # pointer") whenever it is set, and a Windows program's temporary folder is its
            # prefix's own (TEMP) anyway.
            # Under Wine 10.0, Mesa, which Wine loads for its windows, keeps a shader cache in
            # the home (~/.cache/mesa_shader_cache_db) unless told not to: Wine's, not the
            # program's, and nothing a Windows user would find.
            env.update(WINEPREFIX=str(wine_prefix), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="winemenubuilder.exe=d", MESA_SHADER_CACHE_DISABLE="true")
        else:
            env["TMPDIR"] = str(self.scratch)
        env.update(extra or {})
        return env

    def sanitizers_for(self, env, user):
        """env, for a program run as the user (a uid) whom the source may be closed to (a clone
        in /root, or made under umask 077): the leak sanitizer's suppressions, which its runtime
        reads as that user, are a copy in the session the user can read. The sanitizers read a
        value in quotes (a path with a blank) or up to the next colon."""
        options = env.get("LSAN_OPTIONS", "")
        found = re.search(r"suppressions=(?:'([^']*)'|([^:']+))", options)
        if not found:
            return env
        copy = self.scratch / f"lsan-{user}.supp"
        shutil.copyfile(found[1] or found[2], copy)
        os.chmod(copy, 0o644)
        given = options[:found.start()] + f"suppressions='{copy}'" + options[found.end():]
        return {**env, "LSAN_OPTIONS": given}

    def wine_prefix_copy(self, prefix):
        """A copy of prefix of the session's own, removed by close(). Its server, registry and
        files are this test's alone, so tests under Wine can run side by side and none sees
        what another wrote. It is copied from the prefix's pristine copy, in which no program
        runs (keep_pristine), not from prefix, which other tests write meanwhile."""
        source = pristine_prefix(prefix)
        if not (source / STAMP).is_file():
            raise Failure(f"{source} is missing: `desktop.py wine-prefix {prefix}` makes it")
        copy = self.scratch / "wine-prefix"
        copy_prefix(source, copy)
        return copy

    def restart_wineserver(self, env, timeout=30):
        """The prefix's server, ended so that the next Wine program starts one with env's
        display; ended again by close()."""
        if env not in self._owned["wine"]:
            self._own("wine", env)
        # wineserver -k ends every process of the prefix with SIGKILL.
        self._signals.append((time.monotonic(), f"wineserver -k of {env['WINEPREFIX']}"))
        end_wineserver(env, timeout)

    def close(self):
        if self._closed:
            return
        self._closed = True
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        # The session's own children first, so that none is left a zombie of the group.
        for child in reversed(self._children):  # the group's leader last
            if child.poll() is None:
                child.terminate()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()
        _clean_up(self._owned, log=lambda message: say(self.name, message))
        self._tell_guardian({"done": True})
        try:
            self._guardian.close()
        except OSError:
            pass
        for number, handler in self._handlers.items():
            signal.signal(number, handler)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def run_test(name, body):
    """Runs body(session, checks) in a session and returns the exit code, as checks.run does:
    a signal that ends the body, or a program that outlives its time limit, is one more
    failure. What the body returns, if anything, is what held when nothing failed."""

    def in_session(checks):
        try:
            with Session(name) as session:
                return body(session, checks)
        except Interrupted as interrupted:
            raise Failure(str(interrupted)) from None
        except subprocess.TimeoutExpired as expired:
            raise Failure(f"{expired.cmd[0]} did not end within {expired.timeout} s") from None

    return run(name, in_session)


def _run_command(arguments):
    """The command's exit code, or 1 when the session around it failed."""
    result = {}

    def body(session, checks):
        display = session.start_xvfb()
        extra = dict(item.split("=", 1) for item in arguments.set)
        env = session.environment(home=session.folder("home"), display=display,
                                  locale=arguments.locale, tz=arguments.tz,
                                  wine_prefix=arguments.wine, extra=extra)
        if arguments.wine:
            session.restart_wineserver(env)
        result["status"] = session.popen(arguments.command, env=env).wait()

    code = run_test("desktop-run", body)
    return result["status"] if "status" in result and result["status"] else code


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    prefix = commands.add_parser("wine-prefix", help="make or refresh a Wine prefix")
    prefix.add_argument("prefix", type=Path)
    run = commands.add_parser("run", help="run a command on an X server of its own")
    run.add_argument("--wine", type=Path, metavar="PREFIX")
    run.add_argument("--locale", default="C.UTF-8")
    run.add_argument("--tz", default="UTC")
    run.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    run.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    if arguments.what == "wine-prefix":
        made = ensure_wine_prefix(arguments.prefix)
        keep_pristine(arguments.prefix)
        say("desktop.py", f"{arguments.prefix}: {'made' if made else 'up to date'}")
        return 0
    return _run_command(arguments)


if __name__ == "__main__":
    sys.exit(main())
