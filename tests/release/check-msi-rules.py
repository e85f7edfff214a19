#!/usr/bin/python3
"""Applies to an installer the validation rules of Windows Installer (its Internal
Consistency Evaluators, ICEs) that bear on a package installed for one user, and what
Settings, Apps shows of it, reading the package's tables with msiinfo. No validator of
Windows' own runs on Linux, and wixl runs none, so each rule is written here from
Microsoft's page of it, named beside it.

A warning of a rule counts as a failure too, but for two that the design takes on purpose
and that are checked for what makes them harmless: ICE91's (files in per-user folders, for
a package that installs only per user) and ICE61's for the upgrade row whose maximum is the
package's own version, inclusive (a package of the same version with other content replaces
the installed one).

Prints each rule with its result and ends with 1 when any rule fails. PAGE is the program's
page, which Settings, Apps links to: the one the tests type
(QUORVANE_EXPECTED_PAGE).

Usage: check-msi-rules.py --page PAGE MSI
"""

import argparse
import functools
import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of the modules in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts" / "lib"))
from checks import Checks  # noqa: E402
import msi  # noqa: E402

# The folders of the user's profile: those that never vary with ALLUSERS (ICE91's list) and
# those that are the user's own in a per-user installation.
PER_USER_ONLY_FOLDERS = {
    "AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder", "PrintHoodFolder",
    "RecentFolder", "SendToFolder", "MyPicturesFolder", "LocalAppDataFolder",
}
PROFILE_FOLDERS = PER_USER_ONLY_FOLDERS | {
    "DesktopFolder", "ProgramMenuFolder", "StartMenuFolder", "StartupFolder",
    "TemplateFolder", "AdminToolsFolder",
}
MACHINE_FOLDERS = {
    "ProgramFilesFolder", "ProgramFiles64Folder", "CommonFilesFolder", "CommonFiles64Folder",
    "CommonAppDataFolder", "WindowsFolder", "SystemFolder", "System64Folder", "System16Folder",
    "FontsFolder", "TempFolder", "WindowsVolume",
}
# ICE105's system folders, which a per-user package must not name.
ICE105_FOLDERS = {
    "AdminToolsFolder", "CommonAppDataFolder", "FontsFolder", "System16Folder",
    "System64Folder", "SystemFolder", "TempFolder", "WindowsFolder", "WindowsVolume",
}
STANDARD_FOLDERS = PROFILE_FOLDERS | MACHINE_FOLDERS | {"TARGETDIR"}

REGISTRY_KEY_PATH = 0x4  # msidbComponentAttributesRegistryKeyPath
HKCR, HKCU, HKLM, HKU, HKMU = 0, 1, 2, 3, -1
ONLY_DETECT = 0x2  # msidbUpgradeAttributesOnlyDetect
MAX_INCLUSIVE = 0x200  # msidbUpgradeAttributesVersionMaxInclusive
NO_IMPERSONATE = 0x800  # msidbCustomActionTypeNoImpersonate: runs elevated
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")


class Package(msi.Package):
    """The package's tables (scripts/lib/msi.py), with the folders' places in the profile."""

    def directories(self):
        return {row["Directory"]: row for row in self.table("Directory")}

    def ancestors(self, directory):
        """directory and the folders above it, nearest first."""
        directories, chain = self.directories(), []
        while directory and directory not in chain:
            chain.append(directory)
            directory = directories.get(directory, {}).get("Directory_Parent", "")
        return chain

    def in_profile(self, directory):
        return any(d in PROFILE_FOLDERS for d in self.ancestors(directory))

    def in_machine_folder(self, directory):
        return any(d in MACHINE_FOLDERS for d in self.ancestors(directory))

    def registry(self):
        return {row["Registry"]: row for row in self.table("Registry")}

    def components(self):
        return {row["Component"]: row for row in self.table("Component")}


def version_fields(text):
    return [int(field) for field in text.split(".")] if re.fullmatch(r"\d+(\.\d+){0,3}", text) else None


def valid_product_version(text):
    """major.minor.build with at most 255, 255 and 65535; a fourth field is ignored."""
    fields = version_fields(text)
    return (fields is not None and len(fields) >= 3 and fields[0] <= 255 and fields[1] <= 255
            and fields[2] <= 65535 and all(f <= 65535 for f in fields[3:]))


def ordered(text):
    # Windows Installer orders products by the first three fields alone.
    return tuple(version_fields(text)[:3])


