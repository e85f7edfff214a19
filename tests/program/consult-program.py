#!/usr/bin/python3
"""Starts the real program as a user would and consults through the keyboard.

On an X server of its own (Xvfb), in a fresh empty folder (or the one given), the program is
started in an environment of the test's own (tests/harness/desktop.py): its own home, no
session bus, the locale and the time zone given, and nothing of the tests' own settings that
changes how it starts; tests/harness/program.py starts and drives it. On Linux the window
platform is the X server's; under Wine (--wine PREFIX) it is Windows' own.

Each start reads from the window system what a user sees of the window: its caption, its
place and size (the area below the menu bar measured in its pixels), its icon (against the
icon's XPM, decoded here) and, on Linux, the desktop file name that matches it to its menu
entry. Each of these is read again until it shows what is expected or the start's time runs
out, and a failure says what was last seen: a busy machine maps the window well before it
draws it. Then, and again after the consultations, the window must not be maximized, and
after them it must keep its place and size. Six presses of Space (the focus starts on "Toss
Coins") make a consultation; Tab to Reset and Space make ready for the next. Its six casts
are read from the window as a user copies them: a click into the results box, Ctrl+A,
Ctrl+C, and the X clipboard. A start consults until it has seen a cast with a moving line (a
line moves when its coins sum to 0 or 3) and one without, or fails after 80. Each
consultation's lines in the box, and in its log, the one new file in that folder, must be
those of the reference model's report on its casts (REFERENCE-REPORT, the unit tests' model
and tables, tests/ReferenceReport.h), names and all: 31 or 61 lines in the box after the
toss lines, and in the log the header line and the same lines after two blanks each, 32 or
62 lines ended by CR LF. The log is named and headed with the date and time of the press in
the locale's own words and the time zone's local time, worked out here from the test's own
clock. The File menu, opened by its access key on a program seen running, must be seen to
close on Escape with the program still running; File, Exit by its access keys must then end
the program with exit code 0. Nothing may land in the home folder.

--locales L1,L2,... gives the locale of each start in turn (en_US.UTF-8, de_DE.UTF-8 and
ja_JP.UTF-8 are known); --tz a POSIX time zone without summer time, such as QRV-5:45.
--starts N starts N times, each in a fresh folder, and then requires that the first casts of
the starts were not all the same. --once consults once in each start, for the checks that
need one log. --error-box instead starts the program once for each answer to the error box,
in a folder where the log cannot be made, and checks the box's caption and what each answer
does. --screenshot PNG captures the window after the first consultation, as a palette PNG.
Under Wine the test works on a copy of PREFIX of its own, as other tests share the build's
prefix, unless --in-place says that PREFIX is the caller's own (one holding an installed
program).
Every wait is on a condition, within the time limit of --timeout seconds for each start's
window and for each consultation.

Usage: consult-program.py [--wine PREFIX [--in-place]] [--starts N] [--once] [--folder DIR]
                       [--screenshot PNG] [--locales L,...] [--tz TZ] [--timeout SECONDS]
                       --reference REFERENCE-REPORT PROGRAM
       consult-program.py [--wine PREFIX [--in-place]] [--timeout SECONDS] --error-box PROGRAM
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no byte-code cache of desktop.py in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "harness"))
import desktop  # noqa: E402
from desktop import CAPTION, Failure, tree, wait_for  # noqa: E402
from expected import log_name, log_pattern  # noqa: E402
from program import Program  # noqa: E402

NAME = "consult-program.py"
SOURCE = Path(__file__).resolve().parents[2]
APPLICATION = "Quorvane"
DESKTOP_FILE = "org.quorvane.Quorvane"
ICON_XPM = SOURCE / "app" / "resources" / "quorvane.xpm"
DESKTOP_ENTRY = SOURCE / "app" / "resources" / f"{DESKTOP_FILE}.desktop"
READ_ONLY_FOLDER = SOURCE / "tests" / "windows" / "read-only-folder.sh"
# The window's frame at 192, 114; below the menu bar an area of 610 x 435, purple.
PLACE = (192, 114)
CLIENT = (610, 435)
PURPLE = (128, 0, 128)
# Under Wine the X window is the client area, and the frame Windows would draw lies around it:
# the frame of a sizeable captioned window, at the left and above, by Wine's major version, as
# measured with a bare Win32 window created at a known place (AdjustWindowRectEx agrees):
# Wine 8.0 (Debian 12) has a caption of 19, Wine 10.0 (Debian 13) one of 26.
WINE_FRAMES = {8: (4, 23), 10: (4, 30)}


def wine_frame():
    """The frame of this machine's Wine, from WINE_FRAMES."""
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                             timeout=60).stdout.strip()
    major = re.match(r"wine-(\d+)\.", version)
    if not major or int(major[1]) not in WINE_FRAMES:
        raise Failure(f"no frame measured for {version or 'this Wine'}: measure it, and add it "
                      "to WINE_FRAMES")
    return WINE_FRAMES[int(major[1])]
