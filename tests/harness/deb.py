#!/usr/bin/python3
"""A Debian package as dpkg reads it, for every check of one: the one reader of the .deb.

Package(path) reads it with dpkg-deb: fields() its control file (dpkg-deb -f, parsed by
python3-debian's deb822), members() the files it installs, as dpkg-deb --fsys-tarfile hands
them over (each a tarfile.TarInfo: name, mode, owner, size, link), and unpack(folder) puts
them under folder as dpkg installs them (dpkg-deb -x). A package that is missing or that
dpkg-deb cannot read is a Failure. The bash checks reach it through check-lib.sh:

  deb.py unpack DEB FOLDER   the package's files under FOLDER
  deb.py field DEB NAME      the control field NAME, as dpkg-deb -f prints it ('' if none)
  deb.py members DEB         a line a member: its mode, owner/group and name, as dpkg-deb -c
                             shows them (a folder's name ends with /, a link's target is left
                             out)

and each ends with 1, saying why on its standard error, when dpkg-deb cannot read the package.
"""

import io
import stat
import subprocess
import sys
import tarfile
from pathlib import Path

from debian.deb822 import Deb822

sys.dont_write_bytecode = True  # no byte-code cache of checks.py in the source tree
from checks import Failure  # noqa: E402


class Package:
    """One .deb; each part is read once, when first asked for."""

    def __init__(self, path):
        self.path = Path(path)
        if not self.path.is_file():
            raise Failure(f"there is no {self.path}")
        self._fields = None
        self._members = None

    def _dpkg_deb(self, *arguments):
        done = subprocess.run(["dpkg-deb", *arguments, str(self.path)], capture_output=True)
        if done.returncode != 0:
            raise Failure(f"dpkg-deb {' '.join(arguments)} cannot read {self.path.name}: "
                          f"{done.stderr.decode(errors='replace').strip()}")
        return done.stdout

    def fields(self):
        """The control file's fields by name; a field of several lines keeps its lines, each
        continuation line led by its space, as dpkg-deb -f prints them."""
        if self._fields is None:
            self._fields = dict(Deb822(self._dpkg_deb("-f").decode()))
        return self._fields

    def field(self, name):
        return self.fields().get(name, "")

    def members(self):
        if self._members is None:
            with tarfile.open(fileobj=io.BytesIO(self._dpkg_deb("--fsys-tarfile"))) as tar:
                self._members = tar.getmembers()
        return self._members

    def unpack(self, folder):
        """The package's files under folder, which is made if need be."""
        Path(folder).mkdir(parents=True, exist_ok=True)
        done = subprocess.run(["dpkg-deb", "-x", str(self.path), str(folder)],
                              capture_output=True)
        if done.returncode != 0:
            raise Failure(f"dpkg-deb cannot unpack {self.path.name}: "
                          f"{done.stderr.decode(errors='replace').strip()}")
        return Path(folder)


def main(arguments):
    match arguments:
        case ["unpack", path, folder]:
            Package(path).unpack(folder)
        case ["field", path, name]:
            print(Package(path).field(name))
        case ["members", path]:
            for member in Package(path).members():
                name = member.name + ("/" if member.isdir() else "")
                print(f"{stat.filemode(member.mode | _type_bits(member))} "
                      f"{member.uname or member.uid}/{member.gname or member.gid} {name}")
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


def _type_bits(member):
    """The file type's bits of st_mode, which a tar header keeps apart from the mode."""
    return (0o040000 if member.isdir() else 0o120000 if member.issym()
            else 0o100000 if member.isfile() else 0)


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Failure as failure:
        sys.exit(f"deb.py: {failure}")
