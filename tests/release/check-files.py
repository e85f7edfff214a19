#!/usr/bin/python3
"""Checks the files of a release as they lie in its folder, without running them.

- SHA256SUMS names the four files, and their checksums hold.
- The zip holds exactly quorvane.exe, LICENSE.txt and README.txt, at its top (no folder in a
  name), each stored or deflated, the two methods Windows' Explorer opens, dated to the
  commit, and each unpacks as a plain file that its user may read and write: neither its
  attributes (read-only, hidden or system for Windows, the mode for Unix) nor unzip's modes
  say otherwise. The exe is a stripped PE32+ of at most 12 MB without debugging sections,
  the same bytes the installer carries, and passes the Windows program's checks
  (check-windows-resources.py: GUI subsystem, ASLR and DEP, imports of a plain Windows 10,
  icon, version information, manifest); the texts end their lines with CR LF, and
  README.txt says where the logs go and which version it is.
- The installer's own tables, read with msiinfo, as Windows Installer will act on them: it
  installs for the user alone with no elevation, into LocalAppData's Programs\\Quorvane,
  with a Start menu shortcut "Quorvane" that starts the program in Documents with its icon;
  an entry in Apps with the name, the publisher, the version and the icon; and an upgrade
  table that replaces an earlier version of the same UpgradeCode, or one of the same
  version, and refuses a later one. Its summary is dated to the commit, made and saved.
  Its package code is the one its own bytes give with that code zeroed, so that it follows
  what the package holds: worked out here from the file's bytes, by the rule that
  scripts/release-files.py states, without the code that makes it.

The commit's time is git's, of the commit in COMMIT_FILE (release-build.sh's) in SOURCE_DIR.

RESOURCES_DIR and GENERATED_DIR are check-windows-resources.py' own: the source's
app/resources and the release's configured one (its Windows build's app/resources).

With --exe, checks one exe alone as a released one: a stripped PE32+ with no debugging
sections and no time stamp. With --package-code, checks one installer's package code alone.

Usage: check-files.py DIST VERSION RESOURCES_DIR GENERATED_DIR SOURCE_DIR COMMIT_FILE
       check-files.py --exe EXE
"""

import hashlib
import os
import re
import stat
import subprocess
import sys
import tempfile
import uuid
import zipfile
from datetime import datetime, timezone
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the modules in the source tree
TESTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TESTS / "harness"))
sys.path.insert(0, str(TESTS.parent / "scripts" / "lib"))
from checks import Failure, run  # noqa: E402
from expected import LOG_PREFIX  # noqa: E402
import msi  # noqa: E402
import pe  # noqa: E402

EXE_CHECK = TESTS / "install" / "check-windows-resources.py"
UPGRADE_CODE = "{C439BC71-D7E8-4F61-9D8A-649DECED5202}"
# The released exe's budget by the Qt it is built with (QUORVANE_QT_VERSION): a static Qt Widgets
# program is mostly Qt (the program is 1.01 times a bare window, bench/README.md). Qt 6.4
# (Debian 12, which makes the releases) gave 11,670,528 bytes, Qt 6.8 (Debian 13, with its
# Windows 11 style) 13,908,992 on 2026-12-18.
MAX_EXE_BYTES = {(6, 4): 12_000_000, (6, 8): 14_500_000}


def exe_budget():
    """MAX_EXE_BYTES for the Qt that QUORVANE_QT_VERSION names."""
    given = os.environ.get("QUORVANE_QT_VERSION", "")
    minor = tuple(int(part) for part in given.split(".")[:2] if part.isdigit())
    if minor not in MAX_EXE_BYTES:
        raise Failure(f"no exe budget for Qt {given or '(QUORVANE_QT_VERSION unset)'}: measure "
                      "the release's exe and add one to MAX_EXE_BYTES")
    return MAX_EXE_BYTES[minor]
# The PE header's time stamp of a reproducible build: zero, as x86_64-w64-mingw32-objdump
# shows it in UTC.
NO_TIME_STAMP = "Thu Jan  1 00:00:00 1970"
# The package code's rule, as scripts/release-files.py states it: a name-based UUID (version
# 5) under Quorvane's namespace, of "PackageCode " and the SHA-256 of the package's bytes
# with its package code zeroed.
CODE_NAMESPACE = uuid.UUID("3e30997d-959f-4f1a-a1a4-d14e5854174d")
ZERO_CODE = b"{00000000-0000-0000-0000-000000000000}"
# The DOS attributes (the low byte of a member's external attributes) that make Explorer
# unpack a file read-only, hidden or as the system's, or a folder.
DOS_READ_ONLY, DOS_HIDDEN, DOS_SYSTEM, DOS_FOLDER = 0x01, 0x02, 0x04, 0x10
UNIX = 3  # a member's create_system when its external attributes hold a Unix mode


