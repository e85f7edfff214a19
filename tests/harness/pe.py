"""A Windows program's PE headers, as binutils for MinGW-w64 reads them, for every check of one.

Header(path) is x86_64-w64-mingw32-objdump's reading of the file header, the optional header,
the data directories, the sections and the imported DLLs (objdump -h -p, in UTC, since it
shows the time stamp in local time); symbols(path) the symbols that nm finds defined, none
in a stripped program. A file objdump cannot read is a Failure, and so is a reading that
finds nothing where every Windows program has something (no magic, subsystem, flags, time
stamp, data directories, sections or imported DLL): a check of what a listing lacks, such as
debugging sections, must never pass because the listing came out empty.
"""

import os
import re
import subprocess

from checks import Failure

OBJDUMP = "x86_64-w64-mingw32-objdump"
NM = "x86_64-w64-mingw32-nm"
# IMAGE_DLLCHARACTERISTICS_: HIGH_ENTROPY_VA, DYNAMIC_BASE (ASLR), NX_COMPAT (DEP).
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100
WINDOWS_GUI = 2  # IMAGE_SUBSYSTEM_WINDOWS_GUI


def _field(text, name):
    found = re.search(rf"^{name}\s+(\S.*)$", text, re.M)
    return found[1].strip() if found else None


class Header:
    def __init__(self, path):
        done = subprocess.run([OBJDUMP, "-h", "-p", str(path)], capture_output=True, text=True,
                              env={**os.environ, "TZ": "UTC"})
        if done.returncode != 0:
            raise Failure(f"{OBJDUMP} -h -p {path}: {done.stderr.strip()}")
        self.text = text = done.stdout
        # "Magic 020b (PE32+)", "Subsystem 00000002 (Windows GUI)": the number and its name.
        self.magic = _field(text, "Magic")
        self.pe32_plus = bool(self.magic) and re.fullmatch(r"020b\s+\(PE32\+\)", self.magic) is not None
        subsystem = re.fullmatch(r"([0-9a-fA-F]+)\s+\((.*)\)", _field(text, "Subsystem") or "")
        self.subsystem = (int(subsystem[1], 16), subsystem[2]) if subsystem else None
        flags = _field(text, "DllCharacteristics")
        self.dll_characteristics = int(flags, 16) if flags else None
        # The file header's flags, one named per line under "Characteristics 0x...".
        block = re.search(r"^Characteristics 0x[0-9a-f]+\n((?:\t.*\n)*)", text, re.M)
        self.characteristics = {line.strip() for line in block[1].splitlines()} if block else set()
        self.time_date = _field(text, "Time/Date")
        self.directories = {name.strip(): int(size, 16) for size, name in re.findall(
            r"^Entry [0-9a-f] [0-9a-f]+ ([0-9a-f]+) ([^\[\n]+)", text, re.M)}
        self.sections = re.findall(r"^\s*\d+\s+(\.?\S+)\s+[0-9a-f]{8}\s+[0-9a-f]{16}", text, re.M)
        self.imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
        empty = [name for name, value in (
            ("magic", self.magic), ("subsystem", self.subsystem),
            ("DllCharacteristics", self.dll_characteristics),
            ("characteristics", self.characteristics), ("time stamp", self.time_date),
            ("data directories", self.directories), ("sections", self.sections),
            ("imported DLLs", self.imports)) if value in (None, [], set(), {})]
        if empty:
            raise Failure(f"{OBJDUMP} -h -p {path}: no {', no '.join(empty)} read from its "
                          "listing, which every Windows program has")

    def relocations(self):
        """The size of the base relocation table: 0 when the program has none."""
        return self.directories.get("Base Relocation Directory", 0)


def symbols(path):
    """The names of the symbols defined in the program: none when it is stripped."""
    done = subprocess.run([NM, str(path)], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"{NM} {path}: {done.stderr.strip()}")
    return set(re.findall(r"^[0-9a-f]+ [A-Za-z] (\S+)$", done.stdout, re.M))
