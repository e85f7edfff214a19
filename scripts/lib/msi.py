"""Windows Installer packages, as scripts/release makes them and the checks read them.

Reading is msitools': a table's rows and the summary with msiinfo, the files with msiextract.
msiinfo export writes the streams of a table that holds them (Icon, Binary) into the folder
it runs in, as TABLE/NAME: every command runs in a scratch folder of its own, removed as it
ends, so none lands in the caller's folder (scripts/test runs the checks in the work tree).
msiinfo suminfo shows the summary's dates in local time, as C's asctime: the commands run in
UTC, so a date reads the same in every zone.

Writing is Debian's libmsi bindings (gir1.2-libmsi-1.0, python3-gi, through gi.repository's
Libmsi), which only the system's /usr/bin/python3 has: edit() needs it, and content_code()
runs this file there when the Python it runs in lacks them.

The installer's codes are name-based UUIDs (version 5) under Quorvane's own namespace:
code(name). Its package code is package_code() of the package's bytes with that code zeroed.

  msi.py content-code MSI   prints content_code(MSI)
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

NAMESPACE = uuid.UUID("3e30997d-959f-4f1a-a1a4-d14e5854174d")
ZERO_CODE = "{00000000-0000-0000-0000-000000000000}"
SYSTEM_PYTHON = "/usr/bin/python3"
# Windows counts FILETIME in 100 ns steps from 1601-01-01.
FILETIME_OF_UNIX_EPOCH = 11_644_473_600


class Error(Exception):
    """A package that a tool could not read or write."""


def code(name):
    """The installer's code drawn from name, in capitals and braces."""
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


def package_code(data):
    """The package code of a package whose bytes, with its own package code zeroed, are data."""
    return code("PackageCode " + hashlib.sha256(data).hexdigest())


def _run(*command):
    with tempfile.TemporaryDirectory(prefix="msi.") as scratch:
        done = subprocess.run(command, capture_output=True, cwd=scratch,
                              env={**os.environ, "TZ": "UTC", "LC_ALL": "C.UTF-8"})
    if done.returncode != 0:
        raise Error(f"{' '.join(map(str, command))}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode()


class Package:
    """A package's tables and summary as msiinfo reads them, each read once."""

    def __init__(self, path):
        self.path = Path(path).resolve()
        self.names = set(_run("msiinfo", "tables", self.path).split())
        self._tables = {}
        self._summary = None

    def table(self, name):
        """The rows of a table as dicts ([] for a table the package lacks); a null is "".
        msiinfo export gives the column names, their types, the key, then the rows."""
        if name not in self.names:
            return []
        if name not in self._tables:
            lines = _run("msiinfo", "export", self.path, name).split("\r\n")
            columns = lines[0].split("\t")
            self._tables[name] = [dict(zip(columns, line.split("\t")))
                                  for line in lines[3:] if line]
        return self._tables[name]

    def summary(self):
        """The summary information by msiinfo's names ("Revision number (UUID)", ...)."""
        if self._summary is None:
            text = _run("msiinfo", "suminfo", self.path)
            self._summary = dict(line.split(": ", 1) for line in text.splitlines()
                                 if ": " in line)
        return self._summary

    def properties(self):
        return {row["Property"]: row["Value"] for row in self.table("Property")}

    def package_code(self):
        return self.summary().get("Revision number (UUID)")


def files(path, into):
    """The files that the package at path carries, unpacked into the folder into."""
    into = Path(into)
    into.mkdir(parents=True, exist_ok=True)
    _run("msiextract", "-C", into, Path(path).resolve())
    return sorted(p for p in into.rglob("*") if p.is_file())


def libmsi():
    import gi

    gi.require_version("Libmsi", "1.0")
    from gi.repository import Libmsi

    return Libmsi


def sql(database, text):
    """Runs one statement on an open database; the rows of a SELECT."""
    query = libmsi().Query.new(database, text)
    query.execute(None)
    rows = []
    while text.startswith("SELECT") and (record := query.fetch()) is not None:
        rows.append(record)
    query.close()
    return rows


def edit(path, change=None, package_code=None, epoch=None):
    """Opens the package at path, lets change(database) act on it, sets its package code and,
    with epoch, the dates it was made and saved (seconds since 1970), and commits. With
    neither the summary is left as it is."""
    Libmsi = libmsi()
    database = Libmsi.Database.new(str(path), Libmsi.DbFlags.TRANSACT, None)
    if change is not None:
        change(database)
    if package_code is not None or epoch is not None:
        summary = Libmsi.SummaryInfo.new(database, 4)
        if epoch is not None:
            filetime = (int(epoch) + FILETIME_OF_UNIX_EPOCH) * 10_000_000
            summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
            summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
        if package_code is not None:
            summary.set_string(Libmsi.Property.UUID, package_code)
        summary.persist()
    database.commit()


def content_code(path):
    """The package code that the package's own bytes give, with its package code zeroed."""
    try:
        libmsi()
    except (ImportError, ValueError) as missing:  # no gi here, or no Libmsi for it
        if sys.executable == SYSTEM_PYTHON:
            raise Error(f"Debian's libmsi bindings: {missing}") from missing
        return _run(SYSTEM_PYTHON, Path(__file__).resolve(), "content-code",
                    Path(path).resolve()).strip()
    with tempfile.TemporaryDirectory(prefix="msi.") as work:
        zeroed = Path(work) / "zeroed.msi"
        shutil.copy(path, zeroed)
        edit(zeroed, package_code=ZERO_CODE)
        return package_code(zeroed.read_bytes())


if __name__ == "__main__":
    match sys.argv[1:]:
        case ["content-code", msi]:
            print(content_code(msi))
        case _:
            sys.exit(__doc__)
