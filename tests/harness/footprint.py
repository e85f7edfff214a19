#!/usr/bin/python3
"""What a program leaves behind: the files under the folders it could write to, and under
Wine the prefix's registry, read before and after a session and compared.

A listing maps each path below its folder's label ("home/.config/x.conf") to what it is: a
folder, a link and its target, or a file with its size and SHA-256. A registry maps each key
of a Wine registry file (user.reg, system.reg) to its values, name by name, as the file
writes them; the times Wine notes beside each key are left out, as they change whenever a key
is written again with the same values. compare() names every path or key and value that is
new, gone or changed, but for those an allowance explains: (reason, test of a difference).

Run as a script, it starts a command with a /tmp of its own: FOLDER is mounted on /tmp in a
mount namespace of the command's (and, for a user other than root, a user namespace that
maps the user to itself), with the X server's sockets, the command's own program and the
folders given by --keep still reached by their paths. What the command writes to /tmp then
lands in FOLDER.

    footprint.py private-tmp FOLDER [--keep PATH]... -- COMMAND...
"""

import argparse
import ctypes
import errno
import hashlib
import os
import re
import shutil
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache beside the harness in the source tree

X_SOCKETS = "/tmp/.X11-unix"


def listing(folders, leave_out=()):
    """{label/relative path: what it is} for every folder, file and link below each of
    folders ({label: folder}); paths in leave_out (absolute) and what is below them are not
    read. A folder that does not exist lists nothing."""
    leave_out = {Path(p) for p in leave_out}
    found = {}
    for label, folder in folders.items():
        folder = Path(folder)
        for root, dirs, files in os.walk(folder):
            root = Path(root)
            dirs[:] = sorted(d for d in dirs if root / d not in leave_out)
            for name in dirs + sorted(files):
                path = root / name
                if path in leave_out:
                    continue
                key = f"{label}/{path.relative_to(folder)}"
                if path.is_symlink():
                    found[key] = ("link", os.readlink(path))
                elif path.is_dir():
                    found[key] = ("folder",)
                elif path.is_file():
                    data = path.read_bytes()
                    found[key] = ("file", len(data), hashlib.sha256(data).hexdigest())
                else:
                    found[key] = ("other",)
    return found


def describe(entry):
    if entry is None:
        return "nothing"
    if entry[0] == "file":
        return f"a file of {entry[1]} bytes, SHA-256 {entry[2][:16]}"
    if entry[0] == "link":
        return f"a link to {entry[1]}"
    return f"a {entry[0]}"


def registry(path):
    """{key: {value name: value as written}} of a Wine registry file; a value written over
    several lines (ended by a backslash) is joined. Key and value names are as the file
    writes them (backslashes doubled, "@" for a key's default value)."""
    keys, values, pending = {}, None, ""
    for line in Path(path).read_text(encoding="utf-8", errors="surrogateescape").splitlines():
        if pending:
            line = pending + line.lstrip()
            pending = ""
        if line.endswith("\\") and not line.startswith("["):
            pending = line[:-1]
            continue
        if line.startswith("["):
            match = re.match(r"\[(.*)\](?:\s+\d+)?$", line)
            if not match:
                raise ValueError(f"{path}: unreadable key line {line!r}")
            values = keys.setdefault(match[1], {})
        elif values is None or not line.strip() or line.startswith((";", "#")):
            continue
        else:
            match = re.match(r'(@|"(?:[^"\\]|\\.)*")=(.*)$', line)
            if not match:
                raise ValueError(f"{path}: unreadable value line {line!r}")
            values[match[1]] = match[2]
    if pending:
        raise ValueError(f"{path}: the last value is not ended")
    return keys


def registry_changes(before, after):
    """The differences of two registries, each as (kind, key, value name, before, after):
    kind "new key" and "gone key" (name None), "new value", "gone value", "changed value"."""
    changes = []
    for key in sorted(set(before) | set(after)):
        old, new = before.get(key), after.get(key)
        if old is None:
            changes.append(("new key", key, None, None, None))
        elif new is None:
            changes.append(("gone key", key, None, None, None))
        old, new = old or {}, new or {}
        for name in sorted(set(old) | set(new)):
            if name not in old:
                changes.append(("new value", key, name, None, new[name]))
            elif name not in new:
                changes.append(("gone value", key, name, old[name], None))
            elif old[name] != new[name]:
                changes.append(("changed value", key, name, old[name], new[name]))
    return changes


