// The platform layer: it stands in for DOS, the BIOS keyboard and video services, the mouse driver and
// the text toolkit. It is the only part of the program that knows about the terminal; everything above it
// sees an 80 x 25 screen of (CP437 byte, colour attribute) cells, DOS key pairs and click zones.
//
// Rows and columns are 1-based everywhere (row 1..25, column 1..80).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// ---------------------------------------------------------------------------------------------------------
// Basic types

using Attr = std::uint8_t;  // foreground + 16 * background, each 0..15; backgrounds 8..15 are bright

constexpr int kRows = 25;
constexpr int kCols = 80;

constexpr Attr ColourAttr(int foreground, int background) {
    return static_cast<Attr>((foreground & 15) + 16 * (background & 15));
}

struct Cell {
    std::uint8_t ch = ' ';
    Attr attr = 7;
    friend bool operator==(Cell, Cell) = default;
};

// A key as the PC keyboard delivers it: (character code, scan code). Extended keys have character code 0.
struct KeyPair {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    friend bool operator==(KeyPair, KeyPair) = default;
};

// The program's one-number name of a key: the character code when it is 1..127, else the scan code.
constexpr int KeyCode(KeyPair k) { return (k.ch >= 1 && k.ch <= 127) ? k.ch : k.scan; }

namespace keys {
constexpr KeyPair Track{0, 0};  // release on a scroll-bar track
constexpr KeyPair Click{0, 1};  // the editors' click zones
constexpr KeyPair Esc{27, 1};
constexpr KeyPair Backspace{8, 14};
constexpr KeyPair Tab{9, 15};
constexpr KeyPair ShiftTab{0, 15};
constexpr KeyPair Enter{13, 28};
constexpr KeyPair CtrlEnter{10, 28};
constexpr KeyPair Space{32, 57};
constexpr KeyPair CtrlR{18, 19};
constexpr KeyPair CtrlU{21, 22};
constexpr KeyPair CtrlY{25, 21};
constexpr KeyPair F1{0, 59}, F2{0, 60}, F3{0, 61}, F4{0, 62}, F5{0, 63};
constexpr KeyPair F6{0, 64}, F7{0, 65}, F8{0, 66}, F9{0, 67}, F10{0, 68};
constexpr KeyPair F11{0, 133}, F12{0, 134};
constexpr KeyPair AltF1{0, 104};
constexpr KeyPair Home{0, 71}, Up{0, 72}, PgUp{0, 73}, Left{0, 75}, Right{0, 77};
constexpr KeyPair End{0, 79}, Down{0, 80}, PgDn{0, 81}, Ins{0, 82}, Del{0, 83};
constexpr KeyPair CtrlLeft{0, 115}, CtrlRight{0, 116};
}  // namespace keys

// ---------------------------------------------------------------------------------------------------------
// Start and end

// Takes the terminal (fds 0/1 when both are terminals, else /dev/tty): raw mode, mouse reporting, cursor
// hidden, signal handlers that restore the terminal on every way out. Fatal error (exit 1) without one.
void Init();
// No terminal at all: for unit tests. Resets every piece of state (screen, keys, mouse, zones, windows,
// clock) to its start value. Input comes from the test functions below.
void InitHeadless();
bool Headless();

// Embedded mode: row 1 belongs to the calling shell and is never written to the terminal.
void SetEmbedded(bool embedded);
bool Embedded();

// Puts the terminal back as it was (modes off, colours reset, cursor shown, termios restored). Idempotent.
void Restore();
// Flushes, restores the terminal and ends the process with the status.
[[noreturn]] void Exit(int status);

// The application's cursor switch and idle hook (see keyboard). Defaults: show/hide cursor, and nothing.
void SetCursorSwitch(void (*cursorSwitch)(int on));
void SetIdleHook(void (*idleHook)());
void CursorSwitch(int on);  // calls the application's cursor switch

// ---------------------------------------------------------------------------------------------------------
// Video memory. One linear array of 25 * 80 cells: text written past column 80 runs on into the next row
// and stops at the end of the screen. Nothing reaches the terminal before Flush(), which the waits for
// input call on their own.

