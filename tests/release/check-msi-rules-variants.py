#!/usr/bin/python3
"""The installer's validation rules (check-msi-rules.py) against packages that break them, and
the installer's codes against what the packages hold.

Builds the installer as scripts/release does (scripts/release-files.py msi), from the build's
configured quorvane.wxs, with stand-in files for the program and its licence. The real source
must pass every rule; each broken variant, made from it by one small edit of the source or of
the built tables, must fail the rule it breaks. Then the codes: the same files give the same
bytes and codes; one byte more in one file, or one byte other in any file with its name and
size kept, gives another ProductCode and package code with the same version (Windows
Installer refuses, with error 1638, another package of one ProductCode and version), and the
upgrade row's maximum is that version, inclusive, so that either package replaces the other.
Last, release.files' check of the package code (check-files.py --package-code) on the package
as built and on copies whose code is not the one their bytes give (PACKAGE_CODE_CASES).

Needs wixl, msiinfo and Debian's libmsi bindings (gir1.2-libmsi-1.0, python3-gi). PAGE is the
program's page, as check-msi-rules.py takes it: the one the tests type
(QUORVANE_EXPECTED_PAGE).

Usage: check-msi-rules-variants.py --page PAGE WXS ICO
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the modules in the source tree
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "harness"))
sys.path.insert(0, str(HERE.parent.parent / "scripts" / "lib"))
from checks import run  # noqa: E402
import msi  # noqa: E402
from version import project_version  # noqa: E402

RULES = HERE / "check-msi-rules.py"
RELEASE_FILES = HERE.parent.parent / "scripts" / "release-files.py"
EPOCH = "1700000000"
VERSION = project_version()  # as scripts/lib/version.sh reads it; the configured source has it

# (name, the rule it breaks, edits of the source as (old, new), SQL on the built package, or
# functions of the package that give it)
VARIANTS = [
    ("a component whose key path is a folder the CreateFolder table lacks", "ICE18", [],
     ["INSERT INTO `Component` (`Component`, `ComponentId`, `Directory_`, `Attributes`) "
      "VALUES ('Empty', '{0A6F7B0E-2B8C-4D7A-9E36-5C1F0D2B7A11}', 'TARGETDIR', 0)"]),
    ("a ProductCode in small letters", "ICE24", [],
     ["UPDATE `Property` SET `Value` = '{0a6f7b0e-2b8c-4d7a-9e36-5c1f0d2b7a11}' "
      "WHERE `Property` = 'ProductCode'"]),
    ("a build field over 65535", "ICE24", [],
     ["UPDATE `Property` SET `Value` = '2.0.65536.0' WHERE `Property` = 'ProductVersion'"]),
    ("a program whose key path is its file", "ICE38",
     [('<File Id="quorvane.exe" Name="quorvane.exe" Source="quorvane.exe" />',
       '<File Id="quorvane.exe" Name="quorvane.exe" Source="quorvane.exe" KeyPath="yes" />'),
      ('Name="Program" Type="integer"\n                             Value="1" KeyPath="yes" />',
       'Name="Program" Type="integer"\n                             Value="1" />')], []),
    ("a program whose key path is a value under HKEY_LOCAL_MACHINE", "ICE38", [],
     ["UPDATE `Registry` SET `Root` = 2 WHERE `Name` = 'Program'"]),
    ("a shortcut whose component's key path is another component's value", "ICE43", [],
     [lambda out: "UPDATE `Component` SET `KeyPath` = '"
      + next(r["KeyPath"] for r in msi.Package(out).table("Component")
             if r["Component"] == "Program")
      + "' WHERE `Component` = 'StartMenuShortcut'"]),
    ("a component with a value for the user and one for the machine", "ICE57",
     [('<RemoveFolder Id="RemoveInstallFolder" On="uninstall" />',
       '<RemoveFolder Id="RemoveInstallFolder" On="uninstall" />\n'
       '<RegistryValue Root="HKLM" Key="Software\\Quorvane" Name="Machine" Type="integer" '
       'Value="1" />')], []),
    ("an upgrade row that removes a later version", "ICE61",
     [(f'Maximum="{VERSION}"', 'Maximum="3.0.0.0"')], []),
    ("an upgrade row with no maximum, which removes every later version", "ICE61",
     [(f'Maximum="{VERSION}"\n                      IncludeMaximum="yes" ', '')], []),
    ("an upgrade property missing from SecureCustomProperties", "ICE61", [],
     ["UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED' "
      "WHERE `Property` = 'SecureCustomProperties'"]),
    ("the Programs folder never removed", "ICE64",
     [('<RemoveFolder Id="RemoveProgramsFolder" On="uninstall" />', '')], []),
    ("a shortcut in a public property's folder under the Start menu", "ICE90", [],
     ["INSERT INTO `Directory` (`Directory`, `Directory_Parent`, `DefaultDir`) "
      "VALUES ('MENUFOLDER', 'ProgramMenuFolder', 'Quorvane')",
      "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `DirProperty`, `InstallMode`) "
      "VALUES ('RemoveMenuFolder', 'StartMenuShortcut', 'MENUFOLDER', 2)",
      "UPDATE `Shortcut` SET `Directory_` = 'MENUFOLDER' WHERE `Shortcut` = 'Quorvane'"]),
    ("files in per-user folders of a package for all users", "ICE91",
     [('InstallScope="perUser"', 'InstallScope="perMachine"')], []),
    ("a package naming SystemFolder", "ICE105",
     [('<Directory Id="PersonalFolder" />',
       '<Directory Id="PersonalFolder" />\n<Directory Id="SystemFolder" />')], []),
    ("a value under HKEY_LOCAL_MACHINE", "ICE105", [],
     ["UPDATE `Registry` SET `Root` = 2 WHERE `Name` = 'StartMenuShortcut'"]),
    ("a package that needs Windows Installer 5.01", "PageCount",
     [('InstallerVersion="500"', 'InstallerVersion="501"')], []),
    ("an entry hidden from Settings, Apps", "SettingsApps",
     [('<Property Id="ARPNOMODIFY" Value="1" />',
       '<Property Id="ARPNOMODIFY" Value="1" />\n<Property Id="ARPSYSTEMCOMPONENT" Value="1" />')],
     []),
    ("an entry that cannot be removed", "SettingsApps",
     [('<Property Id="ARPNOMODIFY" Value="1" />',
       '<Property Id="ARPNOMODIFY" Value="1" />\n<Property Id="ARPNOREMOVE" Value="1" />')], []),
    ("an entry offering Repair", "SettingsApps",
     [('<Property Id="ARPNOREPAIR" Value="1" />', '')], []),
    ("an entry without its help link", "SettingsApps",
     [('<Property Id="ARPHELPLINK"', '<Property Id="ARPCOMMENTS"')], []),
]

# A copy of the package as built, changed after its code was set, and whether check-files.py
# must refuse its package code, as not the one its bytes give.
PACKAGE_CODE_CASES = [  # what, the change, refused
    ("as built", None, False),
    ("another code", lambda out: msi.edit(
        out, package_code="{0A6F7B0E-2B8C-4D7A-9E36-5C1F0D2B7A11}"), True),
    ("the zeroed code", lambda out: msi.edit(out, package_code=msi.ZERO_CODE), True),
    ("a table edited after the code was set", lambda out: msi.edit(out, lambda database: msi.sql(
        database, "UPDATE `Property` SET `Value` = '2.0.65536.0' "
        "WHERE `Property` = 'ProductVersion'")), True),
]
CHECK_FILES = HERE / "check-files.py"
FAILED = "check-msi-rules.py: FAIL: "  # how check-msi-rules.py says a rule fails


def build(stage, wxs_text, out, statements=()):
    wxs = out.with_suffix(".wxs")
    wxs.write_text(wxs_text)
    subprocess.run([sys.executable, str(RELEASE_FILES), "msi", str(stage), str(wxs), str(out),
                    EPOCH], check=True, capture_output=True)
    if statements:
        statements = [s(out) if callable(s) else s for s in statements]
        msi.edit(out, lambda database: [msi.sql(database, s) for s in statements])
    return out


def rules(checks, package, page):
    """check-msi-rules.py' exit code, the rules it fails and its output. It runs in an empty
    folder of its own, which it must leave empty: scripts/test runs it in the work tree."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([str(RULES), "--page", page, str(package)], capture_output=True,
                              text=True, cwd=folder)
        left = sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))
    checks.check(not left, f"check-msi-rules.py on {package.name} left {left} in the folder it "
                 "ran in, expected nothing")
    failed = {line[len(FAILED):].split(":", 1)[0] for line in done.stderr.splitlines()
              if line.startswith(FAILED)}
    return done.returncode, failed, done.stdout + done.stderr


