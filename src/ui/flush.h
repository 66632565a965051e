// The flush encoder: the terminal's output side as pure functions, so that tests can pin the exact bytes:
// what the terminal shows, and the bytes that bring it from that to the video memory.
#pragma once

#include <string>
#include <string_view>

#include "internal.h"

namespace ui::detail {

// What the terminal shows, as far as the flush knows it, in screen rows and columns. A fresh value knows
// nothing: the next flush writes every cell (and, standalone, clears the screen first).
struct ShownScreen {
    bool cellsKnown = false;
    Cell cells[kRows * kCols];
    int cursorRow = 0;  // 0: the position of the terminal's cursor is unknown
    int cursorCol = 0;  // may be 81: past the screen on a terminal wider than 80 columns
    int cursorVisible = -1;  // -1: unknown
    bool row1Foreign = false;  // embedded: row 1 is the calling shell's, its cells are not known
    int hiddenRows = 0;        // screen rows above the terminal's first row
    int fg = -1;             // the colours in force, as DOS colour numbers; -1: unknown
    int bg = -1;
    int cursorShape = -1;    // the EditMode the cursor's shape shows; -1: the terminal's own shape
};

struct FlushOptions {
    bool embedded = false;      // row 1 belongs to the calling shell: never written
    bool linuxConsole = false;  // TERM=linux: bright backgrounds as blink (SGR 5), bright text as bold
    int terminalCols = 80;      // the terminal's width (0: unknown), for where a write in column 80 leaves
                                // the cursor
    int hiddenRows = 0;         // 1 on a terminal of 24 rows: screen rows 2 to 25 on its rows 1 to 24
    ColourMode colours = ColourMode::Ansi16;
    bool cursorShapes = false;  // the visible cursor's shape shows the edit mode
};

// The cursor's shapes (DECSCUSR): steady underline and steady block, and back to the terminal's own.
constexpr std::string_view kInsertCursor = "\x1b[4 q";
constexpr std::string_view kOverwriteCursor = "\x1b[2 q";
constexpr std::string_view kTerminalsOwnCursor = "\x1b[0 q";

// Appends to `out` the bytes that make the terminal show `video`, and notes in `shown` what it then shows.
// A visible cursor on a hidden row is shown on the first row there is.
void EncodeFlush(ShownScreen& shown, const Video& video, const FlushOptions& options, std::string& out);
// Only the cursor's part of that: its position, whether it is visible and its shape.
void EncodeCursor(ShownScreen& shown, const Video& video, const FlushOptions& options, std::string& out);

// The bytes of the notice shown instead of the screen while the terminal cannot show it: the program's
// `text` (UTF-8) on the cleared screen (from row 2 in embedded mode), broken into rows of the terminal's
// width at its blanks (a word longer than a row is cut), as many rows as the terminal has.
std::string SizeNotice(int rows, int cols, bool embedded, std::string_view text);

}  // namespace ui::detail