# A user of the test's own, whom the folder's rights refuse (root is never refused).
UNPRIVILEGED = 64123

HEADER = re.compile(rb"  I Ching consultation results for (\d\d \S+ \d{4}) at (\S+)")
# A log's name; a consultation that starts in the second of one whose log is there takes the
# name with "_2" (or "_3", and on) before ".txt". The month is the locale's.
LOG_NAME = log_pattern()
HEXAGRAM = re.compile(rb"  Hexagram No\. ([1-9]|[1-5]\d|6[0-4]): .+")
# A click into the results box, at its middle: the box lies at 336, 72 below the menu bar and
# is 249 x 257.
RESULTS_BOX = (336 + 249 // 2, 72 + 257 // 2)

# A toss line names the coin sum by its word; a line moves when its coins sum to 0 or 3.
TOSS_LINE = re.compile(r"Line No\. (\d+) = (.*)")
COIN_SUMS = {"Old yin": 0, "Young yang": 1, "Young yin": 2, "Old yang": 3}
MOVING = (0, 3)
# Consultations in one start until one with a moving line and one without have been seen.
# A cast has no moving line with p = (3/4)^6 = 0.178 (each line moves with 1/8 + 1/8), so 80
# see none without one with (1 - 0.178)^80 = 1.5e-7, and none with one with 0.178^80; a
# start that reaches the bound fails, so a run of three starts fails by chance with 4.6e-7.
# On average a start consults 1/0.178 + 1/0.822 - 1 = 5.8 times.
CONSULTATIONS = 80


class Settings:
    """What a locale shows of a date and a time: the month abbreviations, the hour's width
    and the text between hour and minute (from the short time format)."""

    def __init__(self, months, hour_zero, separator=":"):
        self.months = months
        self.hour_zero = hour_zero
        self.separator = separator

    def name_date(self, day):
        return f"{day.day:02}{self.months[day.month - 1]}{day.year:04}"

    def header_date(self, day):
        return f"{day.day:02} {self.months[day.month - 1]} {day.year:04}"

    def header_time(self, moment):
        hour = f"{moment.hour:02}" if self.hour_zero else str(moment.hour)
        return self.separator.join((hour, f"{moment.minute:02}", f"{moment.second:02}"))


ENGLISH_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                  "Dec")
JAPANESE_MONTHS = tuple(f"{month}\u6708" for month in range(1, 13))
# On Linux Qt reads the locale's name from LANG and the others and takes the texts from its
# own copy of CLDR. Typed from that of Qt 6.4 (Debian 12's qt6-base 6.4.2): abbreviated
# format month names, and the short time formats "h:mm AP", "HH:mm" and "H:mm".
QT_SETTINGS = {
    "en_US.UTF-8": Settings(ENGLISH_MONTHS, hour_zero=False),
    "de_DE.UTF-8": Settings(("Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.",
                             "Sept.", "Okt.", "Nov.", "Dez."), hour_zero=True),
    "ja_JP.UTF-8": Settings(JAPANESE_MONTHS, hour_zero=False),
}
# Under Wine, Wine takes the locale's name from LANG, and Qt 6.4 names the months from its own
# CLDR data for it, as on Linux; the short time formats Windows gives for these three agree.


def utc_offset(tz):
    """The offset from UTC of a POSIX time zone without summer time ("QRV-5:45" is five hours
    and 45 minutes ahead: POSIX counts west of Greenwich)."""
    match = re.fullmatch(r"([A-Za-z]{3,}|<[^>]+>)([+-]?)(\d{1,2})(?::(\d\d))?", tz)
    if not match:
        raise SystemExit(f"{NAME}: {tz}: not a POSIX time zone without summer time")
    west = datetime.timedelta(hours=int(match[3]), minutes=int(match[4] or 0))
    return west if match[2] == "-" else -west


def say(message):
    desktop.say(NAME, message)


