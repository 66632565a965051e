"""The program inside real terminal emulators on a virtual X display.

A Session starts a copy of the program in xterm or rxvt-unicode (in xterm also under tmux or GNU screen),
focuses the terminal's window and sends real X key and button events through the XTEST extension
(xdotool without --window: xterm ignores events that another client sends to a window). What the
terminal shows is read from the X server's framebuffer, which Xvfb keeps in a file (-fbdir): cells are
found by the font's cell size, a cell's background is its most common pixel colour and its "ink" the
pixels of another colour. Waiting polls the screen with a deadline until it shows what a person expects.
"""
import mmap
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib
from collections import Counter

HERE = os.path.dirname(os.path.abspath(__file__))
# A bitmap font of 6 x 13 pixels with every glyph the program draws: its pixels are exactly the terminal's
# colours (no smoothing), so colours can be read from them.
FONT = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
INNER_BORDER = 2      # pixels between the window's edge and the cells (-b 2), window border 0
ROOT_SIZE = (800, 600)
PARKED_POINTER = (ROOT_SIZE[0] - 1, ROOT_SIZE[1] - 1)  # outside every window (Xvfb draws the pointer)
DEADLINE = 10.0       # seconds; generous, for a loaded machine
POLL = 0.03
# The Ad file's name as the program creates it, and the length of one record of the shipped form.
AD_FILE = "ANZEIGEN.DAT"
RECORD_LENGTH = 1043
# System calls in which a program waits for input (x86-64): read, poll, select, epoll_wait, pselect6,
# ppoll, epoll_pwait.
WAITING_SYSCALLS = {0, 7, 23, 232, 270, 271, 281}


class Failure(Exception):
    """A check failed; the message says what a person would have seen."""


