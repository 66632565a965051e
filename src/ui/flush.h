// The flush encoder: the terminal's output side as pure functions, so that tests can pin the exact bytes:
// what the terminal shows, and the bytes that bring it from that to the video memory.
#pragma once

#include <string>
#include <string_view>

#include "internal.h"

namespace ui::detail {

// What the terminal shows, as far as the flush knows it. A fresh value knows nothing: the next flush
// writes every cell (and, standalone, clears the screen first).
struct ShownScreen {
    bool cellsKnown = false;
    Cell cells[kRows * kCols];
    int cursorRow = 0;  // 0: the position of the terminal's cursor is unknown
    int cursorCol = 0;  // may be 81: past the screen on a terminal wider than 80 columns
    int cursorVisible = -1;  // -1: unknown
    bool row1Foreign = false;  // embedded: row 1 is the calling shell's, its cells are not known
    int fg = -1;             // the colours in force, as DOS colour numbers; -1: unknown
    int bg = -1;
};

struct FlushOptions {
    bool embedded = false;      // row 1 belongs to the calling shell: never written
    bool linuxConsole = false;  // TERM=linux: bright backgrounds as blink (SGR 5), bright text as bold
    int terminalCols = 80;      // the terminal's width (0: unknown), for where a write in column 80 leaves
                                // the cursor
};

// Appends to `out` the bytes that make the terminal show `video`, and notes in `shown` what it then shows.
void EncodeFlush(ShownScreen& shown, const Video& video, const FlushOptions& options, std::string& out);

// The bytes of the notice shown instead of the screen while the terminal is smaller than 80 x 25: the
// program's one-line `text` (UTF-8) on the cleared screen (from row 2 in embedded mode), cut to the
// terminal's width.
std::string SizeNotice(int rows, int cols, bool embedded, std::string_view text);

}  // namespace ui::detail