def check_sums(checks, dist, names):
    lines = (dist / "SHA256SUMS").read_text().splitlines()
    listed = {}
    for line in lines:
        found = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        if checks.check(found, f"SHA256SUMS: {line!r}, expected a SHA-256, two spaces, a name"):
            listed[found[2]] = found[1]
    checks.equal("the files SHA256SUMS names", sorted(listed), sorted(names))
    for name, digest in listed.items():
        path = dist / name
        actual = hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else "no file"
        checks.check(actual == digest, f"{name} does not match its checksum: {actual}, "
                     f"SHA256SUMS says {digest}")


def crlf_text(checks, name, data):
    lines = data.split(b"\r\n")
    checks.check(lines[-1] == b"", f"{name}: the last line does not end with CR LF: it ends "
                 f"with {lines[-1][-40:]!r}")
    other = [line for line in lines if b"\n" in line or b"\r" in line]
    checks.check(not other, f"{name}: a line break other than CR LF, expected CR LF alone: "
                 f"{other[:1]}")


def check_exe(checks, exe, where, resources):
    done = subprocess.run([sys.executable, str(EXE_CHECK), *map(str, resources), "--exe",
                           str(exe)], capture_output=True, text=True)
    checks.check(done.returncode == 0, f"{where}: {done.stderr.strip() or done.stdout.strip()}")


def check_release_exe(checks, exe):
    """What a released exe holds beside the Windows program's checks: a stripped PE32+ with no
    debugging sections and the reproducible build's time stamp."""
    header = pe.Header(exe)
    checks.check(header.pe32_plus, f"the exe is no PE32+: its magic is {header.magic}, "
                 "expected 020b (PE32+)")
    debugging = [s for s in header.sections if s.startswith((".debug_", ".stab"))]
    checks.check(not debugging, f"the exe has debugging sections {debugging}, expected none")
    checks.check("symbols stripped" in header.characteristics,
                 f"the exe has a symbol table: its characteristics are "
                 f"{sorted(header.characteristics)}, expected 'symbols stripped' among them")
    checks.equal("the exe's header's time stamp", header.time_date, NO_TIME_STAMP)


def zip_time(epoch):
    """The zip's date of a moment: its UTC fields, the seconds rounded down to even ones (the
    format keeps two-second steps)."""
    moment = datetime.fromtimestamp(epoch, timezone.utc)
    return (*moment.timetuple()[:5], moment.second // 2 * 2)


def check_unpacked_modes(checks, path, names):
    """The zip unpacked with Info-ZIP's unzip, as a Linux user unpacks it, under the usual
    umask: every member must come out a regular file its user may read and write."""
    with tempfile.TemporaryDirectory() as work:
        done = subprocess.run(["unzip", "-q", str(path), "-d", work], capture_output=True,
                              text=True, preexec_fn=lambda: os.umask(0o022))
        if not checks.check(done.returncode == 0, f"unzip cannot unpack {path.name}: "
                            f"{done.stderr.strip()}"):
            return
        for name in names:
            unpacked = Path(work) / name
            mode = unpacked.lstat().st_mode if unpacked.exists() else 0
            checks.check(stat.S_ISREG(mode) and mode & 0o600 == 0o600,
                         f"{name} unpacks with unzip as {stat.filemode(mode)}, expected a "
                         "regular file its user may read and write (-rw-......)")


def check_zip(checks, path, package, version, resources, epoch):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        checks.equal("the zip holds", names, ["quorvane.exe", "LICENSE.txt", "README.txt"])
        for member in archive.infolist():
            checks.check(member.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED),
                         f"{member.filename} is compressed with method {member.compress_type}, "
                         "which Explorer cannot open, expected stored (0) or deflated (8)")
            checks.check("/" not in member.filename and "\\" not in member.filename,
                         f"{member.filename} lies in a folder, expected at the zip's top")
            checks.equal(f"{member.filename}'s date", member.date_time, zip_time(epoch))
            attributes = member.external_attr & 0xFF
            unwanted = attributes & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_FOLDER)
            checks.check(not unwanted, f"{member.filename} has the DOS attributes "
                         f"{attributes:#04x}, which Windows unpacks as read-only (0x01), hidden "
                         "(0x02), the system's (0x04) or a folder (0x10): expected none of them")
            if member.create_system == UNIX:
                mode = member.external_attr >> 16
                checks.check(stat.S_ISREG(mode) and mode & 0o600 == 0o600,
                             f"{member.filename} has the Unix mode {stat.filemode(mode)}, "
                             "expected a regular file its user may read and write")
        files = {name: archive.read(name) for name in names}
    check_unpacked_modes(checks, path, names)
    exe = files.get("quorvane.exe", b"")
    budget = exe_budget()
    checks.check(0 < len(exe) <= budget,
                 f"quorvane.exe is {len(exe)} bytes, expected 1 to {budget}")
    with tempfile.TemporaryDirectory() as work:
        exe_path = Path(work) / "quorvane.exe"
        exe_path.write_bytes(exe)
        check_release_exe(checks, exe_path)
        # The installer carries the same program.
        installed = [p for p in msi.files(package, Path(work) / "installer")
                     if p.name == "quorvane.exe"]
        checks.check(len(installed) == 1 and installed[0].read_bytes() == exe,
                     f"the installer's quorvane.exe is not the zip's: the installer holds "
                     f"{len(installed)} quorvane.exe, expected one of the zip's bytes")
        check_exe(checks, exe_path, "the zip's quorvane.exe", resources)
        for program in installed:
            check_exe(checks, program, "the installer's quorvane.exe", resources)
    crlf_text(checks, "LICENSE.txt", files.get("LICENSE.txt", b""))
    readme = files.get("README.txt", b"")
    crlf_text(checks, "README.txt", readme)
    words = b" ".join(readme.split())
    checks.check(LOG_PREFIX.encode() in words and b"in the folder the program starts in" in words,
                 f"README.txt does not say where the logs go: expected {LOG_PREFIX} and "
                 "\"in the folder the program starts in\"")
    first = f"Quorvane {version}, the portable program\r\n"
    checks.check(readme.startswith(first.encode()),
                 f"README.txt's first line is {readme.splitlines()[:1]}, expected {first!r}")