def _run(*args, check=True):
    done = subprocess.run(args, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


def contrast(a, b):
    """The contrast ratio of two sRGB colours (1 to 21), as readability guidelines define it."""
    def luminance(rgb):
        def linear(c):
            c /= 255
            return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
        r, g, b = (linear(c) for c in rgb)
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def rgb_hex(rgb):
    return "#%02X%02X%02X" % rgb


class Image:
    """Pixels as 4 bytes each (blue, green, red, unused), rows top to bottom."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    def pixel(self, x, y):
        at = 4 * (y * self.width + x)
        b, g, r = self.data[at:at + 3]
        return (r, g, b)

    def crop(self, x, y, width, height):
        width, height = min(width, self.width - x), min(height, self.height - y)
        rows = [self.data[4 * ((y + row) * self.width + x):4 * ((y + row) * self.width + x + width)]
                for row in range(height)]
        return Image(width, height, b"".join(rows))

    def save_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)  # no filter
            row = self.data[4 * y * self.width:4 * (y + 1) * self.width]
            for x in range(0, len(row), 4):
                raw += bytes((row[x + 2], row[x + 1], row[x]))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw)))
                      + chunk(b"IEND", b""))


class Display:
    """A virtual X display whose framebuffer is a file that can be read at any time."""

    def __init__(self, scratch):
        self.fb_dir = os.path.join(scratch, "framebuffer")
        os.mkdir(self.fb_dir)
        read_end, write_end = os.pipe()
        # -noreset: an X server resets when its last client goes, and for that moment refuses the next
        # terminal ("Can't open display").
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % ROOT_SIZE,
             "-fbdir", self.fb_dir, "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as number:
            self.name = ":" + number.readline().strip()
        if self.name == ":":
            raise Failure("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=self.name)
        deadline = time.monotonic() + DEADLINE
        while subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise Failure(f"Xvfb's display {self.name} took no client within {DEADLINE:.0f} s")
            time.sleep(POLL)
        with open(os.path.join(self.fb_dir, "Xvfb_screen0"), "rb") as fb:
            self.framebuffer = mmap.mmap(fb.fileno(), 0, access=mmap.ACCESS_READ)
        # The file is an X window dump: its header says where the pixels start and how they are laid out.
        fields = struct.unpack(">25I", self.framebuffer[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
        if bits_per_pixel != 32 or fields[7] != 0:
            raise Failure(f"Xvfb's framebuffer has {bits_per_pixel} bits per pixel, byte order {fields[7]}")
        self.pixels_at, self.bytes_per_line = header_size + 12 * colours, bytes_per_line
        self.size = (width, height)

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"xdotool {' '.join(map(str, args))} failed: {done.stderr.strip()}")
        return done.stdout

    def shot(self, x, y, width, height):
        """What the display shows in a rectangle, now."""
        width, height = min(width, self.size[0] - x), min(height, self.size[1] - y)
        rows = [self.framebuffer[self.pixels_at + (y + row) * self.bytes_per_line + 4 * x:
                                 self.pixels_at + (y + row) * self.bytes_per_line + 4 * (x + width)]
                for row in range(height)]
        return Image(width, height, b"".join(rows))

    def close(self):
        self.framebuffer.close()
        self.process.terminate()
        self.process.wait()


class Screen:
    """A screenshot of a terminal's cells: rows and columns from 1."""

    def __init__(self, image, cols, rows, cell_width, cell_height):
        self.image, self.cols, self.rows = image, cols, rows
        self.cell_width, self.cell_height = cell_width, cell_height

    def region(self, cols, rows):
        """The pixels of the top left cols x rows cells."""
        return self.image.crop(0, 0, cols * self.cell_width, rows * self.cell_height).data

    def cell_colours(self, row, col):
        """The cell's colours: the most common one (the background) first, then the others, most common first."""
        x0, y0 = (col - 1) * self.cell_width, (row - 1) * self.cell_height
        counts = Counter(self.image.pixel(x0 + x, y0 + y)
                         for y in range(self.cell_height) for x in range(self.cell_width))
        return [colour for colour, _ in counts.most_common()]

    def pixel_rows_differing(self, row, col, other_row, other_col):
        """The rows of pixels (0 at the top of a cell) in which two cells differ."""
        differing = []
        for y in range(self.cell_height):
            here = [self.image.pixel((col - 1) * self.cell_width + x, (row - 1) * self.cell_height + y)
                    for x in range(self.cell_width)]
            there = [self.image.pixel((other_col - 1) * self.cell_width + x, (other_row - 1) * self.cell_height + y)
                     for x in range(self.cell_width)]
            if here != there:
                differing.append(y)
        return differing

    def background(self, row, col):
        return self.cell_colours(row, col)[0]

    def ink(self, row, col, length):
        """The cells as "#" where a glyph is drawn and "." where the cell is blank."""
        return "".join("#" if len(self.cell_colours(row, col + i)) > 1 else "." for i in range(length))

    def cells_differing(self, other, cols, rows):
        """The cells among the top left cols x rows whose pixels differ from those of another screen, as
        (row, col)."""
        width = 4 * self.cell_width
        found = []
        for row in range(rows):
            for col in range(cols):
                for y in range(row * self.cell_height, (row + 1) * self.cell_height):
                    at = 4 * y * self.image.width + col * width
                    other_at = 4 * y * other.image.width + col * width
                    if self.image.data[at:at + width] != other.image.data[other_at:other_at + width]:
                        found.append((row + 1, col + 1))
                        break
        return found

    def outside_is_blank(self, cols, rows):
        """Everything right of and below the top left cols x rows cells is one colour."""
        width, height = self.cols * self.cell_width, self.rows * self.cell_height
        right = self.image.crop(cols * self.cell_width, 0, width - cols * self.cell_width, height).data
        below = self.image.crop(0, rows * self.cell_height, width, height - rows * self.cell_height).data
        pixels = {right[i:i + 4] for i in range(0, len(right), 4)} | {below[i:i + 4] for i in range(0, len(below), 4)}
        return len(pixels) <= 1


def ink_of(text):
    """The ink pattern that `text` leaves: "#" for a character, "." for a blank."""
    return "".join("." if ch == " " else "#" for ch in text)


class Session:
    """The program in a scratch copy of its program directory, inside one terminal (and multiplexer)."""

    def __init__(self, display, dist, failures, terminal, multiplexer=None, env=None, label=""):
        self.display, self.failures, self.label = display, failures, label
        self.terminal, self.multiplexer = terminal, multiplexer
        self.scratch = tempfile.mkdtemp(prefix="sulvara-terminals-")
        self.program_dir = os.path.join(self.scratch, "programm")
        shutil.copytree(dist, self.program_dir)
        self.executable = os.path.join(self.program_dir, "sulvara")
        self.cols, self.rows = 80, 25
        self.pid = None
        self.window = None
        self.tmux = ["tmux", "-S", os.path.join(self.scratch, "tmux.socket")]
        self.env = self._environment(env or {})
        self.log = os.path.join(self.scratch, "terminal.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(self._command(), env=self.env, cwd=self.program_dir,
                                            stdout=log, stderr=log, start_new_session=True)
        try:
            self.window = self._find_window()
            display.xdotool("windowfocus", "--sync", self.window, "mousemove", *PARKED_POINTER)
            self._measure_cells()
            if multiplexer == "tmux":
                self._await_tmux_terminal()
        except BaseException:
            self.close()
            raise

    # ---- Starting and ending

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _environment(self, extra):
        env = dict(self.display.env, LANG="C.UTF-8", SHELL="/bin/sh",
                   SULVARA_LPT1=os.path.join(self.scratch, "LPT1.out"))  # never a real print queue
        # Nothing of the terminal the suite itself runs in.
        for name in ("LC_ALL", "TMUX", "TMUX_PANE", "STY", "WINDOW", "COLORTERM", "XTERM_VERSION", "ESCDELAY",
                     "SULVARA_COLORS", "SULVARA_MOUSE", "SULVARA_DIR", "TERM"):
            env.pop(name, None)
        if self.multiplexer == "screen":
            env["SCREENDIR"] = os.path.join(self.scratch, "screen")
            os.mkdir(env["SCREENDIR"], 0o700)
        env.update(extra)
        return env

    def _command(self):
        program = [self.executable]
        if self.multiplexer == "tmux":
            program = [*self.tmux, "-u", "-f", os.path.join(HERE, "tmux.conf"), "new-session", self.executable]
        elif self.multiplexer == "screen":
            program = ["screen", "-U", "-c", os.path.join(HERE, "screenrc"), "-S", "sulvara", self.executable]
        geometry = ["-geometry", "80x25+0+0", "-fn", FONT, "-b", str(INNER_BORDER), "+sb"]
        if self.terminal == "xterm":
            return ["xterm", *geometry, "-bw", "0", "-e", *program]
        return ["urxvt", *geometry, "-e", *program]

    def _find_window(self):
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   env=self.display.env, capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            if self.process.poll() is not None:
                with open(self.log) as log:
                    said = log.read().strip()
                raise Failure(f"{self.terminal} ended at once with status {self.process.returncode}: {said}")
            time.sleep(POLL)
        raise Failure(f"no window of {self.terminal} appeared within {DEADLINE:.0f} s")

    def _await_tmux_terminal(self):
        """tmux learns what the terminal can do from its answer to a question sent at start, and from then
        on draws colours differently (bright ones no longer as bold): a screen drawn before the answer
        would differ from every later one. Once tmux has the answer, it draws the whole screen again."""
        deadline = time.monotonic() + DEADLINE
        while not _run(*self.tmux, "display-message", "-p", "#{client_termtype}", check=False).strip():
            if time.monotonic() > deadline:
                raise Failure(f"tmux did not learn the terminal's type within {DEADLINE:.0f} s")
            time.sleep(POLL)
        _run(*self.tmux, "refresh-client")

    def close(self):
        # The multiplexers keep their sessions when the terminal goes (GNU screen detaches): end them.
        if self.multiplexer == "tmux":
            subprocess.run([*self.tmux, "kill-server"], capture_output=True)
        elif self.multiplexer == "screen":
            subprocess.run(["screen", "-S", "sulvara", "-X", "quit"], env=self.env, capture_output=True)
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        # The program hears the terminal hang up and ends.
        deadline = time.monotonic() + DEADLINE
        while self.program_runs() and time.monotonic() < deadline:
            time.sleep(POLL)
        if self.program_runs():
            os.kill(self.pid, signal.SIGKILL)
        shutil.rmtree(self.scratch, ignore_errors=True)

    # ---- The program

    def program_pid(self):
        if self.pid is None:
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        if os.readlink(f"/proc/{entry}/exe") == self.executable:
                            self.pid = int(entry)
                            break
                    except OSError:
                        pass
        return self.pid

    def program_runs(self):
        """The program was seen and has not ended (an ended one may wait a while to be reaped)."""
        try:
            with open(f"/proc/{self.program_pid()}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (OSError, IndexError):
            return False

    def program_waits(self):
        """The program is blocked waiting for input."""
        try:
            with open(f"/proc/{self.program_pid()}/syscall") as call:
                return int(call.read().split()[0]) in WAITING_SYSCALLS
        except (OSError, ValueError):
            return False

    def bytes_written(self):
        """How many bytes the program has written so far (to the terminal, above all)."""
        try:
            with open(f"/proc/{self.program_pid()}/io") as io:
                return int(next(line for line in io if line.startswith("wchar:")).split()[1])
        except (OSError, StopIteration):
            return 0

    def ad_file(self):
        path = os.path.join(self.program_dir, AD_FILE)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as ads:
            return ads.read()

    # ---- Keyboard and mouse, as X events through the X server

    def keys(self, *names):
        self.display.xdotool("key", *names)

    def type(self, text):
        self.display.xdotool("type", text)

    def click(self, row, col):
        """A left click in the middle of a cell; the pointer goes back out of the way."""
        x = INNER_BORDER + (col - 1) * self.cell_width + self.cell_width // 2
        y = INNER_BORDER + (row - 1) * self.cell_height + self.cell_height // 2
        self.display.xdotool("mousemove", "--window", self.window, x, y, "click", "1", "mousemove", *PARKED_POINTER)

    def resize(self, cols, rows):
        """Makes the window cols x rows cells, as a person dragging its corner would."""
        self.display.xdotool("windowsize", "--usehints", self.window, cols, rows)
        self.cols, self.rows = cols, rows

    # ---- The screen

    def _geometry(self):
        shell = dict(line.split("=", 1) for line in
                     self.display.xdotool("getwindowgeometry", "--shell", self.window).split())
        return int(shell["X"]), int(shell["Y"]), int(shell["WIDTH"]), int(shell["HEIGHT"])

    def _measure_cells(self):
        _, _, width, height = self._geometry()
        self.cell_width = (width - 2 * INNER_BORDER) // self.cols
        self.cell_height = (height - 2 * INNER_BORDER) // self.rows

    def window_cells(self):
        """The window's size in cells."""
        _, _, width, height = self._geometry()
        return ((width - 2 * INNER_BORDER) // self.cell_width, (height - 2 * INNER_BORDER) // self.cell_height)

    def screen(self):
        x, y, _, _ = self._geometry()
        image = self.display.shot(x + INNER_BORDER, y + INNER_BORDER,
                                  self.cols * self.cell_width, self.rows * self.cell_height)
        return Screen(image, self.cols, self.rows, self.cell_width, self.cell_height)

    def wait(self, condition, what, deadline=DEADLINE):
        """Polls the screen until condition(screen) returns None and returns that screen. Otherwise
        condition's last answer says what the screen showed instead; the screenshot is kept."""
        end = time.monotonic() + deadline
        while True:
            screen = self.screen()
            seen = condition(screen)
            if seen is None:
                return screen
            if time.monotonic() > end:
                raise Failure(f"{what}: after {deadline:.0f} s {seen}{self._evidence(screen)}")
            time.sleep(POLL)

    def wait_for_program(self, condition, what):
        """Waits until condition() returns None, for what the program does without a screen to read."""
        end = time.monotonic() + DEADLINE
        while (seen := condition()) is not None:
            if time.monotonic() > end:
                raise Failure(f"{what}: after {DEADLINE:.0f} s {seen}{self._evidence(self.screen())}")
            time.sleep(POLL)

    def settled(self, condition, what):
        """Waits until the program waits for input, condition holds and the screen has stopped changing;
        returns that screen."""
        last = None

        def still(screen):
            nonlocal last
            seen = condition(screen)
            if seen is not None:
                return seen
            if not self.program_waits():
                return "the program was still busy"
            same, last = last == screen.image.data, screen.image.data
            return None if same else "the screen was still changing"
        return self.wait(still, what)

    def fail(self, message, screen):
        raise Failure(message + self._evidence(screen))

    def _evidence(self, screen):
        """Where the screenshot is kept, and what the multiplexer itself holds."""
        os.makedirs(self.failures, exist_ok=True)
        path = os.path.join(self.failures, self.label + ".png")
        screen.image.save_png(path)
        text = f"\n    the terminal showed: {path}"
        held = None
        if self.multiplexer == "tmux":
            held = subprocess.run([*self.tmux, "capture-pane", "-p"], capture_output=True, text=True).stdout
        elif self.multiplexer == "screen":
            copy = os.path.join(self.scratch, "hardcopy")
            subprocess.run(["screen", "-S", "sulvara", "-X", "hardcopy", copy], env=self.env, capture_output=True)
            deadline = time.monotonic() + 1  # screen writes it after answering
            while not os.path.exists(copy) and time.monotonic() < deadline:
                time.sleep(POLL)
            if os.path.exists(copy):
                with open(copy, encoding="latin-1") as hardcopy:  # screen writes Latin-1, lines as letters
                    held = hardcopy.read()
        if held is not None:
            lines = held.rstrip("\n").split("\n")
            text += f"\n    {self.multiplexer} holds:\n" + "\n".join("      |" + line for line in lines)
        return text
