#!/usr/bin/env python3
"""The program in the terminals people run: xterm and rxvt-unicode, and in xterm under tmux and GNU
screen, on a virtual X display, with keys and clicks sent as X events.

    tests/terminals/terminals_test.py BUILD [CHECK...]

runs every check (or those whose names contain one of the CHECK words, such as "screen" or "resize") on
BUILD/dist and keeps the screenshot of each failure in BUILD/terminals-failures/.
"""
import os
import shutil
import sys
import tempfile
import time

import harness
from harness import Failure, ink_of

# Where each setting runs: the terminal, and the multiplexer inside it.
SETTINGS = {"xterm": ("xterm", None), "urxvt": ("urxvt", None), "tmux": ("xterm", "tmux"),
            "screen": ("xterm", "screen")}

# Checks that wait for a feature of the program: each runs, and is expected to fail until its feature is
# there. One that passes fails the run with a note to delete its line here.
WAITING = {}

# The main screen's status line outside its free middle (columns 24 to 58, where F10 may say what it did),
# and the help as the shipped help file shows it first: the window's title, its Exit button and the text
# area where the first link is selected.
STATUS_LEFT, STATUS_RIGHT = (1, "    Datei: ANZEIGEN.DAT"), (59, "Kleinanzeige Nr. 1    ")
HELP_TITLE_ROW, HELP_TITLE_COL, HELP_TITLE = 5, 7, "Willkommen bei Sulvara"
HELP_EXIT = (19, 69)
HELP_TEXT_ROWS, HELP_TEXT_COLS = range(7, 18), range(6, 74)
F1_BUTTON = (23, 15)  # the middle of the button " F1 " on the button bar (rows 22 to 24)
# Where the cursor stands at start: the first column of the empty first field, whose next cell is blank too.
CURSOR_CELL = (3, 10)
# Drawing the main screen anew takes more than this many bytes (one byte for each of its 2,000 cells).
REDRAW_BYTES = 2000

# Bright white on light grey, the selected link's colours, on the VGA palette (#FFFFFF on #AAAAAA).
VGA_CONTRAST = harness.contrast((255, 255, 255), (170, 170, 170))
# The terminals' own palette entries for bright white and light grey, which the 16-colour mode uses.
PALETTE_WHITE_ON_GREY = {"xterm": ((255, 255, 255), (229, 229, 229)), "urxvt": ((255, 255, 255), (229, 229, 229))}


def main_screen(screen):
    for col, text in (STATUS_LEFT, STATUS_RIGHT):
        seen = screen.ink(25, col, len(text))
        if seen != ink_of(text):
            return f"row 25 from column {col} showed {seen!r} where the status line's {text.strip()!r} belongs"
    return None


def help_open(screen):
    wanted = ink_of(" " + HELP_TITLE + "  ")
    seen = screen.ink(HELP_TITLE_ROW, HELP_TITLE_COL - 1, len(wanted))
    if seen != wanted:
        return (f"row {HELP_TITLE_ROW} from column {HELP_TITLE_COL - 1} showed {seen!r}, not the help's title "
                f"{HELP_TITLE!r} ({wanted!r})")
    return None


def same_as(before):
    """The main screen exactly as it was before, pixel for pixel."""
    def condition(screen):
        if screen.region(80, 25) == before.region(80, 25):
            return None
        if help_open(screen) is None:
            return "the help was still open"
        cells = screen.cells_differing(before, 80, 25)
        where = ", ".join(f"{row},{col}" for row, col in cells[:8]) + (" ..." if len(cells) > 8 else "")
        return f"{len(cells)} cells (row,column) differed from the main screen before: {where}"
    return condition


class Run:
    """One run of the suite: its display, the program directory to copy and where failures are kept."""

    def __init__(self, display, dist, failures):
        self.display, self.dist, self.failures = display, dist, failures

    def start(self, setting, label, env=None):
        terminal, multiplexer = SETTINGS[setting]
        return harness.Session(self.display, self.dist, self.failures, terminal, multiplexer, env, label)


def first_screen(session):
    return session.settled(main_screen, "the program's main screen")


# ---- The checks. Each gets the run, its setting's name and a label for its screenshot, and returns a note
# for the report (or None).

def help_there_and_back(s, show, shown, close, closed):
    """show() opens the help over the main screen and close() closes it, leaving the screen as it was."""
    before = first_screen(s)
    show()
    s.wait(help_open, shown)
    close()
    s.wait(same_as(before), closed)