def content_package_code(checks, path, code):
    """The package code that the package's bytes give by the build's rule, with its own code,
    as the summary shows it, zeroed in the bytes: the summary keeps it once, as plain text."""
    data = path.read_bytes()
    found = data.count(code.encode()) if code else 0
    if not checks.check(found == 1, f"the package code {code} is {found} times in the "
                        "package's bytes, expected once, in the summary"):
        return None
    digest = hashlib.sha256(data.replace(code.encode(), ZERO_CODE)).hexdigest()
    return "{" + str(uuid.uuid5(CODE_NAMESPACE, "PackageCode " + digest)).upper() + "}"


def check_msi(checks, path, version, epoch):
    package = msi.Package(path)
    info = package.summary()
    # msiinfo shows the dates as C's asctime does, in UTC (msi.py).
    made = datetime.fromtimestamp(epoch, timezone.utc)
    for field in ("Created", "Last saved"):
        try:
            date = datetime.strptime(info.get(field, ""), "%a %b %d %H:%M:%S %Y")
        except ValueError:
            date = None
        checks.check(date == made.replace(tzinfo=None),
                     f"the summary's {field} date is {info.get(field)!r}, expected the "
                     f"commit's, {made:%a %b %d %H:%M:%S %Y} UTC")
    # Word count 10: compressed (2), and no elevation needed (8).
    checks.check(info.get("Source", "").startswith("10 "),
                 f"summary's word count: {info.get('Source')}, expected 10 (compressed, no "
                 "elevation)")
    checks.equal("summary's template", info.get("Template"), "x64;1033")

    properties = package.properties()
    checks.check("ALLUSERS" not in properties and "MSIINSTALLPERUSER" not in properties,
                 f"the installer asks to install for all users: ALLUSERS "
                 f"{properties.get('ALLUSERS')!r}, MSIINSTALLPERUSER "
                 f"{properties.get('MSIINSTALLPERUSER')!r}, expected neither")
    for name, value in {
        "ProductName": "Quorvane",
        "Manufacturer": "The Quorvane developers",
        "ProductVersion": version,
        "UpgradeCode": UPGRADE_CODE,
        "ARPPRODUCTICON": "quorvane.ico",
    }.items():
        checks.equal(name, properties.get(name), value)

    directories = {row["Directory"]: row for row in package.table("Directory")}
    folder, at = [], "INSTALLDIR"
    while at:
        row = directories.get(at)
        if not checks.check(row is not None, f"no directory {at}, expected INSTALLDIR's "
                            "parents up to LocalAppDataFolder"):
            break
        folder.append(row["DefaultDir"] if row["Directory_Parent"] else at)
        at = row["Directory_Parent"]
        if at == "LocalAppDataFolder":
            folder.append(at)
            break
    checks.equal("the program's folder", list(reversed(folder)),
                 ["LocalAppDataFolder", "Programs", "Quorvane"])

    shortcuts = package.table("Shortcut")
    checks.equal("the number of shortcuts", len(shortcuts), 1)
    for shortcut in shortcuts:
        for column, value in {
            "Directory_": "ProgramMenuFolder",
            "Name": "Quorvane",
            "Target": "[INSTALLDIR]quorvane.exe",
            "WkDir": "PersonalFolder",
            "Icon_": "quorvane.ico",
        }.items():
            checks.equal(f"the shortcut's {column}", shortcut.get(column), value)
    checks.check("PersonalFolder" in directories,
                 f"no PersonalFolder to start in: the directories are {sorted(directories)}")

    files = {row["FileName"].split("|")[-1]: row for row in package.table("File")}
    checks.equal("the installer's files", sorted(files), ["LICENSE.txt", "quorvane.exe"])
    for component in package.table("Component"):
        # A per-user component's key is the user's registry, never the file.
        checks.check(component["KeyPath"] not in files and component["KeyPath"].startswith("reg"),
                     f"component {component['Component']} has key path "
                     f"{component['KeyPath']}, expected a registry value (reg...)")
    registry = package.table("Registry")
    roots = sorted({row["Root"] for row in registry})
    checks.check(roots == ["1"], f"a registry value outside HKEY_CURRENT_USER: the roots are "
                 f"{roots}, expected ['1'] alone")

    # msidbUpgradeAttributes: OnlyDetect 0x2, VersionMinInclusive 0x100, VersionMaxInclusive
    # 0x200. One row replaces every version up to this one, this one included; one only
    # detects a later one, which the launch condition then refuses.
    upgrades = package.table("Upgrade")
    others = sorted({row["UpgradeCode"] for row in upgrades} - {UPGRADE_CODE})
    checks.check(not others, f"another UpgradeCode: {others}, expected {UPGRADE_CODE} alone")
    replaced = [row for row in upgrades if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    checks.check(len(replaced) == 1 and replaced[0]["VersionMin"] == "0.0.0"
                 and replaced[0]["VersionMax"] == version
                 and int(replaced[0]["Attributes"]) == 0x300,
                 f"no row that replaces every version up to this one, inclusive (0.0.0 to "
                 f"{version}, attributes 0x300): {upgrades}")
    later = [row for row in upgrades if row["ActionProperty"] == "WIX_DOWNGRADE_DETECTED"]
    checks.check(len(later) == 1 and later[0]["VersionMin"] == version
                 and not later[0]["VersionMax"] and int(later[0]["Attributes"]) == 0x2,
                 f"no row that detects a later version (from {version} on, attributes 0x2): "
                 f"{upgrades}")
    conditions = [row["Condition"] for row in package.table("LaunchCondition")]
    checks.equal("launch conditions", conditions, ["NOT WIX_DOWNGRADE_DETECTED"])
    sequence = {row["Action"] for row in package.table("InstallExecuteSequence")}
    missing = sorted({"FindRelatedProducts", "RemoveExistingProducts"} - sequence)
    checks.check(not missing, f"the earlier version is not removed: the "
                 f"InstallExecuteSequence lacks {missing}")

    check_package_code(checks, path)


def check_package_code(checks, path):
    """The package code, from the package's own bytes with the code zeroed."""
    actual = msi.Package(path).package_code()
    expected = content_package_code(checks, path, actual)
    checks.check(expected is None or actual == expected,
                 f"the package code {actual} is not its content's {expected}")


def commit_time(source, commit_file):
    commit = Path(commit_file).read_text().strip()
    done = subprocess.run(["git", "-C", str(source), "show", "-s", "--format=%ct", commit],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"check-files.py: git cannot read the commit {commit}: {done.stderr.strip()}")
    return int(done.stdout)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--package-code":
        path = Path(sys.argv[2])
        return run("check-files.py", lambda checks: check_package_code(checks, path),
                   f"{path.name}: its package code is its content's", errors=(msi.Error,))
    if len(sys.argv) == 3 and sys.argv[1] == "--exe":
        exe = Path(sys.argv[2])
        return run("check-files.py", lambda checks: check_release_exe(checks, exe),
                   f"{exe}: a stripped PE32+ without debugging sections or time stamp")
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    dist, version = Path(sys.argv[1]).resolve(), sys.argv[2]
    resources = (Path(sys.argv[3]).resolve(), Path(sys.argv[4]).resolve())
    epoch = commit_time(sys.argv[5], sys.argv[6])
    package = dist / f"quorvane-{version}-windows-x64.msi"
    zip_path = dist / f"quorvane-{version}-windows-x64.zip"
    names = [package.name, zip_path.name, f"quorvane_{version}_amd64.deb",
             f"quorvane-{version}.tar.gz"]

    def body(checks):
        check_sums(checks, dist, names)
        check_zip(checks, zip_path, package, version, resources, epoch)
        check_msi(checks, package, version, epoch)

    return run("check-files.py", body, f"the release {version} in {dist}: checksums, zip and "
               "installer as expected", errors=(msi.Error,))


if __name__ == "__main__":
    sys.exit(main())
