"""The stand-ins for the desktop's opener, and the one reader of what they record.

On Linux the stand-in is an xdg-open first on the program's search path; under Wine it is the
test's recorder program, which the prefix opens .txt files with. Each call becomes a file of
its own, call-ID, in a records folder, written whole: a .part file renamed. The xdg-open
also lists the descriptors it was started with, each with what it leads to, in fds-ID, written
whole before its call: what the program lets its opener, and the viewer after it, inherit.
"""

import os
import shlex
import urllib.parse

# The prefix's association of .txt files with the recorder, under a ProgID of the tests' own.
PROG_ID = "Quorvane.TestLogFile"
PROG_KEY = rf"HKLM\Software\Classes\{PROG_ID}"
TXT_KEY = r"HKLM\Software\Classes\.txt"

XDG_OPEN = """#!/bin/sh
# Stands for xdg-open: writes the descriptors it was started with (this shell's own, read from
# /proc before it opens any of its own but the script and the listing), each number and
# target ended by NUL, then its arguments, each ended by NUL, each to a file of its own, which
# appears whole.
fds={records}/fds-$$.part
for fd in /proc/$$/fd/*; do
    printf '%s\\0%s\\0' "${{fd##*/}}" "$(readlink "$fd")"
done > "$fds" && mv "$fds" {records}/fds-$$
part={records}/call-$$.part
printf '%s\\0' "$@" > "$part" && mv "$part" {records}/call-$$
"""


def windows_path(path):
    """A Linux path as Wine's Z: drive names it."""
    return "Z:" + str(path).replace("/", "\\")


def install_xdg_open(folder, records):
    """Writes the xdg-open stand-in into folder, recording into records."""
    script = folder / "xdg-open"
    script.write_text(XDG_OPEN.format(records=shlex.quote(str(records))))
    script.chmod(0o755)


def decode_xdg_open(data):
    """The stand-in xdg-open's arguments; a file URL as the path it names."""
    if not data.endswith(b"\0"):
        return ("unended record", data)
    arguments = []
    for argument in data[:-1].split(b"\0"):
        text = argument.decode("utf-8", errors="surrogateescape")
        parts = urllib.parse.urlsplit(text)
        if parts.scheme == "file" and parts.netloc in ("", "localhost") and not parts.query \
                and not parts.fragment:
            text = urllib.parse.unquote(parts.path, errors="surrogateescape")
        arguments.append(text)
    return tuple(arguments)


def association_command(recorder, records):
    """The open command the prefix is given for .txt files: the recorder, its records' folder,
    and the file."""
    return f'"{windows_path(recorder)}" "{windows_path(records)}" "%1"'


def wine_decoder(command):
    """The reader of the recorder's records for command: each is the command line it was
    started with (UTF-16), which must be command with a file in place of %1."""
    start = command.replace('"%1"', "")

    def decode(data):
        line = data.decode("utf-16-le", errors="replace")
        if line.startswith(start + '"') and line.endswith('"'):
            return (line[len(start) + 1:-1],)
        return ("not the association's command line", line)

    return decode


class Records:
    """The stand-in's calls, one file for each, read through decode."""

    def __init__(self, folder, decode):
        self.folder = folder
        self.decode = decode
        self.seen = set()

    def new(self):
        """The calls written whole and not yet taken."""
        return sorted(p for p in self.folder.iterdir()
                      if p.name.startswith("call-") and not p.name.endswith(".part")
                      and p.name not in self.seen)

    def take(self):
        calls = self.new()
        self.seen.update(p.name for p in calls)
        self.taken = calls
        return [self.decode(p.read_bytes()) for p in calls]

    def descriptors(self):
        """For each call of the last take(), the descriptors the xdg-open stand-in listed as
        {number: target}; None for a call that listed none."""
        listed = []
        for call in getattr(self, "taken", []):
            path = call.with_name("fds-" + call.name[len("call-"):])
            if not path.is_file():
                listed.append(None)
                continue
            fields = path.read_bytes().split(b"\0")
            # Targets as the file system names them, in the encoding Python names paths in.
            texts = [os.fsdecode(field) for field in fields[:-1]]
            listed.append(dict(zip(texts[0::2], texts[1::2])) if fields[-1] == b"" and
                          len(texts) % 2 == 0 else None)
        return listed
