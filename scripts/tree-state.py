#!/usr/bin/python3
"""Prints the state of the repository outside build/, so that two records differ whenever
anything in it changed: each path that git reports as changed, new or ignored; HEAD, every
branch, tag and other ref; the repository's own git config; the index, each entry with its
mode, object, stage and flags (assume-unchanged, skip-worktree, intent-to-add); and every
folder with its mode and every file with its mode, size, contents (SHA-256) and the time it
was last written. scripts/test prints it before and after its stages: any difference is
something the run changed outside build/.

Usage: tree-state.py [WORK_TREE]
"""

import hashlib
import os
import stat
import subprocess
import sys
from pathlib import Path

# The index's own stat data changes whenever git refreshes it (git status does); its entries'
# flags are the rest of the line that carries the size.
INDEX_STAT = ("ctime:", "mtime:", "dev:", "uid:")


def git(tree, *arguments, check=True):
    return subprocess.run(["git", *arguments], cwd=tree, capture_output=True, check=check,
                          timeout=300).stdout


def status(tree):
    """What git reports as changed, new or ignored (each file of an ignored folder on its own)."""
    entries = git(tree, "status", "--porcelain=v1", "-z", "--ignored=traditional",
                  "--untracked-files=all", "--", ".", ":(exclude)build").split(b"\0")
    lines = []
    index = 0
    while index < len(entries) and entries[index]:
        entry = entries[index]
        code, path = entry[:2].decode(), os.fsdecode(entry[3:])
        shown = path
        # A renamed or copied file's old path follows as an entry of its own.
        if code[0] in "RC":
            index += 1
            shown = f"{os.fsdecode(entries[index])} -> {path}"
        try:
            found = os.lstat(tree / path)
            lines.append(f"{code} {shown} ({found.st_size} bytes, written {found.st_mtime_ns} ns)")
        except FileNotFoundError:
            lines.append(f"{code} {shown} (gone)")
        index += 1
    return lines


def repository(tree):
    """HEAD, the refs, the local config and the index's entries."""
    # A branch yet without a commit has no object.
    head = (git(tree, "symbolic-ref", "-q", "HEAD", check=False).decode().strip() or "detached",
            git(tree, "rev-parse", "-q", "--verify", "HEAD", check=False).decode().strip() or "none")
    lines = [f"HEAD {' '.join(head)}"]
    lines += [f"ref {line}" for line in
              git(tree, "for-each-ref", "--format=%(objectname) %(refname)").decode().splitlines()]
    config = git(tree, "config", "--local", "--list", "--null").decode(errors="replace")
    lines += ["config {}={!r}".format(*(entry.split("\n", 1) + [""])[:2])
              for entry in config.split("\0") if entry]
    entry = None
    for line in git(tree, "ls-files", "--stage", "-v", "--debug").decode(errors="replace").splitlines():
        field = line.strip()
        if not line.startswith(" "):
            entry = line
        elif field.startswith("size:"):
            lines.append(f"index {entry} ({field.split(None, 2)[-1]})")
        elif not field.startswith(INDEX_STAT):
            lines.append(f"index {entry} {field}")
    return lines


def digest(path, found):
    if stat.S_ISLNK(found.st_mode):
        return "-> " + os.readlink(path)
    try:
        with open(path, "rb") as file:
            return "sha256 " + hashlib.file_digest(file, "sha256").hexdigest()
    except OSError as error:
        return f"unreadable: {error.strerror}"


def files(tree):
    """Every folder with its mode, and every file with its mode, size, contents and mtime."""
    lines = []
    for folder, folders, names in os.walk(tree):
        here = Path(folder)
        if here == tree:
            folders[:] = [name for name in folders if name not in (".git", "build")]
        folders.sort()
        relative = here.relative_to(tree).as_posix()
        lines.append(f"folder {stat.S_IMODE(os.lstat(here).st_mode):04o} {relative}/")
        for name in sorted(names + [name for name in folders if (here / name).is_symlink()]):
            path = here / name
            found = os.lstat(path)
            lines.append(f"file {found.st_mode:06o} {found.st_size} bytes, written "
                         f"{found.st_mtime_ns} ns, {digest(path, found)} "
                         f"{path.relative_to(tree).as_posix()}")
    return lines


def main():
    tree = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    tree = tree.absolute()
    lines = status(tree) + repository(tree) + files(tree)
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
