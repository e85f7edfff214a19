#!/usr/bin/python3
"""Prints what the work tree holds outside build/ beyond its commit: each path that git
reports as changed, new or ignored (each file of an ignored folder on its own), with its size
and the time it was last written, or "gone". scripts/test prints it before and after its
stages: any difference is something the run wrote into the work tree outside build/.

Usage: tree-state.py [WORK_TREE]
"""

import os
import subprocess
import sys
from pathlib import Path


def main():
    tree = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    listing = subprocess.run(
        ["git", "status", "--porcelain=v1", "-z", "--ignored=traditional", "--untracked-files=all",
         "--", ".", ":(exclude)build"],
        cwd=tree, capture_output=True, check=True, timeout=300).stdout
    entries = listing.split(b"\0")
    lines = []
    index = 0
    while index < len(entries) and entries[index]:
        entry = entries[index]
        status, path = entry[:2].decode(), os.fsdecode(entry[3:])
        shown = path
        # A renamed or copied file's old path follows as an entry of its own.
        if status[0] in "RC":
            index += 1
            shown = f"{os.fsdecode(entries[index])} -> {path}"
        try:
            found = os.lstat(tree / path)
            lines.append(f"{status} {shown} ({found.st_size} bytes, written {found.st_mtime_ns} ns)")
        except FileNotFoundError:
            lines.append(f"{status} {shown} (gone)")
        index += 1
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
