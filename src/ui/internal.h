// Seams between the files of the platform layer. Only its own files (and the unit tests) see this header.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "ui.h"

namespace ui::detail {

// ---- Input events (terminal bytes -> events)

struct MouseEvent {
    enum Type : std::uint8_t { Press, Release, Move, WheelUp, WheelDown };
    Type type = Press;
    std::uint8_t button = 0;  // 0 left, 1 middle, 2 right (0 for the wheel)
    int row = 1;              // 1-based, may lie outside 1..25 / 1..80 on a larger terminal
    int col = 1;
};

struct InputEvent {
    enum Kind : std::uint8_t { Key, Mouse };
    Kind kind = Key;
    KeyPair key{};
    MouseEvent mouse{};
};

// Takes the oldest event of a queue; false when it is empty.
inline bool TakeOldest(std::deque<InputEvent>& queue, InputEvent& event) {
    if (queue.empty()) return false;
    event = queue.front();
    queue.pop_front();
    return true;
}

// ---- Video memory (screen.cpp)

// The video memory (25 * 80 cells, row-major) and the cursor.
struct Video {
    Cell cells[kRows * kCols];
    int cursorRow = 1;
    int cursorCol = 1;
    bool cursorVisible = false;
    EditMode editMode = EditMode::Insert;
};
Video& VideoMemory();

// The index of (row, col) in a row-major array of 25 * 80 cells; (row, col) past column 80 runs on into
// the next row.
constexpr long CellIndex(long row, long col) { return (row - 1) * kCols + (col - 1); }
constexpr bool OnScreen(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }
// The video memory's cell at (row, col), which must be on the screen.
Cell& CellAt(int row, int col);

// ---- The terminal (terminal.cpp)

// How colours go to the terminal: as its sixteen ANSI colours (shown in whatever its palette makes of
// them), as the nearest entries of the 256-colour palette's cube and grey ramp, or as the exact colours of
// the VGA palette. Only the first leaves the colours to the terminal's palette; none changes it.
enum class ColourMode : std::uint8_t { Ansi16, Palette256, Rgb };

// The environment's word on the terminal, and the user's settings (nullptr: unset).
struct TerminalVariables {
    const char* term = nullptr;          // TERM
    const char* colorTerm = nullptr;     // COLORTERM: "truecolor" or "24bit" where RGB colours show
    const char* xtermVersion = nullptr;  // XTERM_VERSION: xterm, which shows 256 colours whatever TERM says
    const char* sty = nullptr;           // STY: inside GNU screen
    const char* tmux = nullptr;          // TMUX: inside tmux
    const char* colours = nullptr;       // setting::Colours
    const char* mouse = nullptr;         // setting::Mouse
};
TerminalVariables ReadTerminalVariables();

// What the program makes of them.
struct TerminalTraits {
    ColourMode colours = ColourMode::Ansi16;
    bool mouse = true;
    bool linuxConsole = false;  // no bright backgrounds and no cursor shapes
    // A setting with a value it does not take: its name and value (nullptr: none).
    const char* badSetting = nullptr;
    const char* badValue = nullptr;
};
TerminalTraits ChooseTerminalTraits(const TerminalVariables& variables);

// Takes the terminal: fds 0/1 when both are terminals, else /dev/tty; raw mode, modes, the signal
// handlers. Refuses with the program's words without a terminal (RefuseWithoutTerminal) and when a setting
// has a value it does not take (ui::Refuse).
void TerminalOpen();
// Puts the terminal back; idempotent; async-signal-safe after TerminalOpen.
void TerminalRestore();
// Whether the terminal is in the program's modes, and putting them on (again). Async-signal-safe.
bool TerminalInProgramModes();
void TerminalApplyModes();
// Takes the next complete event that is available now, reading the terminal without blocking. False when
// there is none. Mouse rows are the screen's (shifted in the view of rows 2 to 25).
bool TerminalNextEvent(InputEvent& event);
// Whether the terminal shows the size notice instead of the screen, after taking note of a resize.
bool TerminalScreenHidden();
// Blocks until input may be available, the terminal was resized, or `deadlineNs` (monotonic, NowNs();
// 0 = no deadline) has passed. A pending ESC delay shortens the wait by itself.
void TerminalWaitForEvents(std::uint64_t deadlineNs);
// Reads and parses everything waiting in the terminal now; the complete events go to `out`.
void TerminalDrainEvents(std::vector<InputEvent>& out);
// Sends the differences between `video` and what the terminal shows, in one write (nothing in embedded
// mode on row 1; the size notice instead while the terminal is too small).
void TerminalFlush(const Video& video);
// Standard output was written to the terminal: the cursor position it shows is no longer known.
void TerminalCursorUnknown();
// See ui::LeaveScreen: from now on a flush only places the cursor on the cleared terminal.
void TerminalLeaveScreen();

// ---- Signals (signals.cpp)

// Makes the self-pipe that every handler writes to (once); false when it cannot be made.
bool OpenSignalPipe();
// The handlers of the terminal: every signal that ends the program restores the terminal first (and
// kills a child's process group), a stop restores it until the program continues, SIGWINCH and SIGCONT
// wake the wait; SIGPIPE is ignored.
void InstallSignalHandlers();
// What the handlers saw since the last look, each forgotten as it is taken: a resize; a stop and
// continue, after which the screen may have been changed behind the program's back.
bool TakeResize();
bool TakeScreenDisturbed();
// Kills the process group of NoteChildGroup. Async-signal-safe.
void KillChildGroup();

// ---- Event source: the terminal, or the test queue when headless (keyboard.cpp)
bool NextEvent(InputEvent& event);
bool ScreenHidden();
void WaitForEvents(std::uint64_t deadlineNs);
void DrainEvents(std::vector<InputEvent>& out);

// ---- Clock (clock.cpp)
std::uint64_t NowNs();
std::uint32_t TicksAt(std::uint64_t ns);
std::uint64_t TickStartNs(std::uint32_t tick);  // first nanosecond of a tick

// ---- State resets, called from one place: ResetState in core.cpp, for Init and InitHeadless
void ResetScreen();    // screen.cpp
void ResetKeyboard();  // keyboard.cpp (and the headless input queue)
void ResetMouse();     // mouse.cpp (zones, button, repeat, scroll bars)
void ResetWindows();   // windows.cpp (the window stack)

// ---- Mouse (mouse.cpp), used by the keyboard's poll
// Applies one mouse report to the button state; when `zones` count and a left press lands in one of them
// (or a track drag ends), puts the resulting key into `key` and returns true.
bool TakeMouseEvent(const MouseEvent& event, int zones, KeyPair& key);
// A repeat of the held zone when one is due now.
bool RepeatDue(int zones, KeyPair& key);
// Monotonic time of the next repeat while a zone is held, else 0.
std::uint64_t NextRepeatNs(int zones);
// The screen went out of sight: a held zone stops repeating, and a drag ends without a choice.
void EndMouseHold(int zones);
// A mouse report while the screen cannot be seen: it moves only the button state, never the pointer.
void TakeUnseenMouseEvent(const MouseEvent& event);

// ---- Text broken into rows (text.cpp)

// How text counts its columns: CP437, a byte each; UTF-8, a character each.
enum class Encoding : std::uint8_t { Cp437, Utf8 };
// Where a row may end: at a blank, or also just after a '/' (so that a long path breaks between its folders).
enum class Breaks : std::uint8_t { AtBlanks, AlsoAfterSlashes };
// `text` in rows of at most `width` columns. A row ends at the last place where a row of at most `width`
// columns can end: before a blank after its first non-blank (that blank and the blanks after it are
// dropped), or after a '/' when `breaks` allows it; without one it is cut at `width`. Every other blank
// stays: at the start of the text, and within and at the end of a row.
std::vector<std::string_view> BreakIntoRows(std::string_view text, std::size_t width, Encoding encoding,
                                            Breaks breaks = Breaks::AtBlanks);

// ---- Refusals (dos.cpp)
// Without a terminal: the program's words on standard error, as one line; exit status 1.
[[noreturn]] void RefuseWithoutTerminal(std::string_view cp437);

// ---- Core (core.cpp, keyboard.cpp)
const ProgramTexts& Texts();  // as Init was given them
void CallIdleHook();
void SetHeadlessTime(std::uint64_t ns);           // headless: the test clock jumps forward to ns
void QueueHeadlessEvent(const InputEvent& event);  // headless: input as if the terminal sent it
// The scan code the PC keyboard gives with a typed character: US layout for ASCII, German layout for
// ä ö ü ß Ä Ö Ü, 0 for anything else.
std::uint8_t ScanCodeForChar(std::uint8_t cp437);

}  // namespace ui::detail