void WriteText(int row, int col, std::string_view text, Attr attr);
void WriteChars(int row, int col, std::string_view text);  // the cells keep their attributes
void WriteCell(int row, int col, Cell cell);
Cell ReadCell(int row, int col);
void FillBlock(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr);
void SetColours(int row, int col, int rows, int cols, Attr attr);
void ClearScreen();  // all blanks in colour 7, cursor to (1, 1)

void SetCursor(int row, int col);
void ShowCursor(bool visible);
int CursorRow();
int CursorCol();
bool CursorVisible();

// Sends the differences between video memory and what the terminal shows, in one write.
void Flush();

// ---------------------------------------------------------------------------------------------------------
// Boxes and windows
//
// Frame styles: 0 blanks, 1 single ┌─┐│└┘, 2 double ╔═╗║╚╝, 3 ╓─╖║╙╜, 4 ╒═╕│╘╛.
// Shadow styles: 0 none; 2 right and below (two columns right of the box on rows row+1..row+height, and
// row+height from col+2 on); 1 left and below. A shadow sets attribute 7 and keeps the characters.

void DrawBox(int row, int col, int height, int width, Attr attr, int frameStyle, int shadowStyle,
             bool fill);
// The frame of a box in a style, each cell keeping the attribute already on screen.
void DrawFrameKeepAttr(int row, int col, int height, int width, int frameStyle);

constexpr int kMaxWindows = 50;
// Saves the area under the window and its shadow, then draws it like DrawBox with fill. False (and
// nothing drawn) when 50 windows are open.
bool OpenWindow(int row, int col, int height, int width, Attr attr, int frameStyle, int shadowStyle);
void CloseWindow();  // puts back what the newest window covered
int WindowCount();
// Position on the newest window's frame: 1 top left, 2 top centred, 3 top right, 4 bottom left,
// 5 bottom centred, 6 bottom right.
void WindowTitle(int position, std::string_view text, Attr attr);
// Text on row (window top + line), centred between the window's outer columns, in the window's colour.
void WindowText(int line, std::string_view text);
void ClearWindow();  // the newest window's interior: blanks in its colour

struct SavedArea {
    int row = 1, col = 1, height = 0, width = 0;
    std::vector<Cell> cells;
};
SavedArea SaveArea(int row, int col, int height, int width);
void RestoreArea(const SavedArea& area);

// ---------------------------------------------------------------------------------------------------------
// Click zones and the mouse
//
// A left press in a zone becomes the zone's key pair, but only when the program polls with that zone
// counting. While the button stays down on the zone the key repeats: the second key after more than 7
// ticks, then one every tick; a press more than 5 ticks after the zone's last key is a new click.

constexpr int kMaxZones = 50;
bool AddClickZone(int row, int col, int height, int width, KeyPair key);  // false when 50 exist
int ZoneCount();
void SetZoneCount(int count);  // drops every zone registered after the first `count`

bool LeftButtonDown();
int MouseRow();  // pointer position after the mouse reports taken so far
int MouseCol();
int PressRow();  // where the left button was last pressed
int PressCol();

// ---------------------------------------------------------------------------------------------------------
// Widgets

// A raised button: ┌─╖ │ ║ ╘═╝, 3 rows high and caption + 2 wide, in the attributes already on screen;
// the label on the top edge from col + 1, the caption on the middle row. Every occurrence of `highlight`
// (when not 0) in the caption is shown with the bright foreground. The box is a click zone for `key`.
void HotKeyButton(int row, int col, std::string_view label, std::string_view caption,
                  std::uint8_t highlight, KeyPair key);

// A vertical scroll bar: up arrow ↑ at `row`, the track ░ below, down arrow ↓ at row + length - 1, all in
// attribute 15; three click zones: the arrows give Up / Down, the track starts a drag that ends, on
// release, with (0, 0) and the chosen position in TrackPosition(). Returns a handle for the slider.
int ScrollBar(int row, int col, int length);
// Redraws the track and the slider ↕ (attribute 79) on track cell min(L * p / 100, L - 1), L the track
// length, p clamped to 0..100.
void SetScrollPosition(int handle, int percent);
// The percentage chosen by the last release on a track: 0 for the top cell, 100 for the bottom one,
// d * 100 / (L - 1) in between. 0 before any.
int TrackPosition();