def help_by_keys(run, setting, label):
    # No SULVARA_MOUSE: inside GNU screen the program's default is what a person meets.
    with run.start(setting, label) as s:
        help_there_and_back(s, lambda: s.keys("F1"), "F1 opens the help",
                            lambda: s.keys("Escape"), "a lone ESC closes the help")


def click_f1(run, setting, label):
    # Inside GNU screen the mouse is asked for, as a person who wants it there does.
    with run.start(setting, label, {"SULVARA_MOUSE": "1"} if setting == "screen" else None) as s:
        help_there_and_back(s, lambda: s.click(*F1_BUTTON), "a click on the button F1 opens the help",
                            lambda: s.click(*HELP_EXIT), "a click on the help's Exit button closes it")


def f10_stores(run, setting, label):
    with run.start(setting, label) as s:
        first_screen(s)
        s.type("AUTO")
        s.keys("F10")

        def stored():
            held = len(s.ad_file() or b"")
            return None if held >= harness.RECORD_LENGTH else f"the Ad file held {held} bytes"
        s.wait_for_program(stored, "F10 stores the typed ad")
        screen = s.settled(main_screen, "the main screen after F10")
        ads = s.ad_file()
        if len(ads) != harness.RECORD_LENGTH or not ads.startswith(b"AUTO "):
            s.fail(f"after F10 the Ad file held {len(ads)} bytes beginning {ads[:30]!r}, not one record of "
                   f"{harness.RECORD_LENGTH} bytes beginning with the typed rubric AUTO", screen)


def resize(run, setting, label):
    with run.start(setting, label) as s:
        before = first_screen(s)
        for cols, rows in ((100, 40), (80, 25)):
            written = s.bytes_written()
            s.resize(cols, rows)

            def redrawn(screen):
                if s.window_cells() != (cols, rows):
                    return f"the window was {s.window_cells()} cells"
                # Everything the program shows goes out again after a resize: the terminal may have
                # moved or dropped some of it.
                if s.bytes_written() - written < REDRAW_BYTES:
                    return f"the program wrote {s.bytes_written() - written} bytes since the resize"
                changed = same_as(before)(screen)
                if changed:
                    return changed
                if not screen.outside_is_blank(80, 25):
                    return "the cells outside the top left 80 x 25 were not blank"
                return None
            s.settled(redrawn, f"resized to {cols} x {rows}, the screen is drawn again whole at the top left")


def selected_link_colours(s, screen):
    """The selected link's text and background colours: its cells are those of the help's text area
    whose background is not the area's own."""
    area = [(row, col) for row in HELP_TEXT_ROWS for col in HELP_TEXT_COLS]
    backgrounds = {cell: screen.background(*cell) for cell in area}
    text_background = max(set(backgrounds.values()), key=list(backgrounds.values()).count)
    link = [cell for cell in area if backgrounds[cell] != text_background]
    if not link:
        s.fail("the help showed no selected link", screen)
    inks = [colour for cell in link for colour in screen.cell_colours(*cell)[1:]]
    if not inks:
        s.fail(f"the selected link's {len(link)} cells showed no text", screen)
    return max(set(inks), key=inks.count), backgrounds[link[0]]


def selected_link(s):
    """Opens the help; returns its screen, the selected link's colours and a note of them."""
    first_screen(s)
    s.keys("F1")
    screen = s.wait(help_open, "F1 opens the help")
    ink, background = selected_link_colours(s, screen)
    ratio = harness.contrast(ink, background)
    note = f"{harness.rgb_hex(ink)} on {harness.rgb_hex(background)}, contrast {ratio:.2f}:1"
    return screen, (ink, background), note


def link_in_16_colours(run, setting, label):
    with run.start(setting, label, {"SULVARA_COLORS": "16"}) as s:
        screen, colours, note = selected_link(s)
        if colours != PALETTE_WHITE_ON_GREY[setting]:
            wanted = " on ".join(map(harness.rgb_hex, PALETTE_WHITE_ON_GREY[setting]))
            s.fail(f"the selected link showed {note}, not the terminal's own bright white on light grey ({wanted})",
                   screen)
        return note


def link_as_on_vga(env):
    """The selected link's contrast within 10 % of the VGA palette's, with the colours `env` chooses (None: as
    the terminal starts the program, which then chooses by itself)."""
    def check(run, setting, label):
        with run.start(setting, label, env) as s:
            screen, colours, note = selected_link(s)
            if abs(harness.contrast(*colours) / VGA_CONTRAST - 1) > 0.10:
                s.fail(f"the selected link showed {note}, not within 10 % of the VGA palette's {VGA_CONTRAST:.2f}:1",
                       screen)
            return note
    return check


