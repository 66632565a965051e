// The terminal: raw mode and the modes the program needs, putting it back on every way out, reading input
// into the parser, and the flush that sends only what changed.
#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "input.h"

namespace ui::detail {

// ---------------------------------------------------------------------------------------------------------
// The flush encoder

namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS colour -> ANSI colour

// Each CP437 byte as the UTF-8 of its character.
struct Utf8Glyphs {
    char bytes[256][4];
    std::uint8_t length[256];
};

const Utf8Glyphs& Glyphs() {
    static const Utf8Glyphs glyphs = [] {
        Utf8Glyphs g{};
        for (int byte = 0; byte < 256; ++byte) {
            const std::string utf8 = Cp437ToUtf8(std::string(1, char(byte)), false);
            std::memcpy(g.bytes[byte], utf8.data(), utf8.size());
            g.length[byte] = static_cast<std::uint8_t>(utf8.size());
        }
        return g;
    }();
    return glyphs;
}

void AppendNumber(std::string& out, int n) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) out += digits[--count];
}

// ESC [ n X, with n left out when it is 1.
void AppendRelativeMove(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) AppendNumber(out, n);
    out += final;
}

void AppendAbsoluteMove(std::string& out, int row, int col) {
    out += "\x1b[";
    if (row != 1 || col != 1) {
        AppendNumber(out, row);
        if (col != 1) {
            out += ';';
            AppendNumber(out, col);
        }
    }
    out += 'H';
}

// The shortest way along a row from column `from` to column `to`: CR, a relative move, or, going right,
// writing again the cells in between when they are all in the colours in force.
void AppendColumnMove(const ShownScreen& shown, int row, int from, int to, std::string& out) {
    if (from == to) return;
    if (to == 1) {
        out += '\r';
        return;
    }
    std::string relative;
    AppendRelativeMove(relative, std::abs(to - from), to > from ? 'C' : 'D');
    if (to > from && from <= kCols && shown.cellsKnown && !(row == 1 && shown.row1Foreign) && shown.fg >= 0) {
        const Utf8Glyphs& glyphs = Glyphs();
        std::string again;
        for (int col = from; col < to; ++col) {
            const Cell cell = shown.cells[CellIndex(row, col)];
            if (cell.attr != shown.fg + 16 * shown.bg || again.size() + glyphs.length[cell.ch] > relative.size()) {
                again.clear();
                break;
            }
            again.append(glyphs.bytes[cell.ch], glyphs.length[cell.ch]);
        }
        if (!again.empty()) {
            out += again;
            return;
        }
    }
    out += relative;
}

// Moves the terminal's cursor to (row, col) the shortest way: an absolute move, or relative ones from
// where it is known to be.
void MoveCursor(ShownScreen& shown, int row, int col, std::string& out) {
    if (shown.cursorRow == row && shown.cursorCol == col) return;
    std::string absolute;
    AppendAbsoluteMove(absolute, row, col);
    if (shown.cursorRow > 0 && shown.cursorCol > 0) {
        std::string relative;
        if (row != shown.cursorRow) {
            AppendRelativeMove(relative, std::abs(row - shown.cursorRow), row > shown.cursorRow ? 'B' : 'A');
        }
        AppendColumnMove(shown, row, shown.cursorCol, col, relative);
        if (relative.size() < absolute.size()) absolute.swap(relative);
    }
    out += absolute;
    shown.cursorRow = row;
    shown.cursorCol = col;
}