// One-line text input over `text` (the field is as wide as the string) at (row, col), in the attributes
// already on screen. Starts in insert mode with the cursor on the first column; ends with Enter or ESC,
// which LastKey() then gives. A press in the field moves the cursor there.
void LineInput(int row, int col, std::string& text);

// ---------------------------------------------------------------------------------------------------------
// Keyboard
//
// A buffer of 15 key pairs, filled from the terminal (one key at a time) only when it is empty. Zone sets
// for polling: how many of the newest zones count (kAllZones: all of them, 0: none).

constexpr int kKeyBufferSize = 15;
constexpr int kAllZones = kMaxZones;

// Returns at once: true when a key is pending, or a left click fell into a counting zone (its key is then
// the pending key), or a held zone's repeat is due.
bool PollInput(int zones = kAllZones);
// Flushes the screen and waits, calling the idle hook, until PollInput(zones) would be true.
void WaitInput(int zones = kAllZones);
// Waits for a pending key (clicks count only as far as an earlier poll queued them), takes it.
KeyPair ReadKey();
// Waits for a key from the keyboard (clicks do not count) and takes it.
KeyPair WaitKey();
// Discards the keys in the buffer and puts these (at most 15) there instead.
void ReplacePendingKeys(std::span<const KeyPair> keys);
// Puts the last key taken back at the front of the buffer.
void PushBackLastKey();
// Empties the buffer and discards the whole sequences waiting in the terminal.
void FlushKeyboard();
KeyPair LastKey();
int LastKeyCode();

// ---------------------------------------------------------------------------------------------------------
// Clock: ticks of 1/18.2 s from a monotonic clock that tests can replace.

using ClockFn = std::uint64_t (*)();  // monotonic nanoseconds
void SetClock(ClockFn clock);         // nullptr: the system's monotonic clock
std::uint32_t Ticks();

// ---------------------------------------------------------------------------------------------------------
// Headless input for unit tests. A wait with nothing to take throws HeadlessStarved; a wait with a repeat
// pending moves the test clock on to it.

struct HeadlessStarved {};
namespace test {
void PushKey(KeyPair key);
void PushText(std::string_view cp437);  // printable characters with their keyboard scan codes
void PressLeft(int row, int col);
void ReleaseLeft(int row, int col);
void MoveMouse(int row, int col);
void AdvanceTicks(int ticks);
std::string RowText(int row);  // the 80 characters of a row
}  // namespace test

// ---------------------------------------------------------------------------------------------------------
// The DOS side: files, text lines, standard output, the fatal error report.

// The directory of the running executable (symbolic links resolved), ending with '/'.
std::string ProgramDirectory();
// The path of `name` in `dir` (which ends with '/'): an exact match first, else one that equals it
// ignoring case. Empty when there is none.
std::string FindFile(const std::string& dir, std::string_view name);
bool FileExists(const std::string& path);

// First line of a text file by the configuration rule: from the first 512 bytes, the bytes before the
// first LF less one more (the CR); without LF, the bytes before the first Ctrl-Z; else empty. Empty when
// the file cannot be read.
std::string ReadFirstLine(const std::string& path);

// Sequential reader of DOS text lines: a line ends at CR (an LF right after it belongs to the line end);
// Ctrl-Z ends the line and the file; a lone LF stays in the line. A last line without CR is delivered.
struct TextReader {
    int fd = -1;
    std::string buffer;
    std::size_t pos = 0;
    bool endOfFile = false;
    int error = 0;  // errno of a failed read
};
bool OpenTextReader(TextReader& reader, const std::string& path);  // false (and errno) when it fails
bool ReadTextLine(TextReader& reader, std::string& line);          // false at the end of the file
void CloseTextReader(TextReader& reader);

// Writes CP437 text to standard output as UTF-8 (CR and LF pass as they are).
void PrintText(std::string_view cp437);