def cursor_shaped(shape):
    """The cursor cell against the blank cell beside it: an underline differs in a few rows at the bottom
    only, a block in (almost) every row."""
    def condition(screen):
        row, col = CURSOR_CELL
        rows = screen.pixel_rows_differing(row, col, row, col + 1)
        height = screen.cell_height
        underline = 0 < len(rows) <= height // 4 and min(rows) >= height // 2
        block = len(rows) >= height - 2
        if (underline if shape == "underline" else block):
            return None
        return f"the cursor cell differed from the blank beside it in pixel rows {rows} of {height}, not as {shape}"
    return condition


def cursor_shape(run, setting, label):
    with run.start(setting, label) as s:
        first_screen(s)
        s.wait(cursor_shaped("underline"), "the cursor is an underline while typing inserts")
        s.keys("Insert")
        s.wait(cursor_shaped("block"), "after Ins the cursor is a block while typing overwrites")
        s.keys("Home")
        s.wait(cursor_shaped("underline"), "Home goes back to insert: an underline again")


CHECKS = []
for setting in SETTINGS:
    CHECKS += [(f"{setting}: F1 opens the help, ESC closes it", setting, help_by_keys),
               (f"{setting}: F10 stores one record", setting, f10_stores),
               (f"{setting}: a click on F1 opens the help", setting, click_f1),
               (f"{setting}: resized to 100 x 40 and back, the screen is whole", setting, resize)]
for setting in ("xterm", "urxvt"):
    CHECKS += [(f"{setting}: the selected link in the terminal's 16 colours", setting, link_in_16_colours),
               (f"{setting}: the selected link reads as on VGA (256 colours)", setting,
                link_as_on_vga({"SULVARA_COLORS": "256"})),
               (f"{setting}: the selected link reads as on VGA (RGB)", setting, link_as_on_vga({"SULVARA_COLORS": "rgb"}))]
for setting in ("xterm", "urxvt"):
    CHECKS += [(f"{setting}: the cursor's shape shows insert and overwrite", setting, cursor_shape)]
# As started, with no setting: xterm says XTERM_VERSION, rxvt-unicode a TERM of 256 colours, and tmux passes
# the 256 colours on. (GNU screen inside xterm, whose TERM=xterm has 8 colours, shows the sixteen.)
for setting in ("xterm", "urxvt", "tmux"):
    CHECKS += [(f"{setting}: as started, the selected link reads as on VGA", setting, link_as_on_vga(None))]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    words = sys.argv[2:]
    failures = os.path.abspath(os.path.join(build, "terminals-failures"))
    shutil.rmtree(failures, ignore_errors=True)
    scratch = tempfile.mkdtemp(prefix="sulvara-xvfb-")
    display = harness.Display(scratch)
    run = Run(display, os.path.abspath(os.path.join(build, "dist")), failures)
    started = time.monotonic()
    passed, waiting, failed = 0, 0, []
    try:
        for name, setting, check in CHECKS:
            if words and not any(word in name for word in words):
                continue
            label = "".join(c if c.isalnum() else "-" for c in name).strip("-")
            began = time.monotonic()
            try:
                note = check(run, setting, label)
                error = None
            except Failure as failure:
                note, error = None, str(failure)
            took = f"({time.monotonic() - began:.1f} s)"
            extra = f": {note}" if note else ""
            if name in WAITING and error:
                waiting += 1
                print(f"waits   {name} {took}, until {WAITING[name]}\n        today: {error.splitlines()[0]}")
            elif name in WAITING:
                failed.append(name)
                print(f"PASSES  {name} {took}{extra}\n        {WAITING[name]} is there: "
                      "delete its line in WAITING in tests/terminals/terminals_test.py")
            elif error:
                failed.append(name)
                print(f"FAILED  {name} {took}\n        " + error.replace("\n", "\n        "))
            else:
                passed += 1
                print(f"ok      {name} {took}{extra}")
            sys.stdout.flush()
    finally:
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)
    load = os.getloadavg()[0]
    print(f"terminals: {passed} passed, {waiting} waiting for a feature, {len(failed)} failed "
          f"in {time.monotonic() - started:.0f} s (load average {load:.1f})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
