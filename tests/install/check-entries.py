#!/usr/bin/python3
"""Reads the installed tree's entries as the tools that meet them read them, and holds them
to the names typed in tests/CMakeLists.txt:

- the desktop entry, share/applications/APP_ID.desktop, as GLib's desktop-entry reader
  (Gio.DesktopAppInfo, which menus built on GLib use) loads it: an application shown in the
  menu (not Hidden, not NoDisplay), started without a terminal, running the installed
  bin/quorvane, named Quorvane, with the application id as its icon;
- the AppStream entry, share/metainfo/APP_ID.metainfo.xml: its homepage is the page, and its
  stock icon is one the tree installs in the hicolor theme at 64x64 and 128x128, the sizes
  AppStream asks a desktop application's stock icon to have (a software centre shows a
  generic icon otherwise);
- the copyright file, share/doc/quorvane/copyright, as Debian's own parser (python3-debian)
  reads it, strictly: its Upstream-Contact is the contact, its Source the page, one Files: *
  paragraph with LICENSE's copyright line and License: Expat, and a stand-alone Expat
  paragraph whose text is LICENSE's.

With --check-desktop-reading DESKTOP, checks the desktop entry's check on copies of the
entry DESKTOP, each with one key set or removed (DESKTOP_CASES), in a scratch tree that
installs bin/quorvane: each must be refused for that key alone.

Usage: check-entries.py PREFIX LICENSE --app-id ID --page URL --contact CONTACT
       check-entries.py --check-desktop-reading DESKTOP --app-id ID
"""

import argparse
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

from debian.copyright import Copyright, Error  # noqa: E402

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import Checks, run  # noqa: E402

COPYRIGHT_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def check_desktop_entry(checks, prefix, app_id):
    path = prefix / "share/applications" / f"{app_id}.desktop"
    if not checks.check(path.is_file(), f"there is no desktop entry {path}"):
        return
    # GLib lists an entry only when its program is on the PATH, as the installed bin/ is.
    os.environ["PATH"] = f"{prefix / 'bin'}:{os.environ.get('PATH', '')}"
    try:
        entry = Gio.DesktopAppInfo.new_from_filename(str(path))
    except TypeError:  # the constructor gave nothing: GLib would not list it at all
        entry = None
    if not checks.check(entry is not None, f"GLib reads no application from {path.name}: it "
                        "is not of Type=Application, its program is not in bin/, or "
                        "it is not a desktop entry"):
        return
    # Hidden=true means the entry is deleted; GLib still reads it, and lists it nowhere.
    checks.check(not entry.get_is_hidden(), f"{path.name} has Hidden=true: it is as if "
                 "deleted")
    checks.check(not entry.get_nodisplay(), f"{path.name} has NoDisplay=true: the menu "
                 "would not show it")
    checks.check(not entry.get_boolean("Terminal"), f"{path.name} has Terminal=true: the menu "
                 "would open a terminal beside the window")
    checks.equal(f"{path.name}'s Name", entry.get_name(), "Quorvane")
    checks.equal(f"{path.name}'s program (Exec)", entry.get_executable(), "quorvane")
    # GLib reads an entry without Exec (it gives no program): the line above refuses it.
    if entry.get_executable() is not None:
        checks.check((prefix / "bin" / entry.get_executable()).is_file(),
                     f"{path.name} runs {entry.get_executable()!r}, which the tree does not "
                     "install in bin/")
    checks.equal(f"{path.name}'s Icon", entry.get_string("Icon"), app_id)


# The entry as installed with one key set (or removed, None), and what the check must refuse
# it for, as freedesktop.org's desktop entry rules and GLib's reader have it: an entry that
# is of another Type is no application GLib reads ("unread"), one that is Hidden one it lists
# nowhere; an Application's Exec is required.
DESKTOP_CASES = [  # what, key, its value, refused for
    ("as installed", None, None, set()),
    ("Terminal=true", "Terminal", "true", {"Terminal"}),
    ("NoDisplay=true", "NoDisplay", "true", {"NoDisplay"}),
    ("no Exec", "Exec", None, {"Exec"}),
    ("Hidden=true", "Hidden", "true", {"Hidden"}),
    ("Type=Link", "Type", "Link", {"unread"}),
    ("another Name", "Name", "Other", {"Name"}),
    ("another Icon", "Icon", "other", {"Icon"}),
    ("Exec of a program not on the PATH", "Exec", "elsewhere", {"unread"}),
]
# The words of each of check_desktop_entry's failures, and what it refused.
REFUSALS = [("GLib reads no application", "unread"), ("has Hidden=true", "Hidden"),
            ("has NoDisplay=true", "NoDisplay"),
            ("has Terminal=true", "Terminal"), ("'s Name:", "Name"),
            ("'s program (Exec)", "Exec"), ("which the tree does not install", "bin"),
            ("'s Icon:", "Icon")]


class Collected(Checks):
    """A row's failures, kept to be compared, not printed as the check's own."""

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return bool(condition)