def listing_changes(before, after):
    """The differences of two listings, each as (kind, path, before, after): kind "new",
    "gone" or "changed"."""
    changes = []
    for path in sorted(set(before) | set(after)):
        old, new = before.get(path), after.get(path)
        if old == new:
            continue
        kind = "new" if old is None else "gone" if new is None else "changed"
        changes.append((kind, path, old, new))
    return changes


def unexplained(changes, allowances):
    """The changes that no allowance explains; allowances are (reason, test(change))."""
    return [change for change in changes
            if not any(allowed(change) for _, allowed in allowances)]


def explained(changes, allowances):
    """{reason: the changes it explains}, for the record of what was allowed."""
    return {reason: [c for c in changes if allowed(c)] for reason, allowed in allowances}


def say_listing_change(change):
    kind, path, old, new = change
    if kind == "changed":
        return f"{path} changed from {describe(old)} to {describe(new)}"
    return f"{path} is {kind}: {describe(new if kind == 'new' else old)}"


def say_registry_change(change):
    kind, key, name, old, new = change
    if name is None:
        return f"[{key}] is a {kind}"
    if kind == "changed value":
        return f"[{key}] {name} changed from {old} to {new}"
    return f"[{key}] {name} is a {kind}: {new if kind == 'new value' else old}"


# A /tmp of the command's own ----------------------------------------------------------------

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_BIND = 0x1000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                           ctypes.c_void_p]
    libc.unshare.argtypes = [ctypes.c_int]
    return libc


def _call(what, result):
    if result != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"{what}: {os.strerror(error)}")


def mount_points(folder, keep):
    """{path below /tmp that stays reached: the folder in folder it is mounted on}, made
    here, so that a listing made before the command starts holds them too."""
    reached = [Path(X_SOCKETS)] if Path(X_SOCKETS).is_dir() else []
    reached += [Path(p).resolve() for p in keep]
    points = {}
    for path in reached:
        if Path("/tmp") in path.parents:  # elsewhere reached as it is
            points[path] = Path(folder).resolve() / path.relative_to("/tmp")
            points[path].mkdir(parents=True, exist_ok=True)
    return points


def program_folder(command):
    """The folder of the program that command starts, found as execvp finds it."""
    found = shutil.which(str(command[0]))
    if found is None:
        raise OSError(errno.ENOENT, f"no program {command[0]!r}")
    return Path(found).absolute().parent


def private_tmp(folder, keep):
    """Mounts folder on /tmp for this process, keeping the X sockets and keep's folders."""
    points = mount_points(folder, keep)
    libc = _libc()
    uid, gid = os.getuid(), os.getgid()
    flags = CLONE_NEWNS if uid == 0 else CLONE_NEWNS | CLONE_NEWUSER
    _call("unshare", libc.unshare(flags))
    if uid != 0:
        Path("/proc/self/setgroups").write_text("deny")
        Path("/proc/self/uid_map").write_text(f"{uid} {uid} 1")
        Path("/proc/self/gid_map").write_text(f"{gid} {gid} 1")
    _call("making / private", libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None))
    for path, inside in points.items():
        _call(f"binding {path}", libc.mount(str(path).encode(), str(inside).encode(), None,
                                            MS_BIND | MS_REC, None))
    folder = Path(folder).resolve()
    _call(f"mounting {folder} on /tmp",
          libc.mount(str(folder).encode(), b"/tmp", None, MS_BIND | MS_REC, None))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="what", required=True)
    tmp = commands.add_parser("private-tmp", help="run a command with a /tmp of its own")
    tmp.add_argument("folder", type=Path)
    tmp.add_argument("--keep", action="append", default=[], metavar="PATH")
    tmp.add_argument("command", nargs="+")
    arguments = parser.parse_args()
    try:
        private_tmp(arguments.folder, [*arguments.keep, program_folder(arguments.command)])
    except OSError as error:
        print(f"footprint.py: no /tmp of the command's own: {error}", file=sys.stderr)
        return 1
    os.execvp(arguments.command[0], arguments.command)


if __name__ == "__main__":
    sys.exit(main())