def codes(path):
    package = msi.Package(path)
    properties = package.properties()
    return properties["ProductCode"], package.package_code(), properties["ProductVersion"]


def check_codes(checks, work, stage, source):
    first = build(stage, source, work / "first.msi")
    again = build(stage, source, work / "again.msi")
    checks.check(first.read_bytes() == again.read_bytes(),
                 "two builds of the same files differ, expected the same bytes")
    checks.check(codes(first) == codes(again),
                 f"the same files give {codes(first)} and {codes(again)}, expected the same")

    other_stage = work / "other-stage"
    shutil.copytree(stage, other_stage)
    with open(other_stage / "LICENSE.txt", "ab") as licence:
        licence.write(b" ")
    other = build(other_stage, source, work / "other.msi")
    (product, package, version), (product2, package2, version2) = codes(first), codes(other)
    checks.check(version == version2 == VERSION,
                 f"versions {version} and {version2}, expected {VERSION} for both")
    checks.check(product != product2, f"one byte more keeps the ProductCode {product}, "
                 "expected another")
    checks.check(package != package2, f"one byte more keeps the package code {package}, "
                 "expected another")
    # A fix that keeps a file's size, of each file the package takes in: its last byte other.
    for name in sorted(p.name for p in stage.iterdir()):
        same_size = work / f"same-size-{name}"
        shutil.copytree(stage, same_size)
        data = bytearray((same_size / name).read_bytes())
        data[-1] ^= 0x01
        (same_size / name).write_bytes(data)
        product3, package3, _ = codes(build(same_size, source, work / f"same-size-{name}.msi"))
        checks.check(product3 != product, f"{name} with one byte other and its size kept keeps "
                     f"the ProductCode {product}, expected another")
        checks.check(package3 != package, f"{name} with one byte other and its size kept keeps "
                     f"the package code {package}, expected another")
    for path in (first, other):
        rows = [row for row in msi.Package(path).table("Upgrade")
                if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
        checks.check(len(rows) == 1 and rows[0]["VersionMax"] == VERSION
                     and int(rows[0]["Attributes"]) & 0x200 and not int(rows[0]["Attributes"]) & 0x2,
                     f"{path.name}: the upgrade row does not replace its own version (one row, "
                     f"maximum {VERSION} inclusive, not only detecting): {rows}")


def check_package_codes(checks, work, built):
    for number, (what, change, refused) in enumerate(PACKAGE_CODE_CASES):
        copy = work / f"code-{number}.msi"
        shutil.copy(built, copy)
        if change is not None:
            change(copy)
        done = subprocess.run([sys.executable, str(CHECK_FILES), "--package-code", str(copy)],
                              capture_output=True, text=True)
        said = done.stdout + done.stderr
        if refused:
            checks.check(done.returncode == 1 and "is not its content's" in said,
                         f"{what}: check-files.py --package-code ended with {done.returncode}, "
                         f"expected 1, a refusal of the code as not its content's:\n{said}")
        else:
            checks.check(done.returncode == 0, f"{what}: check-files.py --package-code ended "
                         f"with {done.returncode}, expected 0:\n{said}")
        print(f"package code, {what}: check-files.py ended with {done.returncode}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", required=True, help="the program's page")
    parser.add_argument("wxs", type=Path)
    parser.add_argument("ico", type=Path)
    options = parser.parse_args()
    source = options.wxs.read_text()

    def body(checks):
        with tempfile.TemporaryDirectory() as scratch:
            work = Path(scratch)
            stage = work / "stage"
            stage.mkdir()
            (stage / "quorvane.exe").write_bytes(b"MZ a stand-in for the program")
            (stage / "LICENSE.txt").write_bytes(b"a stand-in for the licence\r\n")
            shutil.copy(options.ico, stage / "quorvane.ico")

            status, failed, output = rules(checks, build(stage, source, work / "real.msi"),
                                           options.page)
            checks.check(status == 0 and not failed,
                         f"the real source breaks {sorted(failed)}, expected none:\n{output}")

            for number, (name, rule, edits, statements) in enumerate(VARIANTS):
                text = source
                for old, new in edits:
                    if not checks.check(text.count(old) == 1, f"{name}: the source holds "
                                        f"{old!r} {text.count(old)} times, not once"):
                        break
                    text = text.replace(old, new)
                else:
                    variant = build(stage, text, work / f"v{number}.msi", statements)
                    status, failed, output = rules(checks, variant, options.page)
                    if checks.check(status == 1 and rule in failed,
                                    f"{name}: {rule} holds (exit {status}), expected it to "
                                    f"fail:\n{output}"):
                        print(f"{rule} fails on {name}")
            check_codes(checks, work, stage, source)
            check_package_codes(checks, work, work / "first.msi")

    return run("check-msi-rules-variants.py", body, f"the real source passes; {len(VARIANTS)} "
               "variants each fail their rule; the codes follow the content; "
               f"{len(PACKAGE_CODE_CASES) - 1} packages refused for a code not their content's", errors=(msi.Error,))


if __name__ == "__main__":
    sys.exit(main())
