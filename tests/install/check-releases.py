#!/usr/bin/python3
"""Checks that the four places that list Quorvane's releases agree: the record
(app/resources/releases.txt), the README's Releases section, the AppStream entry's <releases> and
the Debian changelog, both as the build made them. Each names the same releases, newest
first, with the same dates; the AppStream entry and the changelog carry the record's notes;
the newest release, and every release file the README names, is of the project's version
(as scripts/lib/version.sh reads it); the changelog is read as dpkg reads every entry of it
(dpkg-parsechangelog --all), and each entry is signed by CONTACT, the one the tests type.

Usage: check-releases.py RECORD README METAINFO CHANGELOG CONTACT
"""

import email.utils
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from debian.deb822 import Deb822

sys.dont_write_bytecode = True  # no byte-code cache of the harness in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
from checks import run  # noqa: E402
from version import project_version  # noqa: E402


def from_record(checks, path):
    releases = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("#") or not line:
            continue
        found = re.fullmatch(r"(\d+(?:\.\d+)*) (\d{4}-\d\d-\d\d)", line)
        if found:
            releases.append((found[1], found[2], []))
        elif checks.check(releases and line.startswith("  "), f"record: stray line "
                          f"{line!r}, expected 'VERSION YYYY-MM-DD' or an indented note"):
            releases[-1][2].append(line.strip())
    return releases


def from_readme(checks, path, version):
    text = path.read_text(encoding="utf-8")
    # The release's files the README names to download and to run, of the version built.
    named = re.findall(r"\bquorvane[-_](\d+(?:\.\d+)+)(?=[-_]|\.tar)", text)
    checks.check(named and set(named) == {version}, f"the README's file names are of the "
                 f"version(s) {sorted(set(named))}, not {version}")
    section = re.search(r"^## Releases\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not checks.check(section, "README has no section '## Releases'"):
        return []
    return re.findall(r"^- (\d+(?:\.\d+)*), (\d{4}-\d\d-\d\d): ", section[1], re.M)


def from_metainfo(path):
    releases = []
    for release in ElementTree.parse(path).getroot().iterfind("releases/release"):
        notes = [" ".join(item.text.split()) for item in release.iterfind("description/ul/li")]
        releases.append((release.get("version"), release.get("date"), notes))
    return releases


def from_changelog(checks, path, contact):
    # Every entry, one paragraph each: without --all, dpkg reads the newest entry alone.
    done = subprocess.run(["dpkg-parsechangelog", "-l", str(path), "--all", "--format",
                           "rfc822"], capture_output=True, text=True)
    checks.check(done.returncode == 0, f"dpkg-parsechangelog cannot read {path}: {done.stderr}")
    headings = re.findall(r"^quorvane \(([^)]+)\)", path.read_text(encoding="utf-8"), re.M)
    entries = list(Deb822.iter_paragraphs(done.stdout))
    checks.check([e["Version"] for e in entries] == headings,
                 f"changelog: entries {headings}, dpkg reads {[e['Version'] for e in entries]}")
    releases = []
    for entry in entries:
        version, stamp = entry["Version"], entry["Date"]
        checks.check((entry["Source"], entry["Distribution"], entry["Urgency"]) ==
                     ("quorvane", "unstable", "medium"), f"changelog: {version}: source, "
                     f"distribution and urgency {entry['Source']}, {entry['Distribution']}, "
                     f"{entry['Urgency']}, expected quorvane, unstable, medium")
        checks.equal(f"changelog: {version}: the trailer's maintainer", entry["Maintainer"],
                     contact)
        body = entry["Changes"]
        when = email.utils.parsedate_to_datetime(stamp)
        # The weekday must be the date's own: parsing ignores it, formatting does not.
        checks.check(email.utils.format_datetime(when) == stamp,
              f"changelog: {version}: '{stamp}' is not the RFC 2822 form of its date")
        notes = re.findall(r"^ *\* (.+)$", body, re.M)
        releases.append((version, when.date().isoformat(), notes))
    return releases


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    record, readme, metainfo, changelog = map(Path, sys.argv[1:5])
    contact = sys.argv[5]
    version = project_version()

    def body(checks):
        recorded = from_record(checks, record)
        checks.check(recorded, "the record lists no release")
        checks.check(recorded and recorded[0][0] == version,
                     f"the newest recorded release is {recorded[0][0] if recorded else None}, "
                     f"the build's version {version}")
        dates = [date for _, date, _ in recorded]
        checks.check(dates == sorted(dates, reverse=True),
                     f"the record is not newest first: {dates}")
        checks.check(all(notes for _, _, notes in recorded),
                     f"a recorded release without notes: {[v for v, _, n in recorded if not n]}")
        listed = [(v, d) for v, d, _ in recorded]
        readme_listed = from_readme(checks, readme, version)
        checks.check(readme_listed == listed, f"README lists {readme_listed}, the record {listed}")
        appstream = from_metainfo(metainfo)
        checks.check(appstream == recorded,
                     f"the AppStream entry lists {appstream}, the record {recorded}")
        debian = from_changelog(checks, changelog, contact)
        checks.check(debian == recorded, f"the changelog lists {debian}, the record {recorded}")

    return run("check-releases.py", body, f"the release(s), newest {version}, agree in the "
               "README, the AppStream entry and the changelog")


if __name__ == "__main__":
    sys.exit(main())