def xpm_icon(path):
    """The XPM's pixels as ARGB numbers, row by row, decoded here from its text."""
    strings = re.findall(r'"((?:[^"\\]|\\.)*)"', path.read_text())
    width, height, count, per_pixel = map(int, strings[0].split()[:4])
    colours = {}
    for entry in strings[1:1 + count]:
        key, rest = entry[:per_pixel], entry[per_pixel:].split()
        value = rest[rest.index("c") + 1]
        colours[key] = 0 if value.lower() == "none" else 0xFF000000 | int(value[1:], 16)
    rows = strings[1 + count:1 + count + height]
    return width, height, [colours[row[x * per_pixel:(x + 1) * per_pixel]]
                           for row in rows for x in range(width)]


def window_icons(value):
    """The images of a _NET_WM_ICON value: {(width, height): [ARGB, ...]}."""
    numbers = [int(n) for n in value.replace(",", " ").split()] if value else []
    images = {}
    while len(numbers) >= 2:
        width, height = numbers[0], numbers[1]
        images[(width, height)] = numbers[2:2 + width * height]
        numbers = numbers[2 + width * height:]
    return images


def see(checks, deadline, read, good, message):
    """A check on what read() returns, read again until good() accepts it or the deadline
    passes; it fails with message() of the last value read. Returns that value."""
    value = desktop.wait_to_see(read, good, deadline)
    checks.check(good(value), message(value))
    return value


def below_menu_bar(display, window):
    """The window's width and height, and the first row of the area below the menu bar: the
    first purple row of a column left of every control (the menu bar is not purple); None
    when the column is not purple from there to the window's bottom edge."""
    width, height, rows = display.pixels(window)
    column = [row[4] for row in rows]
    purple = [y for y, colour in enumerate(column) if colour == PURPLE]
    top = purple[0] if purple and purple == list(range(purple[0], height)) and purple[0] > 0 \
        else None
    return width, height, top


def check_window(display, checks, window, wine, what, deadline):
    """What a user sees of the window at its start, each read until it shows what is expected
    or the deadline passes (the window is mapped before it is drawn, and a busy machine draws
    it late). Returns the first row below the menu bar (the window's height when not found)."""
    see(checks, deadline, lambda: display.text_property(window, "_NET_WM_NAME"),
        lambda caption: caption == CAPTION,
        lambda caption: f"{what}: the caption (_NET_WM_NAME): {caption!r}, expected {CAPTION!r}")

    def place():
        fields = display.geometry(window)
        return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])

    if wine:
        frame = wine_frame()
        see(checks, deadline, place,
            lambda at: all(PLACE[i] <= at[i] <= PLACE[i] + frame[i] for i in (0, 1)),
            lambda at: f"{what}: the window's client area at {at}, not within Wine's frame "
                       f"{frame} of {PLACE}")
    else:
        see(checks, deadline, place, lambda at: at == PLACE,
            lambda at: f"{what}: the window's place: {at}, expected {PLACE}")

    # Under Wine the Windows style draws a line of its own below the menu bar.
    def sized(area):
        width, height, top = area
        return top is not None and width == CLIENT[0] and \
            CLIENT[1] - (1 if wine else 0) <= height - top <= CLIENT[1]

    width, height, top = see(
        checks, deadline, lambda: below_menu_bar(display, window), sized,
        lambda area: f"{what}: the area below the menu bar: "
                     f"{(area[0], area[1] - area[2]) if area[2] is not None else 'none'}"
                     f" (the column x=4 purple from below the menu bar to the bottom), "
                     f"expected {CLIENT}, in a window of {area[0]} x {area[1]}")

    icon_width, icon_height, expected = xpm_icon(ICON_XPM)

    def icon():
        return window_icons(display.property(window, "_NET_WM_ICON", "32c")).get(
            (icon_width, icon_height))

    def icon_differs(got):
        if got is None:
            return f"{what}: the window's icons have none of {icon_width} x {icon_height}"
        differ = [i for i, (a, b) in enumerate(zip(got, expected)) if a != b]
        return (f"{what}: the window's icon is not the program's: {len(got)} pixels, "
                f"{len(differ)} of {len(expected)} differ, the first at {differ[:1]}")

    see(checks, deadline, icon, lambda got: got == expected, icon_differs)
    # Read once the window is drawn at its size with its icon, and not waited for: Qt and Wine
    # give a window its state before they map it, so a wait for "not maximized" would pass on
    # its first read. consult() reads it again after the consultations.
    state = display.property(window, "_NET_WM_STATE") or ""
    checks.check("MAXIMIZED" not in state and "FULLSCREEN" not in state,
                 f"{what}: the window opens as {state}, not in its normal state")
    if not wine:
        check_menu_entry(display, checks, window, what, deadline)
    return top if top is not None else height


