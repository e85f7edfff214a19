#!/usr/bin/python3
"""Reruns app/resources/make-icons into a temporary directory and checks that the icon files
committed beside it are what it writes now, so that an edit to the drawing or a hand edit
of one file cannot leave the formats showing different pictures. PNG files are compared by
their decoded chunks, so a different zlib may compress them differently.

Usage: check-generated-icons.py RESOURCES_DIR
"""

import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import run  # noqa: E402


def png_content(data):
    """The chunks of a PNG with IDAT decompressed, or None when it is not a PNG or its image
    data cannot be decompressed."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    chunks, idat, at = [], b"", 8
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks.append((kind, body))
        at += 12 + length
    try:
        return chunks, zlib.decompress(idat)
    except zlib.error:  # a damaged file: compared by its bytes alone
        return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-generated-icons.py RESOURCES_DIR")
    resources = Path(sys.argv[1]).resolve()

    def body(checks):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run([sys.executable, str(resources / "make-icons"), work], check=True)
            written = sorted(Path(work).iterdir())
            checks.check(written, "make-icons wrote nothing, expected the icon files")
            for fresh in written:
                committed = resources / fresh.name
                if not checks.check(committed.is_file(), f"{fresh.name} is written by "
                                    "make-icons but not committed"):
                    continue
                new, old = fresh.read_bytes(), committed.read_bytes()
                decoded = png_content(old)
                checks.check(new == old or (fresh.suffix == ".png" and decoded is not None
                                            and png_content(new) == decoded),
                             f"{fresh.name} differs from what make-icons writes now: "
                             f"{len(old)} bytes committed, {len(new)} written")
            print(f"check-generated-icons.py: {len(written)} files made by make-icons")

    return run("check-generated-icons.py", body, "the committed icons are as make-icons "
               "writes them")


if __name__ == "__main__":
    sys.exit(main())
