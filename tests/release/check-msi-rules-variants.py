#!/usr/bin/python3
"""The installer's validation rules (check-msi-rules.py) against packages that break them, and
the installer's codes against what the packages hold.

Builds the installer as scripts/release does (scripts/release-files.py msi), from the build's
configured quorvane.wxs, with stand-in files for the program and its licence. The real source
must pass every rule; each broken variant, made from it by one small edit of the source or of
the built tables, must fail the rule it breaks. Then the codes: the same files give the same
bytes and codes; one byte more in one file gives another ProductCode and package code with
the same version, and the upgrade row's maximum is that version, inclusive, so that either
package replaces the other.

Needs wixl, msiinfo and Debian's libmsi bindings (gir1.2-libmsi-1.0, python3-gi).

Usage: check-msi-rules-variants.py WXS ICO
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
RULES = HERE / "check-msi-rules.py"
RELEASE_FILES = HERE.parent.parent / "scripts" / "release-files.py"
EPOCH = "1700000000"
VERSION = "2.0.0.0"  # the project's version, as the configured source carries it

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
     [lambda msi: "UPDATE `Component` SET `KeyPath` = '"
      + next(r["KeyPath"] for r in table(msi, "Component") if r["Component"] == "Program")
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

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def build(stage, wxs_text, out, statements=()):
    wxs = out.with_suffix(".wxs")
    wxs.write_text(wxs_text)
    subprocess.run([sys.executable, str(RELEASE_FILES), "msi", str(stage), str(wxs), str(out),
                    EPOCH], check=True, capture_output=True)
    if statements:
        import gi

        gi.require_version("Libmsi", "1.0")
        from gi.repository import Libmsi

        statements = [s(out) if callable(s) else s for s in statements]
        database = Libmsi.Database.new(str(out), Libmsi.DbFlags.TRANSACT, None)
        for statement in statements:
            query = Libmsi.Query.new(database, statement)
            query.execute(None)
            query.close()
        database.commit()
    return out


def rules(msi):
    """check-msi-rules.py' exit code, the rules it fails and its output. It runs in an empty
    folder of its own, which it must leave empty: scripts/test runs it in the work tree."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run([str(RULES), str(msi)], capture_output=True, text=True, cwd=folder)
        left = sorted(str(p.relative_to(folder)) for p in Path(folder).rglob("*"))
    check(not left, f"check-msi-rules.py on {msi.name} left {left} in the folder it ran in")
    failed = {line.split(":", 1)[0] for line in done.stdout.splitlines() if ": FAIL: " in line}
    return done.returncode, failed, done.stdout


def table(msi, name):
    # In the package's own scratch folder: msiinfo writes a table's streams where it runs.
    lines = subprocess.run(["msiinfo", "export", str(msi), name], capture_output=True,
                           check=True, cwd=msi.parent).stdout.decode().split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def codes(msi):
    properties = {row["Property"]: row["Value"] for row in table(msi, "Property")}
    summary = subprocess.run(["msiinfo", "suminfo", str(msi)], capture_output=True, text=True,
                             check=True, cwd=msi.parent).stdout
    package = next(line.split(": ", 1)[1] for line in summary.splitlines()
                   if line.startswith("Revision number"))
    return properties["ProductCode"], package, properties["ProductVersion"]


def check_codes(work, stage, source):
    first = build(stage, source, work / "first.msi")
    again = build(stage, source, work / "again.msi")
    check(first.read_bytes() == again.read_bytes(), "two builds of the same files differ")
    check(codes(first) == codes(again), f"the same files give {codes(first)} and {codes(again)}")

    other_stage = work / "other-stage"
    shutil.copytree(stage, other_stage)
    with open(other_stage / "LICENSE.txt", "ab") as licence:
        licence.write(b" ")
    other = build(other_stage, source, work / "other.msi")
    (product, package, version), (product2, package2, version2) = codes(first), codes(other)
    check(version == version2 == VERSION, f"versions {version} and {version2}")
    check(product != product2, f"one byte more keeps the ProductCode {product}")
    check(package != package2, f"one byte more keeps the package code {package}")
    for msi in (first, other):
        rows = [row for row in table(msi, "Upgrade") if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
        check(len(rows) == 1 and rows[0]["VersionMax"] == VERSION
              and int(rows[0]["Attributes"]) & 0x200 and not int(rows[0]["Attributes"]) & 0x2,
              f"{msi.name}: the upgrade row does not replace its own version: {rows}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    wxs, ico = Path(sys.argv[1]), Path(sys.argv[2])
    source = wxs.read_text()
    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        stage = work / "stage"
        stage.mkdir()
        (stage / "quorvane.exe").write_bytes(b"MZ a stand-in for the program")
        (stage / "LICENSE.txt").write_bytes(b"a stand-in for the licence\r\n")
        shutil.copy(ico, stage / "quorvane.ico")

        status, failed, output = rules(build(stage, source, work / "real.msi"))
        check(status == 0 and not failed, f"the real source breaks {sorted(failed)}:\n{output}")

        for number, (name, rule, edits, statements) in enumerate(VARIANTS):
            text = source
            for old, new in edits:
                if not check(text.count(old) == 1, f"{name}: the source holds {old!r} "
                             f"{text.count(old)} times, not once"):
                    break
                text = text.replace(old, new)
            else:
                status, failed, output = rules(build(stage, text, work / f"v{number}.msi",
                                                     statements))
                if check(status == 1 and rule in failed,
                         f"{name}: {rule} holds (exit {status}):\n{output}"):
                    print(f"{rule} fails on {name}")
        check_codes(work, stage, source)
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    if failures:
        return 1
    print(f"check-msi-rules-variants.py: the real source passes; {len(VARIANTS)} variants each "
          "fail their rule; the codes follow the content")
    return 0


if __name__ == "__main__":
    sys.exit(main())