def check_menu_entry(display, checks, window, what, deadline):
    """The window is matched to its menu entry: desktops that go by a desktop file name read
    it from _KDE_NET_WM_DESKTOP_FILE or _GTK_APPLICATION_ID (Qt 6.4's xcb platform sets
    neither), the others from WM_CLASS, whose class is the entry's StartupWMClass or, when it
    has none, the entry's own name."""
    entry = dict(re.findall(r"^([A-Za-z]+)=(.*)$", DESKTOP_ENTRY.read_text(), re.M))
    expected = entry.get("StartupWMClass", DESKTOP_FILE)
    see(checks, deadline, lambda: display.property(window, "WM_CLASS") or "",
        lambda wm_class: re.findall(r'"([^"]*)"', wm_class)[1:] == [expected],
        lambda wm_class: f"{what}: WM_CLASS is {wm_class}, whose class is not the menu "
                         f"entry's {expected!r}")
    # Read once WM_CLASS is there: Qt sets the window's class and names together.
    for name in ("_KDE_NET_WM_DESKTOP_FILE", "_GTK_APPLICATION_ID"):
        value = display.text_property(window, name)
        checks.check(value in (None, DESKTOP_FILE),
                     f"{what}: {name} is {value!r}, not the menu entry's {DESKTOP_FILE!r}")


def expected_texts(settings, offset, created, pressed):
    """Every log name and header the program may write, from the test's clock: the date of the
    window's creation within created, the time of the first press within pressed (seconds
    since the epoch), both in the zone's local time."""

    def local(moment):
        return datetime.datetime.fromtimestamp(int(moment), datetime.timezone.utc) + offset

    days = {local(created[0]).date(), local(created[1]).date()}
    moments = [local(second) for second in range(int(pressed[0]), int(pressed[1]) + 1)]
    names = {}
    for day in days:
        for moment in moments:
            name = log_name(settings.name_date(day), f"{moment:%H%M%S}")
            names[name] = (f"  I Ching consultation results for {settings.header_date(day)} "
                           f"at {settings.header_time(moment)}")
    return names


def untaken(log):
    """The name a log of that name has when it is free, and the name that was taken before it:
    a name ending "_3.txt" gives the name with ".txt" and with "_2.txt"; a name without
    "_N", itself and None."""
    parts = LOG_NAME.fullmatch(log)
    if parts["taken"] is None:
        return log, None
    date = parts["day"] + parts["month"] + parts["year"]
    taken = int(parts["taken"])
    return log_name(date, parts["time"]), log_name(date, parts["time"], taken - 1 if taken > 2 else 0)


def compare_lines(checks, what, got, expected):
    """Line by line; a failure for each of the first differing lines and for the count."""
    differ = [i for i, (line, want) in enumerate(zip(got, expected)) if line != want]
    checks.check(len(got) == len(expected),
                 f"{what}: {len(got)} lines, expected {len(expected)}")
    for i in differ[:4]:
        checks.check(False, f"{what}: line {i + 1} is {got[i]!r}, expected {expected[i]!r}")
    return len(got) == len(expected) and not differ


def check_log(name, data, casts, expected, checks):
    """The log's lines, after checking each against the reference's report on the casts read
    from the window: the header line, then the box's report, each line after two blanks."""
    lines = data.split(b"\r\n")
    if lines.pop() != b"":
        raise Failure(f"{name}: the last line does not end with CR LF")
    checks.check(not any(b"\r" in line or b"\n" in line for line in lines),
                 f"{name}: a line break other than CR LF")
    moving = any(cast in MOVING for cast in casts)
    checks.check(len(lines) == (62 if moving else 32),
                 f"{name}: {len(lines)} lines, for casts {casts} "
                 f"{'with' if moving else 'without'} a moving line")
    checks.check(len(lines) > 3 and HEXAGRAM.fullmatch(lines[3]) is not None,
                 f"{name}: fourth line {lines[3:4]}")
    checks.check(all(line.startswith(b"  ") for line in lines),
                 f"{name}: a line without its two blanks")
    try:
        texts = [line.decode() for line in lines]
    except UnicodeDecodeError as error:
        raise Failure(f"{name}: not UTF-8: {error}") from error
    compare_lines(checks, f"{name}, after its header", texts[1:], expected.split("\r\n")[:-1])
    return lines


