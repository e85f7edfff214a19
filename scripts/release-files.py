#!/usr/bin/env python3
"""The parts of a release that must come out the same on every run, for scripts/release.

  release-files.py msi STAGE WXS OUT EPOCH   the installer of WXS with the files in STAGE
  release-files.py zip OUT EPOCH FILE...     the portable zip of FILEs, at the top, in order

The installer's codes follow what it holds. Its ProductCode is drawn from the installer's
source and every file it takes in (name-based UUIDs, version 5, under Quorvane's own
namespace), so another build of the same version with other content is another product,
which the upgrade row (maximum inclusive) replaces instead of refusing with error 1638. Its
package code is drawn from the package's own bytes with that code zeroed: two packages that
differ in any byte have different codes, two identical ones the same. "msi" needs Debian's
libmsi bindings (gir1.2-libmsi-1.0, python3-gi), so run it with the system's /usr/bin/python3.
"""

import hashlib
import subprocess
import sys
import uuid
import zipfile
from datetime import datetime, timezone
from pathlib import Path

NAMESPACE = uuid.UUID("3e30997d-959f-4f1a-a1a4-d14e5854174d")
ZERO_CODE = "{00000000-0000-0000-0000-000000000000}"
UPGRADE_PROPERTY = "WIX_UPGRADE_DETECTED"
VERSION_MAX_INCLUSIVE = 0x200  # msidbUpgradeAttributesVersionMaxInclusive

# Windows counts FILETIME in 100 ns steps from 1601-01-01.
FILETIME_OF_UNIX_EPOCH = 11_644_473_600


def code(name):
    return "{" + str(uuid.uuid5(NAMESPACE, name)).upper() + "}"


def content_digest(wxs, stage):
    digest = hashlib.sha256(Path(wxs).read_bytes())
    for path in sorted(Path(stage).iterdir()):
        data = path.read_bytes()
        digest.update(f"\0{path.name}\0{len(data)}\0".encode())
        digest.update(data)
    return digest.hexdigest()


def libmsi():
    import gi

    gi.require_version("Libmsi", "1.0")
    from gi.repository import Libmsi

    return Libmsi


def sql(database, text):
    """Runs one statement; the rows of a SELECT."""
    query = libmsi().Query.new(database, text)
    query.execute(None)
    rows = []
    while text.startswith("SELECT") and (record := query.fetch()) is not None:
        rows.append(record)
    query.close()
    return rows


def include_upgrade_maximum(database):
    """wixl 0.101 drops IncludeMaximum: the upgrade row's attributes get the bit here. The
    attributes are part of the row's key, so the row is replaced."""
    columns = "`UpgradeCode`, `VersionMin`, `VersionMax`, `Attributes`, `ActionProperty`"
    where = f"WHERE `ActionProperty` = '{UPGRADE_PROPERTY}'"
    rows = [(r.get_string(1), r.get_string(2), r.get_string(3), r.get_int(4))
            for r in sql(database, f"SELECT {columns} FROM `Upgrade` {where}")]
    if len(rows) != 1:
        sys.exit(f"release-files.py: {len(rows)} upgrade rows set {UPGRADE_PROPERTY}, not one")
    upgrade_code, version_min, version_max, attributes = rows[0]
    sql(database, f"DELETE FROM `Upgrade` {where}")
    sql(database, f"INSERT INTO `Upgrade` ({columns}) VALUES ('{upgrade_code}', "
        f"'{version_min}', '{version_max}', {attributes | VERSION_MAX_INCLUSIVE}, "
        f"'{UPGRADE_PROPERTY}')")


def set_summary(msi, package_code, epoch=None, fix_upgrade=False):
    Libmsi = libmsi()
    database = Libmsi.Database.new(str(msi), Libmsi.DbFlags.TRANSACT, None)
    if fix_upgrade:
        include_upgrade_maximum(database)
    summary = Libmsi.SummaryInfo.new(database, 4)
    if epoch is not None:
        filetime = (int(epoch) + FILETIME_OF_UNIX_EPOCH) * 10_000_000
        summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
        summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.set_string(Libmsi.Property.UUID, package_code)
    summary.persist()
    database.commit()


def package_code_of(msi):
    """The package code that msi's bytes give, with its own package code zeroed."""
    return code("PackageCode " + hashlib.sha256(Path(msi).read_bytes()).hexdigest())


def make_msi(stage, wxs, out, epoch):
    stage, wxs, out = Path(stage).resolve(), Path(wxs).resolve(), Path(out).resolve()
    product_code = code("ProductCode " + content_digest(wxs, stage))
    subprocess.run(["wixl", "-a", "x64", "-D", f"ProductCode={product_code}", "-o", str(out),
                    str(wxs)], cwd=stage, check=True)
    # wixl draws the package code at random and dates the package now: both are set here.
    set_summary(out, ZERO_CODE, epoch, fix_upgrade=True)
    set_summary(out, package_code_of(out))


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
            make_msi(stage, wxs, out, epoch)
        case ["zip", out, epoch, *files] if files:
            make_zip(out, epoch, files)
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
