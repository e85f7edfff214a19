#!/usr/bin/python3
"""Installs the Windows installer under Wine as a user would, in a prefix and a home folder
of this test's own, and checks what each step leaves:

1. msiexec /i of an earlier version (EARLIER_MSI), whose program differs from this one's,
   then of this one (MSI), both with /qn: the earlier program, then this one's in its place,
   in the user's LocalAppData\\Programs\\Quorvane, one Start menu shortcut "Quorvane" to it
   that starts in Documents with the program's icon, and one entry in the installed
   programs, of this version, with its name, publisher, icon and page, no Modify, no
   Repair, and its Uninstall.
2. The installed program, started in Documents as the shortcut starts it, consults once
   (tests/program/consult-program.py, against the report of REFERENCE, the reference
   model's) and leaves its log there; then a whole session of it there leaves nothing but
   its log and Windows' own dialog data (tests/program/keeps-no-settings.py, with RECORDER
   for the opener).
3. msiexec /i of a package of the same version with other content (this one's files with a
   licence one line longer, built from WXS as scripts/release builds it): it replaces the
   installed one, leaving one entry, instead of refusing with error 1638.
4. msiexec /x /qn: no program, no folder (LocalAppData\\Programs too, which the package made),
   no shortcut, no registry key of the program's and no entry are left, and the log is.

PAGE is the program's page, which the entry links to: the one the tests type
(QUORVANE_EXPECTED_PAGE).

Usage: check-msi-under-wine.py --page PAGE --reference REFERENCE --recorder RECORDER
                               EARLIER_MSI MSI VERSION ICON WXS
"""

import argparse
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the modules in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts" / "lib"))
import desktop  # noqa: E402
import msi  # noqa: E402
from checks import Failure  # noqa: E402
from expected import LOG_PREFIX  # noqa: E402

CONSULT = Path(__file__).resolve().parent.parent / "program" / "consult-program.py"
KEEPS_NO_SETTINGS = Path(__file__).resolve().parent.parent / "program" / "keeps-no-settings.py"
RELEASE_FILES = Path(__file__).resolve().parent.parent.parent / "scripts" / "release-files.py"
PROGRAM_KEY = r"HKCU\Software\Quorvane"
UNINSTALL_KEYS = (
    r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
    r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
)
PRODUCTS_KEY = r"HKCU\Software\Microsoft\Installer\Products"


def need(condition, message):
    """A condition without which the test cannot go on."""
    if not condition:
        raise Failure(message)


def wine(env, *arguments, cwd=None):
    done = subprocess.run(["wine", *arguments], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=300)
    return done.returncode, done.stdout


def registry(session, env, key):
    """Every subkey of key with its values (desktop.wine_registry: a DWORD's an int), as
    {subkey path: {name: value}}; {} for a key that does not exist."""
    return desktop.wine_registry(session, env, key, timeout=300)


def entries(session, env):
    """The installed programs named Quorvane, from both of Windows' Uninstall keys."""
    found = []
    for key in UNINSTALL_KEYS:
        found += [v for v in registry(session, env, key).values()
                  if v.get("DisplayName") == "Quorvane"]
    return found