def read_casts(start, window, top, what, offset):
    """The results box's lines as a user copies them, a click into the box, select all and
    copy, read from the X clipboard once it offers six toss lines after the offset lines of
    the start's earlier consultations; and the coin sums of the six casts that they name.
    The keys are handled after the presses before them, so what is copied holds all that the
    last press wrote."""
    display = start.display
    display.clear_clipboard()
    display.click(window, RESULTS_BOX[0], top + RESULTS_BOX[1])
    display.key("ctrl+a", "ctrl+c")

    def copied():
        text = display.clipboard()
        # Windows' line breaks are CR LF.
        return None if text is None else text.replace("\r\n", "\n").split("\n")

    def six_toss_lines(lines):
        return lines is not None and len(lines) >= offset + 6 and \
            all(TOSS_LINE.fullmatch(line) for line in lines[offset:offset + 6])

    memo = desktop.wait_to_see(copied, six_toss_lines, start.deadline)
    if not six_toss_lines(memo):
        raise Failure(f"{what}: the results box, copied, gives no six toss lines after its "
                      f"{offset} earlier lines: last "
                      f"{memo[offset:offset + 8] if memo else memo!r}")
    casts = []
    for number, line in enumerate(memo[offset:offset + 6], 1):
        match = TOSS_LINE.fullmatch(line)
        if match[1] != str(number) or match[2] not in COIN_SUMS:
            raise Failure(f"{what}: toss line {number} is {line!r}, not \"Line No. {number} = "
                          f"\" and one of {sorted(COIN_SUMS)}")
        casts.append(COIN_SUMS[match[2]])
    return memo[offset:], casts


def new_logs(folder, before):
    return sorted(p.name for p in folder.iterdir() if p.name not in before)


def screenshot(window, env, target):
    """The window as a palette PNG, with xwd and netpbm."""
    # The window and the file are the pipeline's arguments, never part of its text.
    pipeline = ('xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmquant 64 2>/dev/null '
                '| pnmtopng -compression 9 > "$2"')
    if subprocess.run(["bash", "-o", "pipefail", "-c", pipeline, "screenshot", str(window),
                       str(target)], env=env).returncode != 0:
        raise Failure(f"the window could not be captured into {target}")


def reference_reports(session, options, env, casts):
    """The reference model's report on each of the casts: {"memo": lines, "log": text after
    the header}. A Windows build's reference runs under Wine, in the program's prefix."""
    output = session.scratch / f"reference-{len(tree(session.scratch))}.json"
    command = [str(options.reference), str(output),
               *("".join(str(cast) for cast in sums) for sums in casts)]
    if options.reference.suffix == ".exe":
        command = ["wine", command[0], "Z:" + command[1].replace("/", "\\"), *command[2:]]
        # Wine names files in the Unix locale's character set: under a locale the C library
        # lacks (the starts' en_US and de_DE often are) a letter beyond ASCII in the path of
        # the fixtures it reads cannot be named, and the report fails. It needs no locale of
        # the start's. Qt's messages, such as that failure's, go to stderr, not to the
        # debugger's channel that WINEDEBUG=-all hides.
        env = dict(env, LANG="C.UTF-8", LC_ALL="C.UTF-8", LC_TIME="C.UTF-8", LANGUAGE="",
                   WINEQT_FORCE_STDERR_LOGGING="1")
    done = session.popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    code = done.wait(timeout=max(30.0, options.timeout))
    if code != 0 or not output.is_file():
        raise Failure(f"{options.reference.name} ended with {code} on the casts {casts}")
    reports = json.loads(output.read_text(encoding="utf-8"))
    if [report["sums"] for report in reports] != command[-len(casts):]:
        raise Failure(f"{options.reference.name} reported on {reports}, not on {casts}")
    return reports


def window_place(display, window):
    fields = display.geometry(window)
    return tuple(int(fields[name]) for name in ("Absolute upper-left X", "Absolute upper-left Y",
                                                "Width", "Height"))


def press_keys(number):
    """The keys of a consultation: on a fresh window six presses of Toss Coins, which has the
    focus; after one, Tab from the results box to Reset and Space, which gives the focus back
    to Toss Coins as Reset is disabled, then six presses."""
    return ["space"] * 6 if number == 1 else ["Tab", "space", *["space"] * 6]


