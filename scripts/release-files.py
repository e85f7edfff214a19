#!/usr/bin/python3
"""The parts of a release that must come out the same on every run, for scripts/release.

  release-files.py msi STAGE WXS OUT EPOCH   the installer of WXS with the files in STAGE
  release-files.py zip OUT EPOCH FILE...     the portable zip of FILEs, at the top, in order

The installer's codes follow what it holds. Its ProductCode is drawn from the installer's
source and every file it takes in (name-based UUIDs, version 5, under Quorvane's own
namespace: scripts/lib/msi.py), so another build of the same version with other content is
another product, which the upgrade row (maximum inclusive) replaces instead of refusing with
error 1638. Its package code is drawn from the package's own bytes with that code zeroed: two
packages that differ in any byte have different codes, two identical ones the same. "msi"
needs wixl and Debian's libmsi bindings (Libmsi through gi.repository, in gir1.2-libmsi-1.0
and python3-gi), so run it with the system's /usr/bin/python3.
"""

import hashlib
import subprocess
import sys
import zipfile
from datetime import datetime, timezone
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of msi.py in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent / "lib"))
import msi  # noqa: E402

UPGRADE_PROPERTY = "WIX_UPGRADE_DETECTED"
VERSION_MAX_INCLUSIVE = 0x200  # msidbUpgradeAttributesVersionMaxInclusive


def content_digest(wxs, stage):
    digest = hashlib.sha256(Path(wxs).read_bytes())
    for path in sorted(Path(stage).iterdir()):
        data = path.read_bytes()
        digest.update(f"\0{path.name}\0{len(data)}\0".encode())
        digest.update(data)
    return digest.hexdigest()


def include_upgrade_maximum(database):
    """wixl 0.101 drops IncludeMaximum: the upgrade row's attributes get the bit here. The
    attributes are part of the row's key, so the row is replaced."""
    columns = "`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`"
    where = f"WHERE `ActionProperty` = '{UPGRADE_PROPERTY}'"
    rows = [(r.get_string(1), r.get_string(2), r.get_string(3), r.get_int(4))
            for r in msi.sql(database, f"SELECT {columns} FROM `Upgrade` {where}")]
    if len(rows) != 1:
        sys.exit(f"release-files.py: {len(rows)} upgrade rows set {UPGRADE_PROPERTY}, not one")
    upgrade_code, version_min, version_max, attributes = rows[0]
    msi.sql(database, f"DELETE FROM `Upgrade` {where}")
    msi.sql(database, f"INSERT INTO `Upgrade` ({columns}) VALUES ('{upgrade_code}', "
            f"'{version_min}', '{version_max}', {attributes | VERSION_MAX_INCLUSIVE}, "
            f"'{UPGRADE_PROPERTY}')")


def make_msi(stage, wxs, out, epoch):
    stage, wxs, out = Path(stage).resolve(), Path(wxs).resolve(), Path(out).resolve()
    product_code = msi.code("ProductCode " + content_digest(wxs, stage))
    subprocess.run(["wixl", "-a", "x64", "-D", f"ProductCode={product_code}", "-o", str(out),
                    str(wxs)], cwd=stage, check=True)
    # wixl draws the package code at random and dates the package now: both are set here.
    msi.edit(out, include_upgrade_maximum, package_code=msi.ZERO_CODE, epoch=epoch)
    msi.edit(out, package_code=msi.package_code(out.read_bytes()))


def make_zip(out, epoch, files):
    moment = datetime.fromtimestamp(int(epoch), timezone.utc)
    # The zip format keeps local times at two-second steps, and none before 1980.
    stamp_time = max(moment.timetuple()[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(out, "w") as archive:
        for name in files:
            path = Path(name)
            member = zipfile.ZipInfo(path.name, date_time=stamp_time)
            member.compress_type = zipfile.ZIP_DEFLATED
            member.create_system = 0  # MS-DOS: no Unix owner or mode in the archive
            member.external_attr = 0x20  # the DOS archive bit, as Windows' own zips have
            archive.writestr(member, path.read_bytes(), compresslevel=9)


def main(arguments):
    match arguments:
        case ["msi", stage, wxs, out, epoch]:
            try:
                make_msi(stage, wxs, out, epoch)
            except msi.Error as error:
                sys.exit(f"release-files.py: {error}")
        case ["zip", out, epoch, *files] if files:
            make_zip(out, epoch, files)
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
