// The terminal: raw mode and the modes the program needs, putting it back, reading its input through the
// parser into the event queue, the size it has, and sending it what the flush encodes.
#include "flush.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "input.h"
#include "sys/sys.h"

namespace ui::detail {

namespace {

constexpr std::string_view kModesOn =
    "\x1b[?25l"                              // cursor hidden
    "\x1b[?7l"                               // autowrap off
    "\x1b[?1h\x1b=";                         // application cursor keys and keypad
constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";  // clicks, drags, SGR reports
// Every mode off, the mouse's too (switching off what is off does no harm).
constexpr std::string_view kModesOff =
    "\x1b[?1006l\x1b[?1002l\x1b[?1000l"
    "\x1b[?1l\x1b>"
    "\x1b[?7h"
    "\x1b[0m"
    "\x1b[?25h";
constexpr char kAskForSize[] = "\x1b[8;25;80t";
// The whole terminal cleared, in its default colours, with autowrap on for text that runs past a row.
constexpr std::string_view kClearForStandardOutput = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h";

// What the signal handlers use: set before they are installed, and plain values only.
volatile sig_atomic_t active = 0;  // the terminal is in the program's modes
volatile sig_atomic_t cursorShaped = 0;  // a cursor shape was sent since the modes went on
bool mouseOn = true;
int inFd = -1;
int outFd = -1;
termios savedModes{};
termios rawModes{};

// How the terminal shows the 80 x 25 screen: whole (also when its size is unknown), rows 2 to 25 on a
// terminal of 24 rows, or not at all (the size notice instead).
enum class View : std::uint8_t { Whole, LowerRows, Notice };

struct Terminal {
    bool opened = false;
    TerminalTraits traits;
    int rows = 0;  // 0: unknown
    int cols = 0;
    bool resizeAsked = false;
    bool noticeShown = false;
    View shownView = View::Whole;  // the view the last flush drew
    bool leaving = false;          // the screen was given up for standard output
    InputParser parser;
    std::deque<InputEvent> queue;
    std::vector<InputEvent> scratch;
    ShownScreen shown;
    std::string out;
};

Terminal terminal;

bool StartsWith(const char* text, std::string_view start) {
    return text != nullptr && std::string_view(text).starts_with(start);
}

bool EndsWith(const char* text, std::string_view end) {
    return text != nullptr && std::string_view(text).ends_with(end);
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

bool Is(const char* value, std::string_view word) {
    return value != nullptr && sys::EqualIgnoringAsciiCase(value, word);
}

// GNU screen sets STY; a TERM of screen* without TMUX is screen too (tmux, which may use the same TERM,
// sets TMUX).
bool InsideGnuScreen(const TerminalVariables& v) {
    return IsSet(v.sty) || (StartsWith(v.term, "screen") && !IsSet(v.tmux));
}

// Async-signal-safe: writes all of it unless the terminal fails.
void WriteQuietly(std::string_view bytes) { sys::WriteAll(outFd, bytes); }

// The terminal is gone: the program ends, its printer command with it.
[[noreturn]] void HangUp() {
    KillChildGroup();
    TerminalRestore();
    _exit(1);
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
}

// Standalone, row 1 holds only the title on the top edge of the main window's frame: a terminal one row
// short (the default size of most terminals, and tmux with its status line) is usable without it. Embedded,
// row 1 is the calling shell's, and the screen needs all the others.
View ViewFor(const Terminal& t) {
    if (t.rows <= 0 || t.cols <= 0 || (t.rows >= kRows && t.cols >= kCols)) return View::Whole;
    if (t.rows == kRows - 1 && t.cols >= kCols && !Embedded()) return View::LowerRows;
    return View::Notice;
}

int HiddenRows(View view) { return view == View::LowerRows ? 1 : 0; }

// Takes note of what the signal handlers reported: a new size, a screen to draw anew.
void CheckSignals(Terminal& t) {
    if (TakeResize()) {
        QuerySize(t);
        ForgetShown(t);  // a resize may have moved or rewrapped what the terminal shows
    }
    if (TakeScreenDisturbed()) ForgetShown(t);
}

// Writes all of it, waiting while the terminal is busy; a terminal that fails is gone.
void WriteToTerminal(std::string_view bytes) {
    for (;;) {
        std::size_t written = 0;
        const int err = sys::WriteAll(outFd, bytes, &written);
        if (err == 0) return;
        if (err != EAGAIN) HangUp();
        bytes.remove_prefix(written);
        pollfd writable{outFd, POLLOUT, 0};
        poll(&writable, 1, -1);
    }
}

// Mouse rows are taken into the screen's rows as the view is when they arrive.
void Queue(Terminal& t) {
    const int hiddenRows = HiddenRows(ViewFor(t));
    for (InputEvent& event : t.scratch) {
        if (event.kind == InputEvent::Mouse) event.mouse.row += hiddenRows;
    }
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

TerminalVariables ReadTerminalVariables() {
    TerminalVariables v;
    v.term = std::getenv("TERM");
    v.colorTerm = std::getenv("COLORTERM");
    v.xtermVersion = std::getenv("XTERM_VERSION");
    v.sty = std::getenv("STY");
    v.tmux = std::getenv("TMUX");
    v.colours = std::getenv(setting::Colours);
    v.mouse = std::getenv(setting::Mouse);
    return v;
}

// The user's settings first. Then the colours as the terminal says it shows them, but for the Linux
// console, which takes the bright backgrounds only in its own way, and GNU screen, which drops RGB
// colours (256 it passes on where the terminal outside has them, else it shows the nearest of sixteen).
// The mouse is off inside GNU screen: while it reports clicks and drags, screen holds a lone ESC back
// until the next key, so ESC would never act.
TerminalTraits ChooseTerminalTraits(const TerminalVariables& v) {
    TerminalTraits traits;
    traits.linuxConsole = StartsWith(v.term, "linux");
    const bool gnuScreen = InsideGnuScreen(v);
    if (IsSet(v.colours)) {
        if (Is(v.colours, "16")) traits.colours = ColourMode::Ansi16;
        else if (Is(v.colours, "256")) traits.colours = ColourMode::Palette256;
        else if (Is(v.colours, "rgb")) traits.colours = ColourMode::Rgb;
        else traits.badSetting = setting::Colours, traits.badValue = v.colours;
    } else if (traits.linuxConsole) {
        traits.colours = ColourMode::Ansi16;
    } else if ((Is(v.colorTerm, "truecolor") || Is(v.colorTerm, "24bit")) && !gnuScreen) {
        traits.colours = ColourMode::Rgb;
    } else if (EndsWith(v.term, "256color") || IsSet(v.xtermVersion)) {
        traits.colours = ColourMode::Palette256;
    }
    if (IsSet(v.mouse)) {
        if (Is(v.mouse, "1")) traits.mouse = true;
        else if (Is(v.mouse, "0")) traits.mouse = false;
        else if (traits.badSetting == nullptr) traits.badSetting = setting::Mouse, traits.badValue = v.mouse;
    } else {
        traits.mouse = !gnuScreen;
    }
    return traits;
}

void TerminalOpen() {
    Terminal& t = terminal;
    if (active) return;
    if (!t.opened) {
        if (!FindTerminal() || tcgetattr(inFd, &savedModes) != 0) RefuseWithoutTerminal(Texts().noTerminal);
        t.traits = ChooseTerminalTraits(ReadTerminalVariables());
        if (t.traits.badSetting != nullptr) {
            const ProgramTexts& texts = Texts();
            Refuse(texts.badSetting ? texts.badSetting(t.traits.badSetting, t.traits.badValue) : t.traits.badSetting);
        }
        mouseOn = t.traits.mouse;
        rawModes = savedModes;
        cfmakeraw(&rawModes);
        rawModes.c_cc[VMIN] = 1;
        rawModes.c_cc[VTIME] = 0;
        OpenSignalPipe();  // without it a resize is only seen with the next key
        t.parser.escDelayNs = EscDelayNs();
        InstallSignalHandlers();
        std::atexit([] { TerminalRestore(); });
        t.opened = true;
    }
    TakeResize();  // what came before is no news: the size and the screen are taken afresh here
    TakeScreenDisturbed();
    QuerySize(t);
    ForgetShown(t);
    TerminalApplyModes();
}

bool TerminalInProgramModes() { return active; }

void TerminalApplyModes() {
    active = 1;
    tcsetattr(inFd, TCSADRAIN, &rawModes);
    WriteQuietly(kModesOn);
    if (mouseOn) WriteQuietly(kMouseOn);
}

void TerminalRestore() {
    if (!active) return;
    const int savedErrno = errno;
    // The cursor takes the shape the terminal is set to, as before the program changed it.
    if (cursorShaped) WriteQuietly(kTerminalsOwnCursor);
    cursorShaped = 0;
    WriteQuietly(kModesOff);
    // Input that came after the mouse was switched off, such as reports still on their way, is dropped
    // rather than typed into the shell.
    tcsetattr(inFd, TCSAFLUSH, &savedModes);
    active = 0;
    errno = savedErrno;
}

bool TerminalNextEvent(InputEvent& event) {
    Terminal& t = terminal;
    if (!active) return false;
    CheckSignals(t);
    if (t.queue.empty()) ReadAvailable(t, true);
    if (t.queue.empty()) ExpireIfDue(t);
    return TakeOldest(t.queue, event);
}

bool TerminalScreenHidden() {
    Terminal& t = terminal;
    if (!active) return false;
    CheckSignals(t);
    return ViewFor(t) == View::Notice && !t.leaving;
}

void TerminalWaitForEvents(std::uint64_t deadlineNs) {
    Terminal& t = terminal;
    if (!active) return;
    CheckSignals(t);
    if (!t.queue.empty()) return;
    std::uint64_t wakeAt = deadlineNs;
    const std::uint64_t escDeadline = InputDeadlineNs(t.parser);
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
    const int wakeFd = SignalFd();
    pollfd fds[2] = {{inFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (ppoll(fds, wakeFd >= 0 ? 2 : 1, wakeAt != 0 ? &timeout : nullptr, nullptr) <= 0) return;
    if (fds[1].revents & POLLIN) DrainSignalFd();
    const short inputEvents = fds[0].revents;
    if (inputEvents & (POLLERR | POLLNVAL)) HangUp();
    if ((inputEvents & POLLHUP) && !(inputEvents & POLLIN)) HangUp();
}

// A sequence begun but not finished (a lone ESC typed ahead, or half an arrow key) is waited for, at most
// the ESC delay, and then settled, so that nothing of the typeahead survives as a key for later.
void TerminalDrainEvents(std::vector<InputEvent>& out) {
    Terminal& t = terminal;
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
    Terminal& t = terminal;
    if (!active) return;
    CheckSignals(t);
    t.out.clear();
    const View view = ViewFor(t);
    if (view != t.shownView) {
        ForgetShown(t);
        t.shownView = view;
    }
    if (view != View::Whole && !t.resizeAsked && !t.leaving) {
        t.out += kAskForSize;
        t.resizeAsked = true;
    }
    if (t.leaving) {
        EncodeCursor(t.shown, video, FlushOptions{}, t.out);
    } else if (view == View::Notice) {
        if (!t.noticeShown) {
            const ProgramTexts& texts = Texts();
            t.out += SizeNotice(t.rows, t.cols, Embedded(), texts.sizeNotice ? texts.sizeNotice(t.cols, t.rows) : "");
            t.shown = ShownScreen{};
            t.noticeShown = true;
        }
    } else {
        t.noticeShown = false;
        const FlushOptions options{Embedded(), t.traits.linuxConsole, t.cols, HiddenRows(view), t.traits.colours,
                                   !t.traits.linuxConsole};
        EncodeFlush(t.shown, video, options, t.out);
        if (t.shown.cursorShape >= 0) cursorShaped = 1;
    }
    WriteToTerminal(t.out);
}

void TerminalCursorUnknown() {
    Terminal& t = terminal;
    t.shown.cursorRow = t.shown.cursorCol = 0;
}

// Cleared once: a resize afterwards must not wipe what standard output wrote.
void TerminalLeaveScreen() {
    Terminal& t = terminal;
    if (!active || t.leaving) return;
    t.leaving = true;
    ForgetShown(t);
    WriteToTerminal(kClearForStandardOutput);
    t.shown.cursorRow = t.shown.cursorCol = 1;
}

}  // namespace ui::detail