def consult(session, checks, options, folder, env, settings, offset, shot, what):
    """One start, consultations until one with a moving line and one without have been seen
    (or one, with --once), File, Exit; every report against the reference's. Returns the casts
    of the start's first consultation and the number of consultations."""
    before = {p.name for p in folder.iterdir()}
    home = Path(env["HOME"])
    start = Program(session, options.program, folder, env, timeout=options.timeout,
                    wine=bool(options.wine))
    made = []  # (what, casts, memo lines, log name, log bytes)
    try:
        window = start.main_window()
        shown = time.time()
        top = check_window(start.display, checks, window, options.wine, what, start.deadline)
        place = window_place(start.display, window)
        start.focus()
        kinds = set()
        limit = 1 if options.once else CONSULTATIONS
        while len(made) < limit and len(kinds) < (1 if options.once else 2):
            # Each consultation has the start's time limit of its own.
            start.deadline = time.monotonic() + options.timeout
            number = len(made) + 1
            this = f"{what}, consultation {number}"
            if number == 2:
                # Every name the log could have in the next five minutes is taken, as by a
                # consultation begun in the same second: it must be named with "_2".
                now = time.time()
                taken = expected_texts(settings, offset, (start.started, shown), (now, now + 300))
                for name in taken:
                    (folder / name).touch()
                before |= set(taken)
            earlier = {p.name for p in folder.iterdir()}
            pressing = time.time()
            start.display.key(*press_keys(number))
            memo, casts = read_casts(start, window, top, this,
                                     sum(len(m[2]) for m in made))
            complete = time.time()
            # The copy came after the press that closed the log: its log is whole by now.
            logs = desktop.wait_to_see(lambda: new_logs(folder, earlier),
                                       lambda logs: len(logs) == 1, start.deadline)
            if len(logs) != 1 or not LOG_NAME.fullmatch(logs[0]):
                raise Failure(f"{this}: the folder gained {logs}, not one log")
            data = (folder / logs[0]).read_bytes()
            header = data.split(b"\r\n", 1)[0].decode(errors="replace")
            names = expected_texts(settings, offset, (start.started, shown),
                                   (pressing, complete))
            name, taken = untaken(logs[0])
            checks.check(taken is None or taken in earlier,
                         f"{this}: the log is named {logs[0]}, yet {taken} was free")
            checks.check(number != 2 or taken == name,
                         f"{this}: the log is named {logs[0]}, whose name was taken")
            if checks.check(name in names,
                            f"{this}: the log's name {logs[0]} is none of the local date and "
                            f"time's from {sorted(names)[0]} to {sorted(names)[-1]}"):
                checks.equal(f"{this}: {logs[0]}'s header", header, names[name])
            made.append((this, casts, memo, logs[0], data))
            kinds.add(any(cast in MOVING for cast in casts))
            say(f"{this}: {logs[0]}: casts {casts}")
            if shot and number == 1:
                # Without the selection, whose end is the box's end; the window is captured
                # once two captures a moment apart agree.
                start.display.key("ctrl+End")
                wait_for(lambda: start.display.pixels(window) == start.display.pixels(window),
                         start.deadline, "the window's drawing to settle", poll=0.5)
                screenshot(window, start.display.env, shot)
        if len(kinds) < (1 if options.once else 2):
            checks.check(False, f"{what}: {len(made)} consultations, all "
                         f"{'with' if True in kinds else 'without'} a moving line: "
                         f"{[m[1] for m in made]}")
        # Read again after the consultations: the program has long handled all it was given
        # at its start, and a window it maximized or moved since then shows it here.
        state = start.display.property(window, "_NET_WM_STATE") or ""
        checks.check("MAXIMIZED" not in state and "FULLSCREEN" not in state,
                     f"{what}: after the consultations the window is {state}, not in its "
                     "normal state")
        checks.equal(f"{what}: the window's place and size after the consultations",
                     window_place(start.display, window), place)
        start.file_exit(checks, what)
        say(f"{what}: {len(made)} consultation(s), ended "
            f"{time.monotonic() - start.begun:.0f} s after its start, its window shown after "
            f"{shown - start.started:.0f} s")
        checks.equal(f"{what}: what the folder gained", new_logs(folder, before),
                     sorted(m[3] for m in made))
    finally:
        start.close()
        checks.equal(f"{what}: what the home folder {home} holds", tree(home), [])
    reports = reference_reports(session, options, env, [m[1] for m in made])
    for (this, casts, memo, name, data), report in zip(made, reports):
        lines = check_log(name, data, casts, report["log"], checks)
        compare_lines(checks, f"{this}: the results box, after its toss lines", memo[6:],
                      report["memo"][6:])
        compare_lines(checks, f"{this}: the log's report without each line's two blanks, "
                      "against the results box's", [line[2:].decode(errors="replace")
                                                    for line in lines[1:]], memo[6:])
    return made[0][1], len(made)


