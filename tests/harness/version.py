"""Quorvane's version, as the Python checks read it: what scripts/lib/version.sh's
project_version reads from project(... VERSION ...) in CMakeLists.txt, the one reader of it.

    import version
    version.project_version()          # of this source tree's CMakeLists.txt
    version.project_version(path)      # of another's
"""

import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent


def project_version(cmakelists=ROOT / "CMakeLists.txt"):
    """The version project() gives in cmakelists; a RuntimeError when it gives none."""
    done = subprocess.run(
        ["bash", "-c", 'source "$1" && project_version "$2"', "version.py",
         str(ROOT / "scripts/lib/version.sh"), str(cmakelists)],
        capture_output=True, text=True)
    found = done.stdout.strip()
    if done.returncode != 0 or not found:
        raise RuntimeError(f"scripts/lib/version.sh reads no version from {cmakelists}: "
                           f"{done.stderr.strip()}")
    return found


def fields(text):
    """The four numbers of a version major.minor.build.revision."""
    return tuple(int(field) for field in text.split("."))
