#!/usr/bin/python3
"""Checks tests/harness/footprint.py, by which keeps-no-settings.py judges what a program left
behind: Wine's registry files read key by key, against a file typed here in Wine's format
(a key line with its time, "#time=" notes, escaped quotes and backslashes, a default value,
a value continued over lines); the changes between two readings; the listing of files, which
must tell a file whose bytes changed at the same size; and the /tmp of a command's own, which
must take what the command writes there and keep the folders named reached.

Usage: check-footprint.py
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

HARNESS = Path(__file__).resolve().parent.parent / "harness"
sys.dont_write_bytecode = True  # no byte-code cache of footprint.py in the source tree
sys.path.insert(0, str(HARNESS))
import footprint  # noqa: E402
from checks import run  # noqa: E402

USER_REG = r'''WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Control Panel\\Desktop] 1702992011
#time=1da3168f7e2b5a4
"Wallpaper"="C:\\windows\\say \"hi\".bmp"
@="default"

[Software\\Empty] 1702992011
#time=1da3168f7e2b5a4

[Software\\Wine\\Long] 1702992012
#time=1da3168f7e2b5a5
"Data"=hex:01,02,03,\
  04,05
"Count"=dword:0000002a
'''


def registry_reading(checks, folder):
    path = folder / "user.reg"
    path.write_text(USER_REG)
    checks.equal("the keys and values read", footprint.registry(path), {
        r"Control Panel\\Desktop": {'"Wallpaper"': r'"C:\\windows\\say \"hi\".bmp"',
                                    "@": '"default"'},
        r"Software\\Empty": {},
        r"Software\\Wine\\Long": {'"Data"': "hex:01,02,03,04,05", '"Count"': "dword:0000002a"},
    })


def registry_changes(checks, folder):
    before, after = folder / "before.reg", folder / "after.reg"
    before.write_text(USER_REG)
    # Another time on every key, a value changed, one added, a key gone and one new, whose value
    # is new on its own: a key allowed to be new must not let settings in with it.
    after.write_text(USER_REG.replace("1702992011", "1702999999")
                     .replace("#time=1da3168f7e2b5a4", "#time=1da31700000000")
                     .replace("dword:0000002a", "dword:0000002b")
                     .replace('@="default"', '@="default"\n"Added"="1"')
                     .replace("[Software\\\\Empty] 1702999999\n#time=1da31700000000\n",
                              "[Software\\\\New] 1702999999\n\"Hidden\"=dword:00000001\n"))
    checks.equal("the changes", footprint.registry_changes(footprint.registry(before),
                                                           footprint.registry(after)), [
        ("new value", r"Control Panel\\Desktop", '"Added"', None, '"1"'),
        ("gone key", r"Software\\Empty", None, None, None),
        ("new key", r"Software\\New", None, None, None),
        ("new value", r"Software\\New", '"Hidden"', None, "dword:00000001"),
        ("changed value", r"Software\\Wine\\Long", '"Count"', "dword:0000002a",
         "dword:0000002b"),
    ])
    checks.equal("the changes of a reading against itself",
                 footprint.registry_changes(footprint.registry(before),
                                            footprint.registry(before)), [])


def listing_changes(checks, folder):
    tree = folder / "tree"
    (tree / "kept").mkdir(parents=True)
    (tree / "kept" / "same.txt").write_bytes(b"same")
    (tree / "changed.conf").write_bytes(b"lastVisited=a")
    before = footprint.listing({"home": tree})
    (tree / "changed.conf").write_bytes(b"lastVisited=b")  # the same size
    (tree / ".config").mkdir()
    (tree / "link").symlink_to("kept")
    changes = footprint.listing_changes(before, footprint.listing({"home": tree}))
    checks.equal("what changed", [(kind, path) for kind, path, _, _ in changes],
                 [("new", "home/.config"), ("changed", "home/changed.conf"),
                  ("new", "home/link")])
    allowed = [("folders", lambda change: change[3] == ("folder",))]
    checks.equal("what an allowance of new folders leaves",
                 [path for _, path, _, _ in footprint.unexplained(changes, allowed)],
                 ["home/changed.conf", "home/link"])


def private_tmp(checks, folder):
    own = folder / "own-tmp"
    own.mkdir()
    # A folder kept, and the command's program below /tmp in a folder of its own, with a blank
    # in its path, kept without being named.
    kept = folder / "kept"
    kept.mkdir()
    (kept / "kept-file").write_text("reached\n")
    program = folder / "the program" / "run"
    program.parent.mkdir()
    name = f"footprint-check-{os.getpid()}"
    program.write_text(f'#!/bin/sh\necho written > /tmp/{name} && cat "$1" && ls -a /tmp\n')
    program.chmod(0o755)
    done = subprocess.run([str(HARNESS / "footprint.py"), "private-tmp", str(own),
                           "--keep", str(kept), "--", str(program), str(kept / "kept-file")],
                          capture_output=True, text=True, timeout=60)
    checks.equal("the command's exit code", done.returncode, 0)
    checks.check(done.stdout.startswith("reached\n"),
                 f"the kept folder was not reached: {done.stdout!r} {done.stderr!r}")
    checks.equal("what the command wrote to its /tmp", (own / name).read_bytes()
                 if (own / name).exists() else None, b"written\n")
    checks.check(not Path("/tmp", name).exists(), f"/tmp/{name} was written in the real /tmp")


def main():
    def body(checks):
        # In /tmp, so that the /tmp of a command's own must keep a folder below it reached.
        with tempfile.TemporaryDirectory(prefix="check-footprint.", dir="/tmp") as scratch:
            for case in (registry_reading, registry_changes, listing_changes, private_tmp):
                folder = Path(scratch) / case.__name__
                folder.mkdir()
                case(checks, folder)
        return "the registry, the listings and a /tmp of a command's own read as designed"

    return run("check-footprint.py", body)


if __name__ == "__main__":
    sys.exit(main())