// Sends the colours of `attr`, only what differs from the colours in force.
void SendColours(ShownScreen& shown, Attr attr, bool linuxConsole, std::string& out) {
    const int fg = attr & 15, bg = attr >> 4;
    if (shown.fg == fg && shown.bg == bg) return;
    const bool unknown = shown.fg < 0 || shown.bg < 0;
    out += "\x1b[";
    bool first = true;
    auto parameter = [&](int n) {
        if (!first) out += ';';
        first = false;
        AppendNumber(out, n);
    };
    if (unknown) parameter(0);
    if (linuxConsole) {
        // The Linux console has eight background colours; it shows blink as the bright background.
        if (unknown ? (fg & 8) != 0 : ((fg ^ shown.fg) & 8) != 0) parameter((fg & 8) ? 1 : 22);
        if (unknown ? (bg & 8) != 0 : ((bg ^ shown.bg) & 8) != 0) parameter((bg & 8) ? 5 : 25);
        if (unknown || ((fg ^ shown.fg) & 7)) parameter(30 + kAnsiColour[fg & 7]);
        if (unknown || ((bg ^ shown.bg) & 7)) parameter(40 + kAnsiColour[bg & 7]);
    } else {
        if (unknown || fg != shown.fg) parameter(((fg & 8) ? 90 : 30) + kAnsiColour[fg & 7]);
        if (unknown || bg != shown.bg) parameter(((bg & 8) ? 100 : 40) + kAnsiColour[bg & 7]);
    }
    out += 'm';
    shown.fg = fg;
    shown.bg = bg;
}

// Where the cursor is after a write in `col`: one column on, except that with autowrap off it stays in the
// terminal's last column.
void AdvanceCursor(ShownScreen& shown, int col, int terminalCols) {
    if (col < kCols || terminalCols > kCols) {
        shown.cursorCol = col + 1;
    } else if (terminalCols == kCols) {
        shown.cursorCol = col;
    } else {
        shown.cursorRow = shown.cursorCol = 0;
    }
}

}  // namespace

void EncodeFlush(ShownScreen& shown, const Video& video, const FlushOptions& options, std::string& out) {
    const Utf8Glyphs& glyphs = Glyphs();
    const bool everything = !shown.cellsKnown;
    shown.row1Foreign = options.embedded;
    if (everything && !options.embedded) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        shown.fg = shown.bg = -1;
        shown.cursorRow = shown.cursorCol = 1;
    }
    for (int row = options.embedded ? 2 : 1; row <= kRows; ++row) {
        const Cell* want = &video.cells[CellIndex(row, 1)];
        Cell* have = &shown.cells[CellIndex(row, 1)];
        if (!everything && std::equal(want, want + kCols, have)) continue;
        for (int col = 1; col <= kCols; ++col) {
            const Cell cell = want[col - 1];
            if (!everything && have[col - 1] == cell) continue;
            MoveCursor(shown, row, col, out);
            SendColours(shown, cell.attr, options.linuxConsole, out);
            out.append(glyphs.bytes[cell.ch], glyphs.length[cell.ch]);
            have[col - 1] = cell;
            AdvanceCursor(shown, col, options.terminalCols);
        }
    }
    shown.cellsKnown = true;
    if (video.cursorVisible) {
        MoveCursor(shown, std::clamp(video.cursorRow, 1, kRows), std::clamp(video.cursorCol, 1, kCols), out);
        if (shown.cursorVisible != 1) out += "\x1b[?25h";
        shown.cursorVisible = 1;
    } else {
        if (shown.cursorVisible != 0) out += "\x1b[?25l";
        shown.cursorVisible = 0;
    }
}

std::string SizeNotice(int rows, int cols, bool embedded) {
    std::string out = "\x1b[0m\x1b[?25l";
    if (embedded) {
        if (rows < 2) return out;
        out += "\x1b[2H\x1b[J";  // row 1 is the shell's
    } else {
        out += "\x1b[H\x1b[2J";
    }
    std::string text = "Sulvara braucht ein Fenster von 80 \xC3\x97 25 Zeichen, dieses hat ";
    AppendNumber(text, cols);
    text += " \xC3\x97 ";
    AppendNumber(text, rows);
    text += '.';
    // Cut to the width: with autowrap off, anything longer would pile up in the last column.
    int shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // the rest of a UTF-8 character
        if (cols > 0 && shown == cols) {
            text.resize(i);
            break;
        }
        ++shown;
    }
    return out + text;
}

// ---------------------------------------------------------------------------------------------------------
// The terminal itself

