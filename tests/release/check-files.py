#!/usr/bin/env python3
"""Checks the files of a release as they lie in its folder, without running them.

- SHA256SUMS names the four files, and their checksums hold.
- The zip holds exactly quorvane.exe, LICENSE.txt and README.txt, at its top (no folder in a
  name), each stored or deflated, the two methods Windows' Explorer opens; the exe is a
  stripped PE32+ of at most 12 MB, the same bytes the installer carries, and passes the
  Windows program's checks (check-windows-resources.py: GUI subsystem, ASLR and DEP, imports
  of a plain Windows 10, icon, version information, manifest); the texts end their lines
  with CR LF, and README.txt says where the logs go and which version it is.
- The installer's own tables, read with msiinfo, as Windows Installer will act on them: it
  installs for the user alone with no elevation, into LocalAppData's Programs\\Quorvane,
  with a Start menu shortcut "Quorvane" that starts the program in Documents with its icon;
  an entry in Apps with the name, the publisher, the version and the icon; and an upgrade
  table that replaces an earlier version of the same UpgradeCode, or one of the same
  version, and refuses a later one. Its package code is the one its own bytes give with
  that code zeroed, so that it follows what the package holds.

RESOURCES_DIR and GENERATED_DIR are check-windows-resources.py' own: the source's
app/resources and the release's configured one (its Windows build's app/resources).

Usage: check-files.py DIST VERSION RESOURCES_DIR GENERATED_DIR
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid
import zipfile
from pathlib import Path

EXE_CHECK = Path(__file__).resolve().parent.parent / "install" / "check-windows-resources.py"
UPGRADE_CODE = "{C439BC71-D7E8-4F61-9D8A-649DECED5202}"
# The package code is the name-based UUID, under Quorvane's namespace, of "PackageCode "
# and the SHA-256 of the package with the code zeroed.
CODE_NAMESPACE = uuid.UUID("3e30997d-959f-4f1a-a1a4-d14e5854174d")
ZERO_CODE = "{00000000-0000-0000-0000-000000000000}"
MAX_EXE_BYTES = 12_000_000
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


# msiinfo export writes the streams of a table that holds them (Icon, Binary) into the folder
# it runs in, as TABLE/NAME; every command runs in a folder of its own, removed at the end.
SCRATCH = tempfile.TemporaryDirectory(prefix="check-files.")


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, cwd=SCRATCH.name, **options)
    if done.returncode != 0:
        sys.exit(f"FAIL: {' '.join(map(str, command))}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def table(msi, name):
    """The rows of an MSI table as dicts, from msiinfo's export (names, types, key, rows)."""
    lines = run("msiinfo", "export", str(msi), name).decode().split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def summary(msi):
    text = run("msiinfo", "suminfo", str(msi)).decode()
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def check_sums(dist, names):
    lines = (dist / "SHA256SUMS").read_text().splitlines()
    listed = {}
    for line in lines:
        found = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        if check(found, f"SHA256SUMS: {line!r}"):
            listed[found[2]] = found[1]
    check(sorted(listed) == sorted(names), f"SHA256SUMS names {sorted(listed)}")
    for name, digest in listed.items():
        path = dist / name
        check(path.is_file() and hashlib.sha256(path.read_bytes()).hexdigest() == digest,
              f"{name} does not match its checksum")


def crlf_text(name, data):
    lines = data.split(b"\r\n")
    check(lines[-1] == b"", f"{name}: the last line does not end with CR LF")
    check(all(b"\n" not in line and b"\r" not in line for line in lines),
          f"{name}: a line break other than CR LF")


def check_exe(exe, where, resources):
    done = subprocess.run([sys.executable, str(EXE_CHECK), *map(str, resources), "--exe",
                           str(exe)], capture_output=True, text=True)
    check(done.returncode == 0, f"{where}: {done.stderr.strip() or done.stdout.strip()}")