ANSWERS = {
    # answer: (keys, or None for the close request; whether the program goes on)
    "OK": (["space"], True),  # the focus starts on OK
    "Enter": (["Return"], True),  # OK is the default button
    "Cancel": (["Tab", "space"], False),
    "Escape": (["Escape"], False),
    "closing the box": (None, False),
}


def unwritable_folder(session, options, folder):
    """Makes folder one where the log cannot be made; returns what starts the program so that
    the folder refuses it."""
    if options.wine:
        # Wine creates files with the machine's own rights.
        subprocess.run([str(READ_ONLY_FOLDER), "set", str(folder)], check=True, timeout=30)
        return ()
    if os.geteuid() != 0:
        folder.chmod(0o555)
        return ()
    return ("setpriv", f"--reuid={UNPRIVILEGED}", f"--regid={UNPRIVILEGED}", "--clear-groups")


def icon_colours(display, box):
    """How many pixels of the box are of a strong red, the critical icon's colour, and of a
    strong blue, that of the information and question icons."""
    _, _, rows = display.pixels(box)
    pixels = [pixel for row in rows for pixel in row]
    red = sum(1 for r, g, b in pixels if r > 160 and g < 90 and b < 90)
    blue = sum(1 for r, g, b in pixels if b > 160 and r < 90 and g < 160)
    return red, blue