namespace {

constexpr std::string_view kModesOn =
    "\x1b[?25l"                              // cursor hidden
    "\x1b[?7l"                               // autowrap off
    "\x1b[?1h\x1b="                          // application cursor keys and keypad
    "\x1b[?1000h\x1b[?1002h\x1b[?1006h";     // mouse: clicks, drags, SGR reports
constexpr std::string_view kModesOff =
    "\x1b[?1006l\x1b[?1002l\x1b[?1000l"
    "\x1b[?1l\x1b>"
    "\x1b[?7h"
    "\x1b[0m"
    "\x1b[?25h";
constexpr char kAskForSize[] = "\x1b[8;25;80t";

// What the signal handlers use: set before they are installed, and plain values only.
volatile sig_atomic_t active = 0;   // the terminal is in the program's modes
volatile sig_atomic_t resized = 0;  // SIGWINCH came
volatile sig_atomic_t forget = 0;   // the screen may have been changed behind the program's back
int inFd = -1;
int outFd = -1;
int wakeRead = -1;
int wakeWrite = -1;
termios savedModes{};
termios rawModes{};
struct sigaction stopAction{};

struct Terminal {
    bool opened = false;
    bool linuxConsole = false;
    int rows = 0;  // 0: unknown
    int cols = 0;
    bool tooSmall = false;
    bool resizeAsked = false;
    bool noticeShown = false;
    InputParser parser;
    std::deque<InputEvent> queue;
    std::vector<InputEvent> scratch;
    ShownScreen shown;
    std::string out;
};

Terminal& Term() {
    static Terminal terminal;
    return terminal;
}

// Async-signal-safe: writes all of it unless the terminal fails.
void WriteQuietly(std::string_view bytes) { WriteAll(outFd, bytes); }

void Wake() {
    if (wakeWrite < 0) return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);
}

// Async-signal-safe.
void ApplyModes() {
    active = 1;
    tcsetattr(inFd, TCSADRAIN, &rawModes);
    WriteQuietly(kModesOn);
}

volatile sig_atomic_t childGroup = 0;

// Async-signal-safe.
void KillChildGroup() {
    if (childGroup > 0) kill(-childGroup, SIGKILL);
}

[[noreturn]] void HangUp() {
    KillChildGroup();
    TerminalRestore();
    _exit(1);
}

void OnEndingSignal(int sig) {
    KillChildGroup();
    TerminalRestore();
    raise(sig);  // the default action is back (SA_RESETHAND): the process ends the way the signal meant
}

void OnStop(int) {
    const int savedErrno = errno;
    const bool wasActive = active;
    TerminalRestore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &stopAction, nullptr);
    if (wasActive) ApplyModes();
    forget = 1;
    Wake();
    errno = savedErrno;
}

void OnContinue(int) {
    const int savedErrno = errno;
    if (active) ApplyModes();  // the shell may have changed the modes while the program was stopped
    forget = 1;
    Wake();
    errno = savedErrno;
}

void OnResize(int) {
    const int savedErrno = errno;
    resized = 1;
    Wake();
    errno = savedErrno;
}

void InstallHandlers() {
    // A crash by stack overflow still restores the terminal.
    static char alternateStack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        sigaltstack(&stack, nullptr);
    }

    struct sigaction ending{};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND | SA_ONSTACK;
    // Every signal whose default action ends the process restores the terminal first.
    std::vector<int> endingSignals = {SIGTERM,   SIGHUP,  SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                      SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) endingSignals.push_back(sig);
    for (int sig : endingSignals) {
        struct sigaction old{};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN && sig != SIGTERM) continue;  // started with nohup and the like
        sigaction(sig, &ending, nullptr);
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) sigaction(sig, &ending, nullptr);

    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
    struct sigaction oldStop{};
    sigaction(SIGTSTP, nullptr, &oldStop);
    if (oldStop.sa_handler != SIG_IGN) {
        stopAction = action;
        stopAction.sa_handler = OnStop;
        sigaction(SIGTSTP, &stopAction, nullptr);
    }
}

