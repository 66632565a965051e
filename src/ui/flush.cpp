// The flush encoder: the bytes that bring the terminal from what it shows to the video memory, each
// changed cell as the UTF-8 of its CP437 glyph, moving the cursor and switching colours the shortest way.
#include "flush.h"
#include "sys/sys.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ui::detail {

namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // DOS colour -> ANSI colour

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
        const auto& glyphs = sys::Cp437Utf8Table();
        std::string again;
        for (int col = from; col < to; ++col) {
            const Cell cell = shown.cells[CellIndex(row, col)];
            if (cell.attr != shown.fg + 16 * shown.bg || again.size() + glyphs[cell.ch].length > relative.size()) {
                again.clear();
                break;
            }
            again += glyphs[cell.ch].View();
        }
        if (!again.empty()) {
            out += again;
            return;
        }
    }
    out += relative;
}

// Moves the terminal's cursor to (row, col) of the screen the shortest way: an absolute move, or relative
// ones from where it is known to be.
void MoveCursor(ShownScreen& shown, int row, int col, std::string& out) {
    if (shown.cursorRow == row && shown.cursorCol == col) return;
    std::string absolute;
    AppendAbsoluteMove(absolute, row - shown.hiddenRows, col);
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
    const auto& glyphs = sys::Cp437Utf8Table();
    const bool everything = !shown.cellsKnown;
    shown.row1Foreign = options.embedded;
    shown.hiddenRows = options.hiddenRows;
    const int firstRow = options.embedded ? 2 : 1 + options.hiddenRows;
    if (everything && !options.embedded) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        shown.fg = shown.bg = -1;
        shown.cursorRow = firstRow;
        shown.cursorCol = 1;
    }
    for (int row = firstRow; row <= kRows; ++row) {
        const Cell* want = &video.cells[CellIndex(row, 1)];
        Cell* have = &shown.cells[CellIndex(row, 1)];
        if (!everything && std::equal(want, want + kCols, have)) continue;
        for (int col = 1; col <= kCols; ++col) {
            const Cell cell = want[col - 1];
            if (!everything && have[col - 1] == cell) continue;
            MoveCursor(shown, row, col, out);
            SendColours(shown, cell.attr, options.linuxConsole, out);
            out += glyphs[cell.ch].View();
            have[col - 1] = cell;
            AdvanceCursor(shown, col, options.terminalCols);
        }
    }
    shown.cellsKnown = true;
    EncodeCursor(shown, video, out);
}

void EncodeCursor(ShownScreen& shown, const Video& video, std::string& out) {
    if (video.cursorVisible) {
        MoveCursor(shown, std::clamp(video.cursorRow, 1 + shown.hiddenRows, kRows),
                   std::clamp(video.cursorCol, 1, kCols), out);
        if (shown.cursorVisible != 1) out += "\x1b[?25h";
        shown.cursorVisible = 1;
    } else {
        if (shown.cursorVisible != 0) out += "\x1b[?25l";
        shown.cursorVisible = 0;
    }
}

std::string SizeNotice(int rows, int cols, bool embedded, std::string_view text) {
    std::string out = "\x1b[0m\x1b[?25l";
    const int top = embedded ? 2 : 1;
    if (embedded) {
        if (rows < top) return out;
        out += "\x1b[2H\x1b[J";  // row 1 is the shell's
    } else {
        out += "\x1b[H\x1b[2J";
    }
    // With autowrap off, anything longer than a row would pile up in its last column.
    const std::vector<std::string_view> lines =
        BreakIntoRows(text, cols > 0 ? std::size_t(cols) : text.size(), Encoding::Utf8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int row = top + static_cast<int>(i);
        if (rows > 0 && row > rows) break;
        if (i > 0) AppendAbsoluteMove(out, row, 1);
        out.append(lines[i]);
    }
    return out;
}

}  // namespace ui::detail