def registry_key_path_problem(package, component, roots):
    """Why component's key path is not a registry value of its own under one of roots."""
    if not int(component["Attributes"]) & REGISTRY_KEY_PATH:
        return "its KeyPath is a file, not a registry key"
    entry = package.registry().get(component["KeyPath"])
    if not component["KeyPath"]:
        return "its KeyPath is null"
    if entry is None:
        return f"its KeyPath registry key {component['KeyPath']} does not exist"
    if entry["Component_"] != component["Component"]:
        return f"its KeyPath {component['KeyPath']} belongs to {entry['Component_']}"
    if int(entry["Root"]) not in roots:
        return f"its KeyPath registry key has root {entry['Root']}, not HKCU"
    return None


def ice18(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice18
    problems = []
    files = {row["Component_"] for row in package.table("File")}
    created = {(row["Directory_"], row["Component_"]) for row in package.table("CreateFolder")}
    for component in package.components().values():
        if component["KeyPath"]:
            continue
        name, directory = component["Component"], component["Directory_"]
        if directory == "SystemFolder":
            problems.append(f"{name}: SystemFolder is its key path")
        others = any(row["Component_"] == name and row.get(column) == directory
                     for table, column in (("RemoveFile", "DirProperty"),
                                           ("DuplicateFile", "DestFolder"),
                                           ("MoveFile", "DestFolder"))
                     for row in package.table(table))
        if name not in files and not others and (directory, name) not in created:
            problems.append(f"{name}: its key path is the folder {directory}, which the "
                            "CreateFolder table does not list")
    return problems


def ice24(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice24
    properties, problems = package.properties(), []
    if not GUID.fullmatch(properties.get("ProductCode", "")):
        problems.append(f"ProductCode {properties.get('ProductCode')!r} is no GUID in capitals")
    # https://learn.microsoft.com/en-us/windows/win32/msi/productversion
    if not valid_product_version(properties.get("ProductVersion", "")):
        problems.append(f"ProductVersion {properties.get('ProductVersion')!r} is not "
                        "major.minor.build within 255.255.65535")
    # The Language data type: a numeric language identifier (LANGID), 16 bits, not 0.
    language = properties.get("ProductLanguage", "")
    if not (language.isdigit() and 0 < int(language) <= 0xFFFF):
        problems.append(f"ProductLanguage {language!r} is no language identifier")
    return problems


def ice38(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice38
    problems = []
    for component in package.components().values():
        if package.in_profile(component["Directory_"]):
            problem = registry_key_path_problem(package, component, {HKCU})
            if problem:
                problems.append(f"{component['Component']} installs to the user profile: {problem}")
    return problems


def ice43(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice43
    features = {row["Feature"] for row in package.table("Feature")}
    problems = []
    components = package.components()
    for shortcut in package.table("Shortcut"):
        if shortcut["Target"] in features:
            continue  # advertised
        component = components.get(shortcut["Component_"])
        if component is None:
            problems.append(f"shortcut {shortcut['Shortcut']}: no component {shortcut['Component_']}")
            continue
        problem = registry_key_path_problem(package, component, {HKCU, HKMU})
        if problem:
            problems.append(f"{component['Component']} has non-advertised shortcuts: {problem}")
    return problems


def ice57(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice57
    kinds = {name: set() for name in package.components()}
    components = package.components()

    def folder_kind(directory):
        if package.in_profile(directory):
            return "per-user"
        return "per-machine" if package.in_machine_folder(directory) else "either"

    root_kind = {HKCU: "per-user", HKLM: "per-machine", HKU: "per-machine", HKCR: "either",
                 HKMU: "either"}
    for entry in package.table("Registry"):
        kinds.setdefault(entry["Component_"], set()).add(root_kind[int(entry["Root"])])
    for row in package.table("File"):
        component = components.get(row["Component_"])
        if component:
            kinds[row["Component_"]].add(folder_kind(component["Directory_"]))
    for component in components.values():
        if not component["KeyPath"]:
            kinds[component["Component"]].add(folder_kind(component["Directory_"]))
    features = {row["Feature"] for row in package.table("Feature")}
    for shortcut in package.table("Shortcut"):
        if shortcut["Target"] not in features:
            kinds.setdefault(shortcut["Component_"], set()).add(
                folder_kind(shortcut["Directory_"]))
    problems = []
    for name, found in sorted(kinds.items()):
        if {"per-user", "per-machine"} <= found or ("either" in found and len(found) > 1):
            problems.append(f"{name} mixes {' and '.join(sorted(found))} data")
    return problems


def ice61(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice61
    properties, problems, accepted = package.properties(), [], []
    secure = set(properties.get("SecureCustomProperties", "").split(";"))
    version = properties.get("ProductVersion", "")
    seen = set()
    for row in package.table("Upgrade"):
        action, attributes = row["ActionProperty"], int(row["Attributes"])
        if action in properties:
            problems.append(f"{action} is authored in the Property table")
        if action != action.upper():
            problems.append(f"{action} must not contain lowercase letters")
        if action not in secure:
            problems.append(f"{action} must be added to SecureCustomProperties")
        if action in seen:
            problems.append(f"{action} may be used in only one record of the Upgrade table")
        seen.add(action)
        low, high = row["VersionMin"], row["VersionMax"]
        invalid = [bound for bound in (low, high) if bound and not valid_product_version(bound)]
        problems += [f"{action}: {bound!r} is no valid product version" for bound in invalid]
        if invalid:
            continue
        if low and high and ordered(high) < ordered(low):
            problems.append(f"{action}: VersionMax {high} is less than VersionMin {low}")
        # "No attempt is made to remove a newer or equal version of the current product": a
        # row of this product's UpgradeCode that does more than detect removes every version
        # from its minimum up to its maximum, and every later one when it has no maximum.
        if row["UpgradeCode"] == properties.get("UpgradeCode") and not attributes & ONLY_DETECT:
            if not high:
                problems.append(f"{action} has no maximum, so it removes every version from "
                                f"{low or 'the first'} on, newer ones than {version} too")
            elif not valid_product_version(version):
                pass  # ICE24 fails the product's version itself
            elif ordered(high) > ordered(version):
                problems.append(f"{action} removes a newer version ({high} over {version})")
            elif ordered(high) == ordered(version) and attributes & MAX_INCLUSIVE:
                accepted.append(f"{action} replaces the same version {version} (by design)")
    return problems, accepted


def ice64(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice64
    removed = {row["DirProperty"] for row in package.table("RemoveFile")
               if not row["FileName"] and int(row["InstallMode"]) & 2}
    return [f"the directory {name} is in the user profile but is not listed in the RemoveFile "
            "table" for name in package.directories()
            if name not in STANDARD_FOLDERS and package.in_profile(name) and name not in removed]


def ice90(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice90
    return [f"the shortcut {row['Shortcut']} has a directory that is a public property (ALL "
            "CAPS) and is under the user profile" for row in package.table("Shortcut")
            if row["Directory_"] == row["Directory_"].upper() and package.in_profile(row["Directory_"])]


def per_user_only(package):
    """Why the package could be installed for all users, or None when it installs per user only."""
    properties = package.properties()
    if properties.get("ALLUSERS"):
        return f"ALLUSERS is {properties['ALLUSERS']!r}"
    if "MSIINSTALLPERUSER" in properties:
        return "MSIINSTALLPERUSER is set"
    words = int(package.summary().get("Source", "0").split()[0])
    if not words & 8:
        return "the word count asks for elevation"
    return None


def ice91(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice91
    components = package.components()
    placed = [f"file {row['File']}" for row in package.table("File")
              if any(d in PER_USER_ONLY_FOLDERS
                     for d in package.ancestors(components[row["Component_"]]["Directory_"]))]
    placed += [f"shortcut {row['Shortcut']}" for row in package.table("Shortcut")
               if any(d in PER_USER_ONLY_FOLDERS for d in package.ancestors(row["Directory_"]))]
    placed += [f"ini file {row['IniFile']}" for row in package.table("IniFile")
               if any(d in PER_USER_ONLY_FOLDERS for d in package.ancestors(row["DirProperty"]))]
    if not placed:
        return [], []
    why = per_user_only(package)
    if why:
        return [f"{', '.join(placed)} go to per-user folders that do not vary with ALLUSERS, "
                f"and the package may be installed for all users: {why}"], []
    return [], [f"{len(placed)} files and shortcuts in per-user folders, in a per-user package"]


def ice105(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/ice-105
    problems = [f"custom action {row['Action']} runs elevated" for row in package.table("CustomAction")
                if int(row["Type"]) & NO_IMPERSONATE]
    problems += [f"the Directory table holds {name}" for name in package.directories()
                 if name in ICE105_FOLDERS]
    problems += [f"assembly {row['Component_']} goes to the global assembly cache"
                 for row in package.table("MsiAssembly") if not row.get("File_Application")]
    problems += [f"data source {row['DataSource']}" for row in package.table("ODBCDataSource")]
    problems += [f"service {row['ServiceInstall']}" for row in package.table("ServiceInstall")]
    problems += [f"registry value {row['Registry']} under HKEY_LOCAL_MACHINE"
                 for row in package.table("Registry") if int(row["Root"]) == HKLM]
    return problems


def page_count(package):
    # https://learn.microsoft.com/en-us/windows/win32/msi/page-count-summary
    # Windows 10 and 11 carry Windows Installer 5.0: a package must ask for no more than 500.
    found = re.match(r"(\d+)", package.summary().get("Version", ""))
    if not found:
        return ["the summary has no Page Count"]
    return [] if int(found[1]) <= 500 else [f"Page Count {found[1]} asks for a Windows Installer "
                                            "newer than 5.0"]


def settings_apps(package, page):
    """The entry in Settings, Apps: shown, removable, with its page, icon, publisher, version;
    no Modify, no Repair."""
    # https://learn.microsoft.com/en-us/windows/win32/msi/configuring-add-remove-programs-with-windows-installer
    properties, problems = package.properties(), []
    # https://learn.microsoft.com/en-us/windows/win32/msi/arpsystemcomponent: its presence
    # hides the entry; https://learn.microsoft.com/en-us/windows/win32/msi/arpnoremove
    # blocks its removal and drops its UninstallString.
    for name in ("ARPSYSTEMCOMPONENT", "ARPNOREMOVE"):
        if name in properties:
            problems.append(f"{name} is set: the entry would be hidden or not removable")
    for name, expected in {"ARPNOMODIFY": "1", "ARPNOREPAIR": "1"}.items():
        if properties.get(name) != expected:
            problems.append(f"{name} is {properties.get(name)!r}, not {expected!r}")
    # https://learn.microsoft.com/en-us/windows/win32/msi/arpurlinfoabout
    for name in ("ARPURLINFOABOUT", "ARPHELPLINK"):
        if properties.get(name) != page:
            problems.append(f"{name} is {properties.get(name)!r}, not the program's page {page!r}")
    icons = {row["Name"] for row in package.table("Icon")}
    if properties.get("ARPPRODUCTICON") not in icons:
        problems.append(f"ARPPRODUCTICON {properties.get('ARPPRODUCTICON')!r} names no icon")
    for name in ("ProductName", "Manufacturer", "ProductVersion"):
        if not properties.get(name):
            problems.append(f"{name} is empty")
    # The entry is written by RegisterProduct and PublishProduct; a condition could skip them.
    sequence = {row["Action"]: row["Condition"] for row in package.table("InstallExecuteSequence")}
    for action in ("RegisterProduct", "PublishProduct"):
        if action not in sequence or sequence[action]:
            problems.append(f"{action} is not run unconditionally")
    # Nor may the package write the entry's values itself.
    problems += [f"registry value {row['Registry']} writes into the Uninstall key"
                 for row in package.table("Registry")
                 if row["Key"].lower().startswith(r"software\microsoft\windows\currentversion\uninstall")]
    return problems


RULES = {
    "ICE18": ice18, "ICE24": ice24, "ICE38": ice38, "ICE43": ice43, "ICE57": ice57,
    "ICE61": ice61, "ICE64": ice64, "ICE90": ice90, "ICE91": ice91, "ICE105": ice105,
    "PageCount": page_count, "SettingsApps": settings_apps,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", required=True, help="the program's page")
    parser.add_argument("msi", type=Path)
    options = parser.parse_args()
    checks = Checks("check-msi-rules.py")
    rules = dict(RULES, SettingsApps=functools.partial(settings_apps, page=options.page))
    try:
        package = Package(options.msi)
        for name, rule in rules.items():
            result = rule(package)
            problems, accepted = result if isinstance(result, tuple) else (result, [])
            for problem in problems:
                checks.check(False, f"{name}: {problem}")
            for note in accepted:
                print(f"{name}: accepted warning: {note}")
            if not problems:
                print(f"{name}: pass")
    except msi.Error as error:
        checks.check(False, str(error))
    failed = {failure.split(":", 1)[0] for failure in checks.failures}
    print(f"check-msi-rules.py: {options.msi.name}: {len(rules) - len(failed)} of {len(rules)} "
          "rules hold")
    return checks.finish()


if __name__ == "__main__":
    sys.exit(main())
