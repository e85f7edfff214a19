#!/usr/bin/python3
"""The Wine tests' one reader of the registry (tests/harness/desktop.py wine_registry) reads
back exactly what `wine reg add` wrote: letters beyond ASCII in names, values and keys, those
the console's OEM code page lacks too, quotes and backslashes, and each type's value, under
each locale of the Wine tests, from a session whose folders are below one named with a blank
and "ö"; a key that does not exist reads as {}.

Usage: check-registry-reading.py PREFIX (the Windows build's prefix, made by windows.wine_prefix)
"""

import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache beside the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
import desktop  # noqa: E402
from checks import Failure  # noqa: E402

NAME = "check-registry-reading.py"
KEY = r"HKCU\Software\Quorvane Registry Reading"
KEY_READ = r"HKEY_CURRENT_USER\Software\Quorvane Registry Reading"
# (the subkey, the value's name ("" for the default), reg add's type and data, the value read)
VALUES = [
    ("", "Name", "REG_SZ", "Schön", "Schön"),  # 0x94 in the OEM code pages 437 and 850
    ("", "", "REG_SZ", "Schriftstücke 日記", "Schriftstücke 日記"),  # 日記 in none of them
    ("", 'quote " and \\', "REG_SZ", 'C:\\a "b"\\', 'C:\\a "b"\\'),
    ("", "Empty", "REG_SZ", "", ""),
    ("", "Größe", "REG_DWORD", "4294967295", 0xFFFFFFFF),
    ("", "Path", "REG_EXPAND_SZ", "%HOME%\\Schön" + "x" * 80, "%HOME%\\Schön" + "x" * 80),
    ("", "List", "REG_MULTI_SZ", "eins\\0zwölf", ["eins", "zwölf"]),
    ("", "Bytes", "REG_BINARY", "0194ff00", (3, b"\x01\x94\xff\x00")),
    ("Unterschlüssel ö", "Ä", "REG_SZ", "ä", "ä"),
]
# The locales of the Wine tests: C.UTF-8, and those of windows.consultation's starts, which
# Wine gives the OEM code pages 437 and 850.
LOCALES = ["C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"]


def expected():
    keys = {}
    for subkey, name, _, _, value in VALUES:
        keys.setdefault(KEY_READ + (f"\\{subkey}" if subkey else ""), {})[name] = value
    return keys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    prefix = Path(sys.argv[1])
    # The session's folders, and so the file reg exports into, below a name with a blank and
    # a letter beyond ASCII.
    outer = Path(tempfile.mkdtemp(prefix="Neue Projekte Schön."))
    tempfile.tempdir = str(outer)

    def body(session, checks):
        copy = session.wine_prefix_copy(prefix)
        deadline = time.monotonic() + 240
        # Written under C.UTF-8: Wine reads its Unix arguments in the locale's character set.
        writer = session.environment(home=session.folder("home"), wine_prefix=copy)
        session.restart_wineserver(writer)
        for subkey, name, kind, data, _ in VALUES:
            command = ["wine", "reg", "add", KEY + (f"\\{subkey}" if subkey else "")]
            command += ["/ve"] if name == "" else ["/v", name]
            child = session.popen([*command, "/t", kind, "/d", data, "/f"], env=writer,
                                  stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL)
            code = child.wait(timeout=max(1.0, deadline - time.monotonic()))
            if code != 0:
                raise Failure(f"{' '.join(command)} ended with {code}")
        for locale in LOCALES:
            env = session.environment(home=session.folder("home"), wine_prefix=copy,
                                      locale=locale)
            checks.equal(f"{KEY} read under {locale}",
                         desktop.wine_registry(session, env, KEY), expected())
            checks.equal(f"a key that does not exist, read under {locale}",
                         desktop.wine_registry(session, env, KEY + r"\Nicht da"), {})
        return (f"{len(VALUES)} values read back as written, under "
                f"{', '.join(LOCALES)}")

    try:
        return desktop.run_test(NAME, body)
    finally:
        shutil.rmtree(outer, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