bool FindTerminal() {
    if (isatty(0) && isatty(1)) {
        inFd = 0;
        outFd = 1;
        return true;
    }
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    inFd = outFd = fd;
    return true;
}

void ForgetShown(Terminal& t) {
    t.shown = ShownScreen{};
    t.noticeShown = false;
}

void QuerySize(Terminal& t) {
    winsize size{};
    if (ioctl(outFd, TIOCGWINSZ, &size) == 0) {
        t.rows = size.ws_row;
        t.cols = size.ws_col;
    } else {
        t.rows = t.cols = 0;
    }
    t.tooSmall = t.rows > 0 && t.cols > 0 && (t.rows < kRows || t.cols < kCols);
}

// Takes note of what the signal handlers reported: a new size, a screen to draw anew.
void CheckSignals(Terminal& t) {
    if (resized) {
        resized = 0;
        QuerySize(t);
        ForgetShown(t);  // a resize may have moved or rewrapped what the terminal shows
    }
    if (forget) {
        forget = 0;
        ForgetShown(t);
    }
}

void DrainWakePipe() {
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// Writes all of it, waiting while the terminal is busy; a terminal that fails is gone.
void WriteToTerminal(std::string_view bytes) {
    for (;;) {
        std::size_t written = 0;
        const int err = WriteAll(outFd, bytes, &written);
        if (err == 0) return;
        if (err != EAGAIN) HangUp();
        bytes.remove_prefix(written);
        pollfd writable{outFd, POLLOUT, 0};
        poll(&writable, 1, -1);
    }
}

void Queue(Terminal& t) {
    t.queue.insert(t.queue.end(), t.scratch.begin(), t.scratch.end());
    t.scratch.clear();
}

// Reads what the terminal has now into the parser: until an event is complete, or everything.
void ReadAvailable(Terminal& t, bool untilAnEvent) {
    char buffer[4096];
    for (;;) {
        pollfd input{inFd, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        if (input.revents & POLLIN) {
            const ssize_t n = read(inFd, buffer, sizeof buffer);
            if (n > 0) {
                ParseInput(t.parser, std::string_view(buffer, static_cast<std::size_t>(n)), NowNs(), t.scratch);
                Queue(t);
                if (untilAnEvent && !t.queue.empty()) return;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            HangUp();  // end of input or EIO: the terminal is gone
        }
        if (input.revents & (POLLHUP | POLLERR | POLLNVAL)) HangUp();
        return;
    }
}

void ExpireIfDue(Terminal& t) {
    ExpireInput(t.parser, NowNs(), t.scratch);
    Queue(t);
}

}  // namespace

void TerminalOpen() {
    Terminal& t = Term();
    if (active) return;
    if (!t.opened) {
        if (!FindTerminal() || tcgetattr(inFd, &savedModes) != 0) {
            Refuse("Sulvara l\x84uft nur in einem Terminal: weder Standardein- und -ausgabe noch /dev/tty "
                   "sind eines.");
        }
        rawModes = savedModes;
        cfmakeraw(&rawModes);
        rawModes.c_cc[VMIN] = 1;
        rawModes.c_cc[VTIME] = 0;
        int wake[2];
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = wake[0];
            wakeWrite = wake[1];
        }
        const char* term = std::getenv("TERM");
        t.linuxConsole = term != nullptr && std::strncmp(term, "linux", 5) == 0;
        t.parser.escDelayNs = EscDelayNs();
        InstallHandlers();
        std::atexit([] { TerminalRestore(); });
        t.opened = true;
    }
    resized = 0;
    forget = 0;
    QuerySize(t);
    ForgetShown(t);
    ApplyModes();
}

void TerminalRestore() {
    if (!active) return;
    const int savedErrno = errno;
    WriteQuietly(kModesOff);
    // Input that came after the mouse was switched off, such as reports still on their way, is dropped
    // rather than typed into the shell.
    tcsetattr(inFd, TCSAFLUSH, &savedModes);
    active = 0;
    errno = savedErrno;
}

bool TerminalNextEvent(InputEvent& event) {
    Terminal& t = Term();
    if (!active) return false;
    CheckSignals(t);
    if (t.tooSmall) return false;  // keys stay unread until the screen can be shown
    if (t.queue.empty()) ReadAvailable(t, true);
    if (t.queue.empty()) ExpireIfDue(t);
    if (t.queue.empty()) return false;
    event = t.queue.front();
    t.queue.pop_front();
    return true;
}

void TerminalWaitForEvents(std::uint64_t deadlineNs) {
    Terminal& t = Term();
    if (!active) return;
    CheckSignals(t);
    if (!t.tooSmall && !t.queue.empty()) return;
    std::uint64_t wakeAt = deadlineNs;
    const std::uint64_t escDeadline = t.tooSmall ? 0 : InputDeadlineNs(t.parser);
    if (escDeadline != 0 && (wakeAt == 0 || escDeadline < wakeAt)) wakeAt = escDeadline;
    // ppoll: without a deadline, its null timeout shows plainly (in /proc/PID/syscall too) that the
    // program sleeps until something happens.
    timespec timeout{};
    if (wakeAt != 0) {
        const std::uint64_t now = NowNs();
        const std::uint64_t ns = wakeAt <= now ? 0 : wakeAt - now;
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    pollfd fds[2] = {{inFd, static_cast<short>(t.tooSmall ? 0 : POLLIN), 0}, {wakeRead, POLLIN, 0}};
    if (ppoll(fds, wakeRead >= 0 ? 2 : 1, wakeAt != 0 ? &timeout : nullptr, nullptr) <= 0) return;
    if (fds[1].revents & POLLIN) DrainWakePipe();
    const short inputEvents = fds[0].revents;
    if (inputEvents & (POLLERR | POLLNVAL)) HangUp();
    if ((inputEvents & POLLHUP) && (t.tooSmall || !(inputEvents & POLLIN))) HangUp();
}

// A sequence begun but not finished (a lone ESC typed ahead, or half an arrow key) is waited for, at most
// the ESC delay, and then settled, so that nothing of the typeahead survives as a key for later.
void TerminalDrainEvents(std::vector<InputEvent>& out) {
    Terminal& t = Term();
    if (!active) return;
    ReadAvailable(t, false);
    for (std::uint64_t deadline = InputDeadlineNs(t.parser); deadline != 0; deadline = InputDeadlineNs(t.parser)) {
        const std::uint64_t now = NowNs();
        if (now >= deadline) {
            ExpireInput(t.parser, deadline, t.scratch);
            Queue(t);
            break;
        }
        pollfd input{inFd, POLLIN, 0};
        const int waitMs = static_cast<int>((deadline - now + 999'999) / 1'000'000);
        if (poll(&input, 1, waitMs) < 0 && errno != EINTR) break;
        ReadAvailable(t, false);
    }
    ExpireIfDue(t);
    out.insert(out.end(), t.queue.begin(), t.queue.end());
    t.queue.clear();
}

void TerminalFlush(const Video& video) {
    Terminal& t = Term();
    if (!active) return;
    CheckSignals(t);
    t.out.clear();
    if (t.tooSmall) {
        if (!t.resizeAsked) {
            t.out += kAskForSize;
            t.resizeAsked = true;
        }
        if (!t.noticeShown) {
            t.out += SizeNotice(t.rows, t.cols, Embedded());
            t.shown = ShownScreen{};
            t.noticeShown = true;
        }
    } else {
        t.noticeShown = false;
        EncodeFlush(t.shown, video, FlushOptions{Embedded(), t.linuxConsole, t.cols}, t.out);
    }
    WriteToTerminal(t.out);
}

void NoteChildGroup(int processGroup) { childGroup = processGroup; }

void TerminalCursorUnknown() {
    Terminal& t = Term();
    t.shown.cursorRow = t.shown.cursorCol = 0;
}

}  // namespace ui::detail