def check_zip(path, msi, version, resources):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        check(names == ["quorvane.exe", "LICENSE.txt", "README.txt"], f"the zip holds {names}")
        for member in archive.infolist():
            check(member.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED),
                  f"{member.filename} is compressed with method {member.compress_type}, which "
                  "Explorer cannot open")
            check("/" not in member.filename and "\\" not in member.filename,
                  f"{member.filename} lies in a folder")
        files = {name: archive.read(name) for name in names}
    exe = files.get("quorvane.exe", b"")
    check(0 < len(exe) <= MAX_EXE_BYTES, f"quorvane.exe is {len(exe)} bytes")
    with tempfile.TemporaryDirectory() as work:
        exe_path = Path(work) / "quorvane.exe"
        exe_path.write_bytes(exe)
        headers = run("x86_64-w64-mingw32-objdump", "-h", "-p", str(exe_path),
                      env={**os.environ, "TZ": "UTC"}).decode()
        check(re.search(r"^Magic\s+020b\s+\(PE32\+\)", headers, re.M), "the exe is no PE32+")
        check(not re.search(r"\.debug_|\.stab", headers), "the exe has debugging sections")
        check(re.search(r"^\s+symbols stripped$", headers, re.M), "the exe has a symbol table")
        check(re.search(r"^Time/Date\s+Thu Jan  1 00:00:00 1970$", headers, re.M),
              "the exe's header carries a time stamp")
        # The installer carries the same program.
        run("msiextract", "-C", work, str(msi))
        installed = list(Path(work).rglob("quorvane.exe"))
        installed = [p for p in installed if p != exe_path]
        check(len(installed) == 1 and installed[0].read_bytes() == exe,
              "the installer's quorvane.exe is not the zip's")
        check_exe(exe_path, "the zip's quorvane.exe", resources)
        for program in installed:
            check_exe(program, "the installer's quorvane.exe", resources)
    crlf_text("LICENSE.txt", files.get("LICENSE.txt", b""))
    readme = files.get("README.txt", b"")
    crlf_text("README.txt", readme)
    words = b" ".join(readme.split())
    check(b"QuorvaneLog_" in words and b"in the folder the program starts in" in words,
          "README.txt does not say where the logs go")
    check(readme.startswith(f"Quorvane {version}, the portable program\r\n".encode()),
          f"README.txt's first line is {readme.splitlines()[:1]}")