def shell_link(path):
    """A .lnk file's target, working folder and icon (MS-SHLLINK: header, item list, link
    information, then counted strings)."""
    data = path.read_bytes()
    need(data[:4] == b"\x4c\0\0\0", f"{path.name} is no shell link")
    (flags,) = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & 0x01:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & 0x02:  # HasLinkInfo
        size, _, _, _, base_offset = struct.unpack_from("<IIIII", data, at)
        end = data.index(b"\0", at + base_offset)
        target = data[at + base_offset : end].decode("latin-1")
        at += size
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            (count,) = struct.unpack_from("<H", data, at)
            width = 2 if flags & 0x80 else 1
            raw = data[at + 2 : at + 2 + count * width]
            # Wine counts the terminating NUL in; Windows does not.
            strings[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            at += 2 + count * width
    return target, strings.get("folder"), strings.get("icon")


def msi_files(package, into):
    """The files an installer carries, by name, as msiextract unpacks them."""
    try:
        files = {path.name: path for path in msi.files(package, into)}
    except msi.Error as error:
        raise Failure(str(error)) from error
    need("quorvane.exe" in files, f"msiextract found no quorvane.exe in {package.name}: "
         f"{sorted(files)}")
    return files


def same_version_package(package, icon, wxs, scratch):
    """msi's files, with a licence one line longer, in a package built as scripts/release
    builds its own."""
    stage = scratch / "same-version-stage"
    stage.mkdir()
    for name, path in msi_files(package, scratch / "same-version-files").items():
        shutil.copy(path, stage / name)
    with open(stage / "LICENSE.txt", "ab") as licence:
        licence.write(b"A line that the installed licence lacks.\r\n")
    shutil.copy(icon, stage / "quorvane.ico")
    out = scratch / f"same-version-{package.name}"
    done = subprocess.run(["/usr/bin/python3", str(RELEASE_FILES), "msi", str(stage), str(wxs),
                           str(out), "0"], capture_output=True, text=True, timeout=120)
    need(done.returncode == 0, f"the same-version package: {done.stderr}")
    return out, (stage / "LICENSE.txt").read_bytes()


def check_entry(checks, session, env, version, page, where):
    found = entries(session, env)
    need(len(found) == 1, f"{where}: {len(found)} installed programs named Quorvane, expected 1")
    entry = found[0]
    for name, value in {"DisplayVersion": version, "Publisher": "The Quorvane developers",
                        "URLInfoAbout": page, "HelpLink": page,
                        "NoModify": 1, "NoRepair": 1}.items():
        checks.equal(f"{where}: the entry's {name}", entry.get(name), value)
    for name in ("NoRemove", "SystemComponent"):
        checks.check(name not in entry, f"{where}: the entry has {name} "
                     f"({entry.get(name)!r}), expected none")
    checks.check(entry.get("UninstallString"), f"{where}: the entry has no UninstallString")
    return entry


def unix_path(env, windows_path):
    status, text = wine(env, "winepath", "-u", windows_path)
    need(status == 0, f"winepath -u {windows_path} failed")
    return Path(text.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", required=True, help="the program's page")
    parser.add_argument("--reference", required=True, help="the reference model's report")
    parser.add_argument("--recorder", required=True, type=Path,
                        help="open-recorder.exe, which stands for the opener")
    for name in ("earlier", "msi", "version", "icon", "wxs"):
        parser.add_argument(name)
    options = parser.parse_args()
    earlier, package = Path(options.earlier).resolve(), Path(options.msi).resolve()
    version, icon, wxs, page = options.version, Path(options.icon), Path(options.wxs), options.page

    def body(session, checks):
        scratch = session.scratch
        home = session.folder("home")
        (home / "Documents").mkdir()
        # Wine links the prefix's Documents to the home's; the environment turns
        # winemenubuilder, which would put the shortcut into the desktop's own menu, off. No
        # display: msiexec shows nothing with /qn.
        env = session.environment(home=home, wine_prefix=scratch / "prefix",
                                  extra={"WINEARCH": "win64"})
        subprocess.run(["wineboot", "--init"], env=env, capture_output=True, timeout=300)
        session.restart_wineserver(env, timeout=300)  # wineboot's server ends within limits
        users = [p for p in (scratch / "prefix/drive_c/users").iterdir() if p.name != "Public"]
        need(len(users) == 1, f"the prefix's users: {users}, expected one besides Public")
        user = users[0].name
        program = users[0] / "AppData/Local/Programs/Quorvane/quorvane.exe"
        shortcut = users[0] / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvane.lnk"
        documents = unix_path(env, rf"C:\users\{user}\Documents")
        programs_folder = program.parent.parent
        programs_folder_was_there = programs_folder.exists()
        earlier_exe = msi_files(earlier, scratch / "earlier-files")["quorvane.exe"].read_bytes()
        later_exe = msi_files(package, scratch / "later-files")["quorvane.exe"].read_bytes()
        need(earlier_exe != later_exe, "the earlier version's program is this one's: the "
             "upgrade would replace nothing")
        same_version, longer_licence = same_version_package(package, icon, wxs, scratch)

        status, _ = wine(env, "msiexec", "/i", earlier.name, "/qn", cwd=earlier.parent)
        need(status == 0, f"msiexec /i {earlier.name} /qn ended with {status}, expected 0")
        need(program.is_file() and program.read_bytes() == earlier_exe,
             f"the earlier version's program is not installed in {program.parent}")
        status, _ = wine(env, "msiexec", "/i", package.name, "/qn", cwd=package.parent)
        need(status == 0, f"msiexec /i {package.name} /qn ended with {status}, expected 0")

        checks.check(program.is_file() and program.read_bytes() == later_exe,
                     f"the program in {program.parent} is not this version's")
        checks.equal(f"what {program.parent} holds",
                     sorted(p.name for p in program.parent.iterdir()),
                     ["LICENSE.txt", "quorvane.exe"])
        check_entry(checks, session, env, version, page, "after the upgrade")
        products = [v for v in registry(session, env, PRODUCTS_KEY).values()
                    if v.get("ProductName") == "Quorvane"]
        need(len(products) == 1, f"{len(products)} products named Quorvane, expected 1")
        product_icon = unix_path(env, products[0].get("ProductIcon", ""))
        checks.check(product_icon.is_file() and product_icon.read_bytes() == icon.read_bytes(),
                     f"the entry's icon {products[0].get('ProductIcon')} is not the program's")

        need(shortcut.is_file(), f"no Start menu shortcut Quorvane, expected {shortcut}")
        target, folder, link_icon = shell_link(shortcut)
        checks.check(target and unix_path(env, target).resolve() == program.resolve(),
                     f"the shortcut's target is {target}, expected {program}")
        checks.check(folder and unix_path(env, folder).resolve() == documents.resolve(),
                     f"the shortcut starts in {folder}, not in Documents")
        checks.check(link_icon and unix_path(env, link_icon).read_bytes() == icon.read_bytes(),
                     f"the shortcut's icon {link_icon} is not the program's")

        # The program as the shortcut starts it: in Documents.
        consulted = subprocess.run([sys.executable, str(CONSULT), "--once", "--reference",
                                    options.reference, "--wine", env["WINEPREFIX"], "--in-place",
                                    "--folder", str(documents), str(program)], env=env)
        checks.check(consulted.returncode == 0, f"the installed program did not consult as it "
                     f"should: consult-program.py ended with {consulted.returncode}")
        logs = sorted(p.name for p in documents.iterdir())
        checks.check(len(logs) == 1 and logs[0].startswith(LOG_PREFIX),
                     f"Documents holds {logs}, expected one {LOG_PREFIX}")
        # A whole session in the test's prefix, which holds the installed program.
        kept = subprocess.run([sys.executable, str(KEEPS_NO_SETTINGS), "--wine",
                               env["WINEPREFIX"], "--in-place", "--recorder",
                               str(options.recorder.resolve()), "--folder", str(documents),
                               str(program)], env=env)
        checks.check(kept.returncode == 0, "the installed program left more than its log: "
                     f"keeps-no-settings.py ended with {kept.returncode}")
        logs = sorted(p.name for p in documents.iterdir())

        # The same version with other content replaces it.
        status, _ = wine(env, "msiexec", "/i", same_version.name, "/qn", cwd=same_version.parent)
        need(status == 0, f"msiexec /i of the same version with other content ended with "
             f"{status} (1638: another version of this product is already installed), "
             "expected 0")
        checks.check((program.parent / "LICENSE.txt").read_bytes() == longer_licence,
                     "the same version with other content did not replace the licence")
        checks.check(program.read_bytes() == later_exe,
                     "the same-version package changed the program")
        check_entry(checks, session, env, version, page,
                    "after the same version with other content")

        status, _ = wine(env, "msiexec", "/x", same_version.name, "/qn", cwd=same_version.parent)
        need(status == 0, f"msiexec /x {same_version.name} /qn ended with {status}, expected 0")
        checks.check(not program.parent.exists(), f"{program.parent} is left after the uninstall")
        checks.check(programs_folder_was_there or not programs_folder.exists(),
                     f"{programs_folder}, which the package made, is left after the uninstall")
        checks.check(not shortcut.exists(), "the shortcut is left after the uninstall")
        checks.check(not entries(session, env), "the entry in the installed programs is left")
        checks.check(not registry(session, env, PROGRAM_KEY),
                     f"{PROGRAM_KEY} is left after the uninstall")
        checks.check(not [v for v in registry(session, env, PRODUCTS_KEY).values()
                          if v.get("ProductName") == "Quorvane"],
                     "the product's registration is left")
        checks.equal("what Documents holds after the uninstall",
                     sorted(p.name for p in documents.iterdir()), logs)
        if not checks.failures:
            print(f"check-msi-under-wine.py: {earlier.name} replaced by {package.name}, consulted "
                  "in Documents, replaced by the same version with other content and "
                  "uninstalled with nothing left, the log kept")

    # The session ends the prefix's server and every Wine process of it, then removes the
    # scratch folder.
    return desktop.run_test("check-msi-under-wine.py", body)


if __name__ == "__main__":
    sys.exit(main())
