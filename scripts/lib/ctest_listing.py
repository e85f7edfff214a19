"""A build's tests as CTest lists them (ctest --show-only=json-v1), without touching the build.

CTest keeps the state of a run in the folder it runs in (Testing/Temporary/LastTest.log.tmp,
which a running CTest holds open and a listing replaces), so a listing made inside a build
whose tests are running wrecks that run's log. The listing is made in a scratch folder
instead, whose one CTest file names the build's own as its subdirectory: CTest reads every
test of the build from there and writes its state in the scratch folder alone.

    tests(BUILD, ARGUMENTS) -> the listing's "tests", each a dict with "name", "command" (when
                               its program is known) and "properties" (name and value each)
    properties(TEST)        -> {name: value} of one of them
"""

import json
import subprocess
import tempfile
from pathlib import Path


def tests(build, arguments=(), timeout=120):
    """Every test of BUILD that CTest would run with ARGUMENTS (-L, -R and the like)."""
    with tempfile.TemporaryDirectory(prefix="ctest-listing-") as scratch:
        # subdirs() takes an absolute folder as it is: the build's own files, read in place.
        escaped = str(Path(build).resolve()).replace("\\", "\\\\").replace('"', '\\"')
        (Path(scratch) / "CTestTestfile.cmake").write_text(f'subdirs("{escaped}")\n')
        listing = subprocess.run(["ctest", "--show-only=json-v1", *arguments], cwd=scratch,
                                 capture_output=True, text=True, check=True, timeout=timeout)
    return json.loads(listing.stdout)["tests"]


def properties(test):
    """{property: value} of one test of a listing."""
    return {entry["name"]: entry["value"] for entry in test.get("properties", [])}
