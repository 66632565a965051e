// The platform layer: it stands in for DOS, the BIOS keyboard and video services, the mouse driver and
// the text toolkit. It is the only part of the program that knows about the terminal; everything above it
// sees an 80 x 25 screen of (CP437 byte, colour attribute) cells, DOS key pairs and click zones.
//
// Rows and columns are 1-based everywhere (row 1..25, column 1..80).
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.h"

namespace ui {

// ---------------------------------------------------------------------------------------------------------
// Basic types

using Attr = std::uint8_t;  // foreground + 16 * background, each 0..15; backgrounds 8..15 are bright

// The sixteen colours of the text-mode palette.
namespace colour {
constexpr int Black = 0, Blue = 1, Green = 2, Cyan = 3, Red = 4, Magenta = 5, Brown = 6, LightGrey = 7;
constexpr int DarkGrey = 8, LightBlue = 9, LightGreen = 10, LightCyan = 11, LightRed = 12, LightMagenta = 13;
constexpr int Yellow = 14, White = 15;
}  // namespace colour

constexpr int kRows = 25;
constexpr int kCols = 80;

constexpr Attr ColourAttr(int foreground, int background) {
    return static_cast<Attr>((foreground & 15) + 16 * (background & 15));
}

// Light grey on black: a cleared screen, and a shadow.
constexpr Attr kPlainAttr = ColourAttr(colour::LightGrey, colour::Black);

struct Cell {
    std::uint8_t ch = ' ';
    Attr attr = kPlainAttr;
    friend bool operator==(Cell, Cell) = default;
};

// A key as the PC keyboard delivers it: (character code, scan code). Extended keys have character code 0.
struct KeyPair {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    friend bool operator==(KeyPair, KeyPair) = default;
};

// An extended key (cursor and function keys, Alt combinations) has no character code.
constexpr bool IsExtendedKey(KeyPair k) { return k.ch == 0; }
// A character that came without a key has scan code 0: a PC glyph typed as its Unicode character (§ is
// (21, 0)), a code typed with Alt and the keypad, or one that an editor queued.
constexpr std::uint8_t kNoScanCode = 0;
constexpr KeyPair KeylessChar(std::uint8_t ch) { return {ch, kNoScanCode}; }
constexpr bool IsKeylessChar(KeyPair k) { return k.ch != 0 && k.scan == kNoScanCode; }
// Whether `key` acts as the control key `control` (ESC, Enter, TAB, Backspace, a Ctrl+letter): its character
// code with a scan code, as the PC keyboard gives it (Ctrl+[ gives ESC's code too). A character with that
// code but without a scan code is a character: ← (27, 0) is no ESC, § (21, 0) no Ctrl+U.
constexpr bool IsControlKey(KeyPair key, KeyPair control) {
    return key.ch == control.ch && key.scan != kNoScanCode;
}

namespace keys {
// The pairs the editors and the shell make up themselves.
constexpr KeyPair Track{0, 0};  // release on a scroll-bar track
constexpr KeyPair Click{0, 1};  // the editors' click zones
constexpr KeyPair WheelUp{0, 0xF8}, WheelDown{0, 0xF9};  // a notch of the mouse wheel over a wheel zone

// Control keys and their Ctrl and Alt variants.
constexpr KeyPair Esc{27, 1}, AltEsc{0, 1};  // Alt+Esc gives the same pair as a click
constexpr KeyPair Backspace{8, 14}, CtrlBackspace{127, 14}, AltBackspace{0, 14};
constexpr KeyPair Tab{9, 15}, ShiftTab{0, 15}, CtrlTab{0, 148}, AltTab{0, 165};
constexpr KeyPair Enter{13, 28}, CtrlEnter{10, 28}, AltEnter{0, 28}, AltKeypadEnter{0, 166};
constexpr KeyPair Space{32, 57};  // also Ctrl+Space, which terminals send as NUL
constexpr KeyPair CtrlR{18, 19}, CtrlU{21, 22}, CtrlY{25, 21};
constexpr KeyPair Ctrl2{0, 3};  // also Ctrl+@
constexpr KeyPair CtrlLeftBracket{27, 26}, CtrlBackslash{28, 43}, CtrlRightBracket{29, 27};
constexpr KeyPair Ctrl6{30, 7};      // also Ctrl+^
constexpr KeyPair CtrlMinus{31, 12};  // also Ctrl+_
// Alt with the top row.
constexpr KeyPair Alt1{0, 120}, Alt2{0, 121}, Alt3{0, 122}, Alt4{0, 123}, Alt5{0, 124}, Alt6{0, 125};
constexpr KeyPair Alt7{0, 126}, Alt8{0, 127}, Alt9{0, 128}, Alt0{0, 129}, AltMinus{0, 130}, AltEquals{0, 131};

// Cursor and editing keys: plain, with Ctrl and with Alt. With Shift they are the plain keys. Center is
// keypad 5.
constexpr KeyPair Home{0, 71}, Up{0, 72}, PgUp{0, 73}, Left{0, 75}, Center{0, 76}, Right{0, 77};
constexpr KeyPair End{0, 79}, Down{0, 80}, PgDn{0, 81}, Ins{0, 82}, Del{0, 83};
constexpr KeyPair CtrlHome{0, 119}, CtrlUp{0, 141}, CtrlPgUp{0, 132}, CtrlLeft{0, 115}, CtrlCenter{0, 143};
constexpr KeyPair CtrlRight{0, 116}, CtrlEnd{0, 117}, CtrlDown{0, 145}, CtrlPgDn{0, 118};
constexpr KeyPair CtrlIns{0, 146}, CtrlDel{0, 147};
constexpr KeyPair AltHome{0, 151}, AltUp{0, 152}, AltPgUp{0, 153}, AltLeft{0, 155}, AltRight{0, 157};
constexpr KeyPair AltEnd{0, 159}, AltDown{0, 160}, AltPgDn{0, 161}, AltIns{0, 162}, AltDel{0, 163};

// Function keys: plain, with Shift, with Ctrl and with Alt.
constexpr KeyPair F1{0, 59}, F2{0, 60}, F3{0, 61}, F4{0, 62}, F5{0, 63};
constexpr KeyPair F6{0, 64}, F7{0, 65}, F8{0, 66}, F9{0, 67}, F10{0, 68};
constexpr KeyPair F11{0, 133}, F12{0, 134};
constexpr KeyPair ShiftF1{0, 84}, ShiftF2{0, 85}, ShiftF3{0, 86}, ShiftF4{0, 87}, ShiftF5{0, 88};
constexpr KeyPair ShiftF6{0, 89}, ShiftF7{0, 90}, ShiftF8{0, 91}, ShiftF9{0, 92}, ShiftF10{0, 93};
constexpr KeyPair ShiftF11{0, 135}, ShiftF12{0, 136};
constexpr KeyPair CtrlF1{0, 94}, CtrlF2{0, 95}, CtrlF3{0, 96}, CtrlF4{0, 97}, CtrlF5{0, 98};
constexpr KeyPair CtrlF6{0, 99}, CtrlF7{0, 100}, CtrlF8{0, 101}, CtrlF9{0, 102}, CtrlF10{0, 103};
constexpr KeyPair CtrlF11{0, 137}, CtrlF12{0, 138};
constexpr KeyPair AltF1{0, 104}, AltF2{0, 105}, AltF3{0, 106}, AltF4{0, 107}, AltF5{0, 108};
constexpr KeyPair AltF6{0, 109}, AltF7{0, 110}, AltF8{0, 111}, AltF9{0, 112}, AltF10{0, 113};
constexpr KeyPair AltF11{0, 139}, AltF12{0, 140};

// The keypad in application mode: the digits carry the scan codes of the cursor keys on them.
constexpr KeyPair Keypad0{'0', Ins.scan}, Keypad1{'1', End.scan}, Keypad2{'2', Down.scan};
constexpr KeyPair Keypad3{'3', PgDn.scan}, Keypad4{'4', Left.scan}, Keypad5{'5', Center.scan};
constexpr KeyPair Keypad6{'6', Right.scan}, Keypad7{'7', Home.scan}, Keypad8{'8', Up.scan};
constexpr KeyPair Keypad9{'9', PgUp.scan};
constexpr KeyPair KeypadStar{'*', 55}, KeypadPlus{'+', 78}, KeypadMinus{'-', 74}, KeypadSlash{'/', 53};
constexpr KeyPair KeypadDot{'.', 83}, KeypadComma{',', 83}, KeypadEquals{'=', 13};
}  // namespace keys

namespace keys {
// PC glyphs typed as their Unicode characters arrive without a key (scan code 0) and are characters like
// any other; the control keys with the same codes have scan codes: ◘ is no Backspace, ○ no TAB, ♪
// no Enter, ¶ no Ctrl+T, § no Ctrl+U, ← no ESC.
constexpr KeyPair InverseBulletChar = KeylessChar(sys::cp437::InverseBullet);
constexpr KeyPair WhiteCircleChar = KeylessChar(sys::cp437::WhiteCircle);
constexpr KeyPair EighthNoteChar = KeylessChar(sys::cp437::EighthNote);
constexpr KeyPair PilcrowChar = KeylessChar(sys::cp437::Pilcrow);
constexpr KeyPair SectionChar = KeylessChar(sys::cp437::Section);
constexpr KeyPair LeftArrowChar = KeylessChar(sys::cp437::LeftArrow);
}  // namespace keys

// ---------------------------------------------------------------------------------------------------------
// Start and end

// What the platform layer has to say by itself, in the program's words.
struct ProgramTexts {
    // The refusal to start when neither standard input and output nor /dev/tty is a terminal (CP437). It
    // goes to standard error, as one line: standard output may be a pipe or a file then.
    std::string noTerminal;
    // The notice shown instead of the screen while the terminal, of `cols` x `rows`, cannot show it (UTF-8:
    // it goes to the terminal as it is, broken into rows at its blanks). Nothing is shown without it.
    std::string (*sizeNotice)(int cols, int rows) = nullptr;
    // The refusal to start when one of the settings below has a value it does not take (CP437): the
    // variable's name and its value as set.
    std::string (*badSetting)(std::string_view name, std::string_view value) = nullptr;
};

// The settings of the terminal that the user may choose in the environment; empty counts as unset.
namespace setting {
// The colours: 16 (the terminal's own sixteen), 256 (the nearest of its 256-colour palette) or rgb (the
// exact colours). Unset, the terminal's variables decide.
constexpr const char* Colours = "SULVARA_COLORS";
// The mouse: 1 on, 0 off. Unset, it is on, except inside GNU screen.
constexpr const char* Mouse = "SULVARA_MOUSE";
}  // namespace setting

// Takes the terminal (fds 0/1 when both are terminals, else /dev/tty): raw mode, mouse reporting, cursor
// hidden, signal handlers that restore the terminal on every way out. Refuses to start (exit 1) without
// one, the program's words on standard error, and when a setting has a value it does not take.
void Init(const ProgramTexts& texts);
// No terminal at all: for unit tests. Resets every piece of state (screen, keys, mouse, zones, windows,
// clock) to its start value. Input comes from the test functions below.
void InitHeadless();
bool Headless();

// Embedded mode: row 1 belongs to the calling shell and is never written to the terminal.
void SetEmbedded(bool embedded);
bool Embedded();

// The terminal shows the 80 x 25 screen at its top left. Standalone, a terminal of exactly 24 rows and at
// least 80 columns shows screen rows 2 to 25 on its rows 1 to 24 (mouse rows shifted the same way). Any
// other smaller terminal is asked once to grow, and meanwhile shows the size notice instead of the screen.
//
// While the screen cannot be seen, keys are read and dropped, and so are clicks: nothing typed blind is
// applied later. Only ESC, which leaves or cancels whatever waits, and the keys set here besides it act as
// they would on the hidden screen. The setting holds until it is set again; at start it is none.
void SetUnseenKeys(std::span<const KeyPair> besidesEsc);

// Gives the terminal up for text on standard output (the exit screen, standalone): it is cleared whole,
// whatever its size or view, with autowrap back on; from then on a flush only places and shows the cursor,
// at its row and column of the terminal.
void LeaveScreen();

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
void ClearScreen();  // all blanks in kPlainAttr, cursor to (1, 1)

// Video memory is one linear array: the cell `offset` cells on from (row, col), running on past column 80
// into the next row. None when (row, col) lies above or left of the screen, or the cell past its end.
struct ScreenPos {
    int row = 1, col = 1;
};
std::optional<ScreenPos> CellAfter(int row, int col, int offset);

void SetCursor(int row, int col);
void ShowCursor(bool visible);
int CursorRow();
int CursorCol();
bool CursorVisible();

// The cursor's shape shows the editing mode where the terminal can change it (not on the Linux console):
// an underline while typed characters are inserted, a block while they overwrite. Insert at start; the
// terminal gets its own shape back when the program ends.
enum class EditMode : std::uint8_t { Insert, Overwrite };
void ShowEditMode(EditMode mode);
EditMode ShownEditMode();

// Sends the differences between video memory and what the terminal shows, in one write.
void Flush();

// ---------------------------------------------------------------------------------------------------------
// Boxes and windows
//
// Frame styles: Blank, Single ┌─┐│└┘, Double ╔═╗║╚╝, VDouble ╓─╖║╙╜, HDouble ╒═╕│╘╛ (any other number
// draws blanks). Shadow styles: None; RightBelow (two columns right of the box on rows row+1..row+height,
// and row+height from col+2 on); LeftBelow, its mirror image. A shadow sets kPlainAttr and keeps the
// characters.
namespace frame {
constexpr int Blank = 0, Single = 1, Double = 2, VDouble = 3, HDouble = 4;
}  // namespace frame
namespace shadow {
constexpr int None = 0, LeftBelow = 1, RightBelow = 2;
}  // namespace shadow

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
// Position on the newest window's frame.
namespace title {
constexpr int TopLeft = 1, TopCentre = 2, TopRight = 3, BottomLeft = 4, BottomCentre = 5, BottomRight = 6;
}  // namespace title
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
// counting; a press more than 5 ticks after the zone's last key is a new click. A click zone acts once
// per press. Only a scroll bar's arrows repeat while the button stays down on them: the second key after
// more than 7 ticks, then one every tick.

constexpr int kMaxZones = 50;
bool AddClickZone(int row, int col, int height, int width, KeyPair key);  // false when 50 exist
// A notch of the mouse wheel over the zone gives keys::WheelUp or keys::WheelDown when the zone counts in
// the poll; anywhere else the wheel does nothing. A wheel zone takes no clicks. False when 50 zones exist.
bool AddWheelZone(int row, int col, int height, int width);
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
// white on black; three click zones: the arrows give Up / Down and repeat while held, the track starts a
// drag that ends, on release, with (0, 0) and the chosen position in TrackPosition(). Returns a handle for
// the slider.
int ScrollBar(int row, int col, int length);
// Redraws the track and the slider ↕ (white on red) on track cell min(L * p / 100, L - 1), L the track
// length, p clamped to 0..100.
void SetScrollPosition(int handle, int percent);
// The percentage chosen by the last release on a track: 0 for the top cell, 100 for the bottom one,
// d * 100 / (L - 1) in between. 0 before any.
int TrackPosition();


// One-line text input over `text` (the field is as wide as the string) at (row, col), in the attributes
// already on screen. Starts in insert mode with the cursor on the first column; ends with Enter or ESC,
// and returns the key that ended it. A press in the field moves the cursor there.
KeyPair LineInput(int row, int col, std::string& text);

// A message in a window of its own, shown until the user presses a key: under a blank row the lines, each
// broken at blanks into rows of the window's width less 4 columns (an empty line takes no row), then the
// prompt (such as "Weiter mit irgendeiner Taste"), every row centred, in a frame ╒═╕│╘╛ with a shadow to
// the right and below.
struct MessageWindow {
    int top = 1;   // moved up when the window and its shadow would not end above the last screen row
    int left = 0;  // 0: centred
    // The width: the longest line and 2 columns on either side, at least `narrowest` and at most `widest`.
    int narrowest = 0;
    int widest = kCols - 2;
    int leastRows = 0;            // rows for the lines at least: blank ones fill up
    int blankRowsUnderPrompt = 0;
    Attr colour = kPlainAttr;
};
// Opens the window, drops the keys typed before (they must not close the message unseen), waits for a key
// and puts back what the window covered. Rows that do not fit on the screen are left out, the last one
// shown ending in "...". Nothing happens when no window can be opened.
void ShowMessage(const MessageWindow& window, std::span<const std::string> lines, std::string_view prompt);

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
// Waits for a key and takes it. The wait counts no click zones: a click is a key only when an earlier poll
// with zones made it the pending key.
KeyPair ReadKey();
// Discards the keys in the buffer and puts these (at most 15) there instead.
void ReplacePendingKeys(std::span<const KeyPair> keys);
// Puts a key taken back at the front of the buffer, so that it is the next key read (the newest key in a
// full buffer makes room for it).
void PushBackKey(KeyPair key);
// Empties the buffer and discards the whole sequences waiting in the terminal.
void FlushKeyboard();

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
void TurnWheel(int row, int col, int notches);  // away from the user (up, scrolling back) when negative
void AdvanceTicks(int ticks);
void SetScreenHidden(bool hidden);  // as if the terminal could not show the screen
std::string RowText(int row);  // the 80 characters of a row
}  // namespace test

// ---------------------------------------------------------------------------------------------------------
// Standard output and the fatal error report.

// Writes CP437 text to standard output as UTF-8 (CR and LF pass as they are).
void PrintText(std::string_view cp437);

// Ends the program: screen cleared in standalone mode, terminal restored, "Error N at pgm-ctr: P" on
// standard output, then the German `detail` line (CP437) when not empty; exit status 1.
[[noreturn]] void FatalError(int dosError, int place, std::string_view detail);
// A refusal at start: like FatalError, but only the German message (CP437) is shown.
[[noreturn]] void Refuse(std::string_view message);

// ---------------------------------------------------------------------------------------------------------
// Child processes (the printer's commands). One self-pipe wakes every wait of the program.

// The process group of a running child (0: none), killed when the program ends on a signal or a hang-up,
// so that no child outlives it.
void NoteChildGroup(int processGroup);
// While watched (the calls nest), the end of a child makes SignalFd() readable: poll it beside your own
// descriptors, and call DrainSignalFd() when it was. False when the self-pipe cannot be made (errno set).
bool WatchChildren();
void UnwatchChildren();
int SignalFd();  // -1 when there is no self-pipe
void DrainSignalFd();

}  // namespace ui
