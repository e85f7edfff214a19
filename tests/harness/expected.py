"""The program's texts that the checks expect, as typed once into tests/fixtures/expected-texts.txt
and read the same way by tests/ExpectedTexts.h and check-lib.sh's `expected`: the log's name,
the window's caption, the menu's, the buttons' and the chooser's texts. A line of the fixture
that is not a new key, a tab and a text, and a key it lacks, end the check at once: a fixture
misread would pass the checks on nothing. Importers set sys.dont_write_bytecode first."""

import re
from pathlib import Path

FIXTURE = Path(__file__).resolve().parent.parent / "fixtures" / "expected-texts.txt"


def _read():
    texts = {}
    for line in FIXTURE.read_text(encoding="utf-8").split("\n"):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 2 or not all(fields) or fields[0] in texts:
            raise SystemExit(f"{FIXTURE}: a line is not a new key, a tab and a text: {line!r}")
        texts[fields[0]] = fields[1]
    return texts


TEXTS = _read()


def text(key):
    """The fixture's text of key."""
    if key not in TEXTS:
        raise SystemExit(f"{FIXTURE} has no {key}")
    return TEXTS[key]


LOG_PREFIX = text("log.prefix")
CAPTION = text("window.caption")
MENU_FILE = text("menu.file")
MENU_OPEN = text("menu.open")
MENU_EXIT = text("menu.exit")
TOSS_COINS = text("button.toss")
RESET = text("button.reset")
FILTER = text("chooser.filter")


def access_key(item):
    """The key that & marks in a menu's or an item's text, as xdotool names it: "f" of "&File"."""
    marked = re.fullmatch(r"[^&]*&([A-Za-z0-9])[^&]*", item)
    if not marked:
        raise SystemExit(f"{FIXTURE}: {item!r} marks no one access key")
    return marked[1].lower()


def log_name(date, time, taken=0):
    """The log's name of a consultation first pressed on date at time, as the name writes them
    (05Mar2012 and 140327); taken is 2 and on for a name already taken, 0 for the first."""
    mark = f"{text('log.taken')}{taken}" if taken else ""
    return f"{LOG_PREFIX}{date}{text('log.between')}{time}{mark}{text('log.extension')}"


def log_pattern(english=False):
    """A log's name, with the groups day, month, year, time and taken (None for the first
    name); with english, the month's English short name alone."""
    month = text("log.english-month" if english else "log.month")
    return re.compile(
        f"{re.escape(LOG_PREFIX)}(?P<day>{text('log.day')})(?P<month>{month})"
        f"(?P<year>{text('log.year')}){re.escape(text('log.between'))}"
        f"(?P<time>{text('log.time')})"
        f"(?:{re.escape(text('log.taken'))}(?P<taken>{text('log.number')}))?"
        f"{re.escape(text('log.extension'))}")