def check_msi(msi, version):
    info = summary(msi)
    # Word count 10: compressed (2), and no elevation needed (8).
    check(info.get("Source", "").startswith("10 "), f"summary's word count: {info.get('Source')}")
    check(info.get("Template") == "x64;1033", f"summary's template: {info.get('Template')}")

    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    check("ALLUSERS" not in properties and "MSIINSTALLPERUSER" not in properties,
          "the installer asks to install for all users")
    for name, value in {
        "ProductName": "Quorvane",
        "Manufacturer": "The Quorvane developers",
        "ProductVersion": version,
        "UpgradeCode": UPGRADE_CODE,
        "ARPPRODUCTICON": "quorvane.ico",
    }.items():
        check(properties.get(name) == value, f"{name} is {properties.get(name)!r}")

    directories = {row["Directory"]: row for row in table(msi, "Directory")}
    path, at = [], "INSTALLDIR"
    while at:
        row = directories.get(at)
        if not check(row is not None, f"no directory {at}"):
            break
        path.append(row["DefaultDir"] if row["Directory_Parent"] else at)
        at = row["Directory_Parent"]
        if at == "LocalAppDataFolder":
            path.append(at)
            break
    check(list(reversed(path)) == ["LocalAppDataFolder", "Programs", "Quorvane"],
          f"the program's folder is {list(reversed(path))}")

    shortcuts = table(msi, "Shortcut")
    check(len(shortcuts) == 1, f"{len(shortcuts)} shortcuts")
    for shortcut in shortcuts:
        for column, value in {
            "Directory_": "ProgramMenuFolder",
            "Name": "Quorvane",
            "Target": "[INSTALLDIR]quorvane.exe",
            "WkDir": "PersonalFolder",
            "Icon_": "quorvane.ico",
        }.items():
            check(shortcut.get(column) == value, f"the shortcut's {column} is "
                  f"{shortcut.get(column)!r}")
    check("PersonalFolder" in directories, "no PersonalFolder to start in")

    files = {row["FileName"].split("|")[-1]: row for row in table(msi, "File")}
    check(sorted(files) == ["LICENSE.txt", "quorvane.exe"], f"files {sorted(files)}")
    components = {row["Component"]: row for row in table(msi, "Component")}
    for component in components.values():
        # A per-user component's key is the user's registry, never the file.
        check(component["KeyPath"] not in files and component["KeyPath"].startswith("reg"),
              f"component {component['Component']} has key path {component['KeyPath']}")
    registry = table(msi, "Registry")
    check(registry and all(row["Root"] == "1" for row in registry),
          "a registry value outside HKEY_CURRENT_USER")

    # msidbUpgradeAttributes: OnlyDetect 0x2, VersionMinInclusive 0x100, VersionMaxInclusive
    # 0x200. One row replaces every version up to this one, this one included; one only
    # detects a later one, which the launch condition then refuses.
    upgrades = table(msi, "Upgrade")
    check(all(row["UpgradeCode"] == UPGRADE_CODE for row in upgrades), "another UpgradeCode")
    replaced = [row for row in upgrades if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    check(len(replaced) == 1 and replaced[0]["VersionMin"] == "0.0.0"
          and replaced[0]["VersionMax"] == version and int(replaced[0]["Attributes"]) == 0x300,
          f"no row that replaces every version up to this one, inclusive: {upgrades}")
    later = [row for row in upgrades if row["ActionProperty"] == "WIX_DOWNGRADE_DETECTED"]
    check(len(later) == 1 and later[0]["VersionMin"] == version and not later[0]["VersionMax"]
          and int(later[0]["Attributes"]) == 0x2, f"no row that detects a later version: {upgrades}")
    conditions = [row["Condition"] for row in table(msi, "LaunchCondition")]
    check(conditions == ["NOT WIX_DOWNGRADE_DETECTED"], f"launch conditions: {conditions}")
    sequence = {row["Action"] for row in table(msi, "InstallExecuteSequence")}
    check({"FindRelatedProducts", "RemoveExistingProducts"} <= sequence,
          "the earlier version is not removed")

    # The package code, from the package's own bytes with the code zeroed.
    with tempfile.TemporaryDirectory() as work:
        zeroed = Path(work) / "zeroed.msi"
        shutil.copy(msi, zeroed)
        set_package_code(zeroed, ZERO_CODE)
        digest = hashlib.sha256(zeroed.read_bytes()).hexdigest()
    expected = "{" + str(uuid.uuid5(CODE_NAMESPACE, f"PackageCode {digest}")).upper() + "}"
    actual = info.get("Revision number (UUID)")
    check(actual == expected, f"the package code {actual} is not its content's {expected}")


def set_package_code(msi, package_code):
    # Debian's libmsi bindings (gir1.2-libmsi-1.0, python3-gi), of the system's python3.
    script = (
        "import sys, gi\n"
        "gi.require_version('Libmsi', '1.0')\n"
        "from gi.repository import Libmsi\n"
        "database = Libmsi.Database.new(sys.argv[1], Libmsi.DbFlags.TRANSACT, None)\n"
        "summary = Libmsi.SummaryInfo.new(database, 4)\n"
        "summary.set_string(Libmsi.Property.UUID, sys.argv[2])\n"
        "summary.persist()\n"
        "database.commit()\n"
    )
    run("/usr/bin/python3", "-c", script, str(msi), package_code)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    dist, version = Path(sys.argv[1]).resolve(), sys.argv[2]
    resources = (Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve())
    msi = dist / f"quorvane-{version}-windows-x64.msi"
    zip_path = dist / f"quorvane-{version}-windows-x64.zip"
    names = [msi.name, zip_path.name, f"quorvane_{version}_amd64.deb", f"quorvane-{version}.tar.gz"]
    check_sums(dist, names)
    check_zip(zip_path, msi, version, resources)
    check_msi(msi, version)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-files.py: the release {version} in {dist}: checksums, zip and installer as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