def with_key(text, key, value):
    """The entry's text with KEY set to VALUE, in its group, or removed when VALUE is None."""
    lines = [line for line in text.splitlines() if not line.startswith(f"{key}=")]
    if value is not None:
        lines.insert(1, f"{key}={value}")  # after [Desktop Entry]
    return "\n".join(lines) + "\n"


def check_desktop_reading(checks, desktop, app_id):
    text = desktop.read_text(encoding="utf-8")
    with tempfile.TemporaryDirectory() as scratch:
        for number, (what, key, value, expected) in enumerate(DESKTOP_CASES):
            prefix = Path(scratch, str(number))
            (prefix / "bin").mkdir(parents=True)
            (prefix / "bin/quorvane").write_text("#!/bin/sh\n")
            (prefix / "bin/quorvane").chmod(0o755)
            (prefix / "share/applications").mkdir(parents=True)
            (prefix / "share/applications" / f"{app_id}.desktop").write_text(
                with_key(text, key, value) if key else text, encoding="utf-8")
            row = Collected(what)
            check_desktop_entry(row, prefix, app_id)
            refused = sorted({next((name for words, name in REFUSALS if words in message),
                                   message) for message in row.failures})
            print(f"{what}: refused for {refused}")
            checks.equal(f"{what}: refused for", refused, sorted(expected))
    return f"{len(DESKTOP_CASES)} desktop entries refused for the key each changes, and no other"


def check_appstream(checks, prefix, app_id, page):
    path = prefix / "share/metainfo" / f"{app_id}.metainfo.xml"
    if not checks.check(path.is_file(), f"there is no AppStream entry {path}"):
        return
    root = ElementTree.parse(path).getroot()
    homepages = [url.text for url in root.iterfind("url[@type='homepage']")]
    checks.equal("the AppStream entry's homepage", homepages, [page])
    stock = [icon.text for icon in root.iterfind("icon[@type='stock']")]
    if not checks.check(len(stock) == 1, f"the AppStream entry names {stock} as its stock "
                        "icon, expected one"):
        return
    for size in (64, 128):
        icon = prefix / f"share/icons/hicolor/{size}x{size}/apps/{stock[0]}.png"
        checks.check(icon.is_file(), f"the AppStream entry's stock icon {stock[0]!r} is not "
                     f"installed at {size}x{size}: no {icon.relative_to(prefix)}")


def check_copyright(checks, prefix, licence, contact, page):
    path = prefix / "share/doc/quorvane/copyright"
    if not checks.check(path.is_file(), f"there is no {path.relative_to(prefix)}"):
        return
    lines = licence.read_text(encoding="utf-8").splitlines()
    at = next(i for i, line in enumerate(lines) if re.fullmatch(r"Copyright \(c\) .+", line))
    holder, text = lines[at][len("Copyright (c) "):], "\n".join(lines[at + 1:]).strip()
    try:
        with path.open(encoding="utf-8") as stream:
            parsed = Copyright(stream, strict=True)
    except (Error, ValueError) as error:
        checks.check(False, f"copyright is not machine-readable: {error}")
        return
    header = parsed.header
    checks.equal("copyright's Format", header.format, COPYRIGHT_FORMAT)
    checks.equal("copyright's Upstream-Name", header.upstream_name, "Quorvane")
    checks.equal("copyright's Upstream-Contact", header.upstream_contact, (contact,))
    checks.equal("copyright's Source", header.source, page)
    files = list(parsed.all_files_paragraphs())
    checks.equal("copyright's Files paragraphs", [p.files for p in files], [("*",)])
    for paragraph in files:
        checks.equal("Files: *'s Copyright", paragraph.copyright, holder)
        checks.equal("Files: *'s License", paragraph.license.synopsis, "Expat")
    licences = [(p.license.synopsis, p.license.text) for p in parsed.all_license_paragraphs()]
    if checks.equal("copyright's License paragraphs", [s for s, _ in licences], ["Expat"]):
        checks.check(licences[0][1].strip() == text, "the Expat paragraph's text is not "
                     "LICENSE's")


def main():
    if sys.argv[1:2] == ["--check-desktop-reading"]:
        parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
        parser.add_argument("--check-desktop-reading", type=Path, required=True)
        parser.add_argument("--app-id", required=True)
        options = parser.parse_args()
        return run("check-entries.py", lambda checks: check_desktop_reading(
            checks, options.check_desktop_reading, options.app_id))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("prefix", type=Path)
    parser.add_argument("licence", type=Path)
    parser.add_argument("--app-id", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--contact", required=True)
    options = parser.parse_args()

    def body(checks):
        check_desktop_entry(checks, options.prefix, options.app_id)
        check_appstream(checks, options.prefix, options.app_id, options.page)
        check_copyright(checks, options.prefix, options.licence, options.contact, options.page)

    return run("check-entries.py", body, f"{options.app_id}'s desktop entry, AppStream entry "
               "and copyright read as their tools read them")


if __name__ == "__main__":
    sys.exit(main())
