#!/usr/bin/python3
"""Checks tests/harness/deb.py's listing of a package's members (deb.py members, which
check-lib.sh's deb_members hands on), against packages built here, byte by byte as dpkg's
deb(5) lays them out, so that their members carry owners and groups that no user needs to
have: each member's line must show its mode, its owner and its group as typed in MEMBERS,
and as dpkg-deb -c itself shows them.

Usage: check-deb-reading.py
"""

import io
import re
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

HARNESS = Path(__file__).resolve().parent.parent / "harness"
sys.dont_write_bytecode = True  # no byte-code cache of checks.py in the source tree
sys.path.insert(0, str(HARNESS))
from checks import run  # noqa: E402

# A member: its name, type, mode, owner's name and id, group's name and id; and the line
# deb.py must print of it. A name left empty is a member that carries its id alone.
MEMBERS = [
    ("./usr/", tarfile.DIRTYPE, 0o755, "root", 0, "root", 0, "drwxr-xr-x root/root ./usr/"),
    ("./usr/bin/quorvane", tarfile.REGTYPE, 0o755, "root", 0, "games", 60,
     "-rwxr-xr-x root/games ./usr/bin/quorvane"),
    ("./usr/share/owned", tarfile.REGTYPE, 0o644, "man", 6, "root", 0,
     "-rw-r--r-- man/root ./usr/share/owned"),
    ("./usr/share/both", tarfile.REGTYPE, 0o640, "daemon", 1, "adm", 4,
     "-rw-r----- daemon/adm ./usr/share/both"),
    ("./usr/share/numbers", tarfile.REGTYPE, 0o600, "", 0, "", 50,
     "-rw------- 0/50 ./usr/share/numbers"),
    ("./usr/share/setgid", tarfile.REGTYPE, 0o2755, "root", 0, "staff", 50,
     "-rwxr-sr-x root/staff ./usr/share/setgid"),
    ("./usr/share/link", tarfile.SYMTYPE, 0o777, "root", 0, "utmp", 43,
     "lrwxrwxrwx root/utmp ./usr/share/link"),
]
CONTROL = b"""Package: reading
Version: 1.0
Architecture: all
Maintainer: Check <check@localhost>
Description: a package of members with owners and groups of their own
"""


def tar_gz(entries):
    """A gzip'd tar of (TarInfo, bytes or None)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        for info, data in entries:
            tar.addfile(info, io.BytesIO(data) if data is not None else None)
    return buffer.getvalue()


def member(name, kind, mode, uname, uid, gname, gid):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.uname, info.uid, info.gname, info.gid = (
        kind, mode, uname, uid, gname, gid)
    info.mtime = 946684800
    if kind == tarfile.SYMTYPE:
        info.linkname = "owned"
    data = b"a file\n" if kind == tarfile.REGTYPE else None
    info.size = len(data) if data else 0
    return info, data


def ar(members):
    """An ar archive of (name, bytes), as deb(5) lays a package out."""
    out = bytearray(b"!<arch>\n")
    for name, data in members:
        out += f"{name:<16}{0:<12}{0:<6}{0:<6}{0o100644:<8o}{len(data):<10}`\n".encode()
        out += data + (b"\n" if len(data) % 2 else b"")
    return bytes(out)


def check_members(checks):
    with tempfile.TemporaryDirectory() as scratch:
        deb = Path(scratch, "reading.deb")
        control = tarfile.TarInfo("./control")
        control.size, control.mode, control.mtime = len(CONTROL), 0o644, 946684800
        deb.write_bytes(ar([("debian-binary", b"2.0\n"),
                            ("control.tar.gz", tar_gz([(control, CONTROL)])),
                            ("data.tar.gz", tar_gz([member(*row[:7]) for row in MEMBERS]))]))
        done = subprocess.run([sys.executable, str(HARNESS / "deb.py"), "members", str(deb)],
                              capture_output=True, text=True)
        if not checks.check(done.returncode == 0, f"deb.py members: ended with "
                            f"{done.returncode}: {done.stderr}"):
            return None
        listed = done.stdout.splitlines()
        checks.equal("deb.py's members", listed, [row[7] for row in MEMBERS])
        # dpkg-deb -c: mode, owner/group, size, date, time, name[ -> target].
        shown = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True)
        dpkg = [" ".join(re.split(r"\s+", line, maxsplit=5)[i] for i in (0, 1, 5)).split(" -> ")[0]
                for line in shown.stdout.splitlines()]
        checks.equal(f"dpkg-deb -c's members ({shown.stderr.strip()})", dpkg,
                     [row[7] for row in MEMBERS])
    return f"{len(MEMBERS)} members listed with the owner and the group each carries"


if __name__ == "__main__":
    sys.exit(run("check-deb-reading.py", check_members))