def error_box(session, checks, options, env):
    """The error box in the real program: its caption, and each answer's effect."""
    for answer, (keys, goes_on) in ANSWERS.items():
        what = f"the error box answered by {answer}"
        folder = session.folder(f"refusing-{len(tree(session.scratch))}")
        prefix = unwritable_folder(session, options, folder)
        home = session.folder(f"home-{answer.replace(' ', '-')}")
        program_env = session.environment(home=home, display=env["DISPLAY"],
                                          locale=env["LANG"], tz=env["TZ"],
                                          wine_prefix=options.wine)
        if prefix:
            # The user reaches its folders through the session's, and owns its home and
            # runtime folder.
            session.scratch.chmod(0o711)
            for owned in (home, Path(program_env["XDG_RUNTIME_DIR"])):
                os.chown(owned, UNPRIVILEGED, UNPRIVILEGED)
            program_env = session.sanitizers_for(program_env, UNPRIVILEGED)
        start = Program(session, options.program, folder, program_env, timeout=options.timeout,
                        wine=bool(options.wine), command_prefix=prefix)
        try:
            window = start.main_window()
            start.focus()
            start.display.key("space")
            box = start.find(APPLICATION, "the error box")
            see(checks, start.deadline, lambda: start.display.text_property(box, "_NET_WM_NAME"),
                lambda caption: caption == APPLICATION,
                lambda caption: f"{what}: its caption (_NET_WM_NAME): {caption!r}, expected "
                                f"{APPLICATION!r}")
            # The box is mapped before it is drawn: its colours are read until the icon shows.
            # Under Wine the focused button's blue is drawn too: there the red alone tells.
            # Qt 6.8 on Windows draws the box's icon from where the shell's SHGetStockIconInfo
            # locates it (Qt 6.4 fell back to user32's IDI_ERROR), and Wine's shell (8.0 and
            # 10.0 alike) locates every stock icon at shell32.dll's first, a plain page: under
            # Wine the red icon is Qt 6.4's alone, and Windows' own.
            if not options.wine or options.qt_version < (6, 8):
                see(checks, start.deadline, lambda: icon_colours(start.display, box),
                    lambda colours: colours[0] >= 200 and (colours[1] < 40 or options.wine),
                    lambda colours: f"{what}: {colours[0]} red and {colours[1]} blue pixels: the "
                                    "box shows no critical icon (red), or another one (blue)")
            see(checks, start.deadline,
                lambda: start.display.property(box, "WM_TRANSIENT_FOR") or "",
                lambda transient: transient.endswith(hex(int(window))),
                lambda transient: f"{what}: the box belongs to {transient}, not to the window")
            start.focus(box)
            if keys is None:
                start.display.close(box)
            else:
                start.display.key(*keys)
            if goes_on:
                wait_for(lambda: box not in start.display.visible() or not start.running(),
                         start.deadline, "the box to close")
                checks.check(start.running(), f"{what}: the program ended with exit code "
                             f"{start.process.returncode}; it should go on")
                if start.running():
                    # Going on: the next press tries again, and fails again.
                    start.focus()
                    start.display.key("space")
                    again = start.find(APPLICATION, "the error box of the next press")
                    start.focus(again)
                    start.display.key("Escape")
            code = start.ended("the program to end")
            checks.equal(f"{what}: the exit code", code, 0)
            checks.equal(f"{what}: what the folder holds", tree(folder), [])
            say(f"{what}: done")
        finally:
            start.close()
            if options.wine:
                subprocess.run([str(READ_ONLY_FOLDER), "clear", str(folder)], timeout=30)
        checks.equal(f"{what}: what the home folder holds", tree(home), [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", type=Path)
    parser.add_argument("--wine", type=Path, metavar="PREFIX")
    parser.add_argument("--in-place", action="store_true")
    parser.add_argument("--starts", type=int, default=1)
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--reference", type=Path)
    parser.add_argument("--folder", type=Path)
    parser.add_argument("--screenshot", type=Path)
    parser.add_argument("--locales", default="en_US.UTF-8")
    parser.add_argument("--tz", default="QRV-5:45")
    parser.add_argument("--error-box", action="store_true")
    # The Qt the program is built with, as X.Y.Z: what a Windows program draws under Wine
    # depends on it (error_box).
    parser.add_argument("--qt-version", default="0",
                        type=lambda text: tuple(int(part) for part in text.split(".")))
    parser.add_argument("--timeout", type=float, default=120)
    options = parser.parse_args()
    options.program = options.program.resolve()
    options.wine = options.wine.resolve() if options.wine else None
    if not options.error_box and not options.reference:
        parser.error("consultations need --reference REFERENCE-REPORT")
    options.reference = options.reference.resolve() if options.reference else None
    known = QT_SETTINGS
    locales = options.locales.split(",")
    unknown = [locale for locale in locales if locale not in known]
    if unknown:
        parser.error(f"no texts typed for {unknown}; known: {sorted(known)}")
    offset = utc_offset(options.tz)

    def body(session, checks):
        if options.wine and not options.in_place:
            # A prefix of the test's own, whose server and registry no other test shares.
            options.wine = session.wine_prefix_copy(options.wine)
        display = session.start_xvfb()
        env = session.environment(home=session.folder("home"), display=display,
                                  locale=locales[0], tz=options.tz, wine_prefix=options.wine)
        if options.wine:
            # The server must start afresh with this display, or the window finds none.
            session.restart_wineserver(env)
            wine_home = options.wine / "home"  # the prefix's Documents and Desktop
            home_before = tree(wine_home) if wine_home.is_dir() else []
        if options.error_box:
            error_box(session, checks, options, env)
        else:
            casts, consulted = [], 0
            for start in range(options.starts):
                locale = locales[start % len(locales)]
                what = f"start {start + 1} ({locale}, TZ={options.tz})"
                folder = options.folder or session.folder(f"folder-{start + 1}")
                folder.mkdir(exist_ok=True)
                start_env = dict(env, LANG=locale, LC_ALL=locale, LC_TIME=locale,
                                 LANGUAGE=locale.split(".")[0])
                shot = options.screenshot if start == 0 else None
                first, count = consult(session, checks, options, folder, start_env,
                                       known[locale], offset, shot, what)
                casts.append(first)
                consulted += count
            if options.starts > 1 and all(cast == casts[0] for cast in casts):
                checks.check(False, f"all {options.starts} starts cast the same lines "
                             f"{casts[0]}, expected casts that differ")
        if options.wine:
            checks.equal("what the prefix's home folder gained",
                         tree(wine_home) if wine_home.is_dir() else [], home_before)
        if options.error_box:
            return f"{options.program.name}: the error box as designed"
        return (f"{options.program.name}: {consulted} consultation(s) in {options.starts} "
                "start(s) as designed")

    return desktop.run_test(NAME, body)


if __name__ == "__main__":
    sys.exit(main())