// DOS error number for an errno value (2 file not found, 3 path not found, 5 access denied, ...).
int DosErrorFromErrno(int err);
// Ends the program: screen cleared in standalone mode, terminal restored, "Error N at pgm-ctr: P" on
// standard output, then the German `detail` line (CP437) when not empty; exit status 1.
[[noreturn]] void FatalError(int dosError, int place, std::string_view detail);
// A refusal at start: like FatalError, but only the German message (CP437) is shown.
[[noreturn]] void Refuse(std::string_view message);

// The toolkit's status code: set by operations that fail quietly (the help viewer's 20, 21, 22).
void SetStatusCode(int code);
int StatusCode();

// ---------------------------------------------------------------------------------------------------------
// Code page 437

// The Unicode character of a CP437 byte (0x00 a blank, 0x01-0x1F and 0x7F the PC glyphs).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The CP437 byte of a Unicode character; -1 when it has none.
int UnicodeToCp437(char32_t ch);
// CP437 text to UTF-8; CR and LF pass unchanged when `keepLineEnds`.
std::string Cp437ToUtf8(std::string_view cp437, bool keepLineEnds = true);
// UTF-8 text to CP437; characters without a CP437 form are left out.
std::string Utf8ToCp437(std::string_view utf8);

// ---------------------------------------------------------------------------------------------------------
// Printer port LPT1: (printer_port.cpp)
//
// The environment variable SULVARA_LPT1 chooses where a printout goes:
//   unset or empty   the system print queue: `lp` (found on PATH) receives UTF-8 text with LF line ends;
//   a path           the CP437 bytes are appended to that file or device (created when missing);
//   "|command"       the CP437 bytes are piped into `/bin/sh -c command`.
// Like the printer device, the port ends a line with CR LF by itself after its 80th printable character
// (code 32 and above); a CR or LF in the data starts the count again.
// A command's standard output and error never reach the screen: their last bytes are kept for the error
// message. A command has 10 s in all; a file or device has 10 s to take the next bytes.

constexpr int kPrinterTimeOut = 24;     // nothing accepted in time
constexpr int kPrinterOutOfPaper = 27;  // out of space: ENOSPC, EDQUOT, EFBIG
constexpr int kPrinterIoError = 57;     // any other failure of the target, the command or the queue

struct PrinterStatus {
    int error = 0;       // 0 when all went well, else 24, 27 or 57
    std::string reason;  // short German reason (CP437)
    std::string detail;  // the path, or the last line the command wrote (CP437); may be empty
};

struct PrinterPort {
    enum class Kind : std::uint8_t { Queue, Path, Command };
    Kind kind = Kind::Queue;
    std::string target;            // the path, or the command without its "|"
    bool isOpen = false;
    int fd = -1;                   // the file or device, or the write end of the command's input
    int outputFd = -1;             // the read end of the command's standard output and error
    int pid = -1;                  // the command, leader of its own process group
    std::string output;            // the last bytes the command wrote
    int column = 0;                // printable characters sent on the current line
    bool afterCr = false;          // queue: the last byte was a CR (an LF right after it belongs to it)
    std::uint64_t deadlineNs = 0;  // a command's end of time (monotonic)
    long long sizeAtOpen = -1;     // a regular file's length before the printout
    PrinterStatus status;          // the first failure
};

// Opens the printer that SULVARA_LPT1 names. False (with the status set) when that fails.
bool OpenPrinter(PrinterPort& port);
// The same for an explicit target: nullptr or "" the queue, "|command", or a path.
bool OpenPrinter(PrinterPort& port, const char* target);
// Sends the bytes, waiting (without spinning) while the target is busy. False once the port has failed;
// sends after a failure do nothing.
bool SendToPrinter(PrinterPort& port, std::string_view cp437);
// Ends the printout and frees everything: closes the file, or ends the command's input and waits for the
// command within its time (then kills its process group). Returns the first failure, error 0 if none.
PrinterStatus ClosePrinter(PrinterPort& port);

namespace test {
void SetPrinterTimeLimit(int milliseconds);  // replaces the 10 s limit; 0 restores it
}  // namespace test

}  // namespace ui
