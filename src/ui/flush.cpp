// The flush encoder: the bytes that bring the terminal from what it shows to the video memory, each
// changed cell as the UTF-8 of its CP437 glyph, moving the cursor and switching colours the shortest way.
#include "flush.h"
#include "sys/sys.h"

#include <algorithm>
#include <array>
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

// ---- Colours

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The colours of the VGA palette, by DOS colour number: what the screen was made to look like.
constexpr Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The 256-colour palette past the terminal's own sixteen (which it may have set to anything): a cube of
// 6 x 6 x 6 colours from entry 16 and a ramp of 24 greys from entry 232, the same in every terminal.
constexpr int kCubeFirst = 16, kGreyFirst = 232, kPaletteEntries = 256;
constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
constexpr int kGreyStart = 8, kGreyStep = 10;

constexpr Rgb PaletteEntry(int entry) {
    if (entry >= kGreyFirst) {
        const int grey = kGreyStart + kGreyStep * (entry - kGreyFirst);
        return {grey, grey, grey};
    }
    const int i = entry - kCubeFirst;
    return {kCubeLevels[i / 36], kCubeLevels[i / 6 % 6], kCubeLevels[i % 6]};
}

constexpr int SquaredDistance(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

constexpr int NearestPaletteEntry(Rgb colour) {
    int best = kCubeFirst;
    for (int entry = kCubeFirst + 1; entry < kPaletteEntries; ++entry)
        if (SquaredDistance(PaletteEntry(entry), colour) < SquaredDistance(PaletteEntry(best), colour)) best = entry;
    return best;
}

// Each DOS colour's nearest entry of the 256-colour palette (light grey #AAAAAA is the grey #A8A8A8).
constexpr auto kNearestEntry = [] {
    std::array<int, 16> entries{};
    for (int colour = 0; colour < 16; ++colour) entries[colour] = NearestPaletteEntry(kVgaPalette[colour]);
    return entries;
}();

// SGR parameters.
constexpr int kSgrReset = 0, kSgrBold = 1, kSgrNotBold = 22, kSgrBlink = 5, kSgrNotBlink = 25;
constexpr int kSgrForeground = 30, kSgrBrightForeground = 90, kSgrBackground = 40, kSgrBrightBackground = 100;
constexpr int kSgrExtendedForeground = 38, kSgrExtendedBackground = 48, kSgrPaletteEntry = 5, kSgrRgb = 2;

// Adds SGR parameters to a sequence begun with ESC [.
struct SgrParameters {
    std::string& out;
    bool first = true;
    void Add(int n) {
        if (!first) out += ';';
        first = false;
        AppendNumber(out, n);
    }
};

// A foreground or background as the sixteen ANSI colours give it: the bright ones with their own numbers.
void AnsiColour(SgrParameters& sgr, int colour, bool background) {
    const int base = background ? ((colour & 8) ? kSgrBrightBackground : kSgrBackground)
                                : ((colour & 8) ? kSgrBrightForeground : kSgrForeground);
    sgr.Add(base + kAnsiColour[colour & 7]);
}

// The Linux console has eight background colours; it shows blink as the bright background, and bold as
// the bright foreground.
void LinuxConsoleColours(SgrParameters& sgr, const ShownScreen& shown, int fg, int bg, bool unknown) {
    if (unknown ? (fg & 8) != 0 : ((fg ^ shown.fg) & 8) != 0) sgr.Add((fg & 8) ? kSgrBold : kSgrNotBold);
    if (unknown ? (bg & 8) != 0 : ((bg ^ shown.bg) & 8) != 0) sgr.Add((bg & 8) ? kSgrBlink : kSgrNotBlink);
    if (unknown || ((fg ^ shown.fg) & 7)) sgr.Add(kSgrForeground + kAnsiColour[fg & 7]);
    if (unknown || ((bg ^ shown.bg) & 7)) sgr.Add(kSgrBackground + kAnsiColour[bg & 7]);
}

// A foreground or background as the VGA palette has it: its nearest entry of the 256-colour palette, or
// its exact value.
void VgaColour(SgrParameters& sgr, int colour, bool background, ColourMode mode) {
    sgr.Add(background ? kSgrExtendedBackground : kSgrExtendedForeground);
    if (mode == ColourMode::Palette256) {
        sgr.Add(kSgrPaletteEntry);
        sgr.Add(kNearestEntry[colour]);
        return;
    }
    const Rgb rgb = kVgaPalette[colour];
    sgr.Add(kSgrRgb);
    sgr.Add(rgb.r);
    sgr.Add(rgb.g);
    sgr.Add(rgb.b);
}

// Sends the colours of `attr`, only what differs from the colours in force.
void SendColours(ShownScreen& shown, Attr attr, const FlushOptions& options, std::string& out) {
    const int fg = attr & 15, bg = attr >> 4;
    if (shown.fg == fg && shown.bg == bg) return;
    const bool unknown = shown.fg < 0 || shown.bg < 0;
    out += "\x1b[";
    SgrParameters sgr{out};
    if (unknown) sgr.Add(kSgrReset);
    if (options.colours == ColourMode::Ansi16 && options.linuxConsole) {
        LinuxConsoleColours(sgr, shown, fg, bg, unknown);
    } else {
        for (const bool background : {false, true}) {
            const int colour = background ? bg : fg;
            if (!unknown && colour == (background ? shown.bg : shown.fg)) continue;
            if (options.colours == ColourMode::Ansi16) AnsiColour(sgr, colour, background);
            else VgaColour(sgr, colour, background, options.colours);
        }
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
            SendColours(shown, cell.attr, options, out);
            out += glyphs[cell.ch].View();
            have[col - 1] = cell;
            AdvanceCursor(shown, col, options.terminalCols);
        }
    }
    shown.cellsKnown = true;
    EncodeCursor(shown, video, options, out);
}

// The shape goes out before the cursor shows, and only while it shows: hidden, it does not matter.
void EncodeCursor(ShownScreen& shown, const Video& video, const FlushOptions& options, std::string& out) {
    if (video.cursorVisible) {
        MoveCursor(shown, std::clamp(video.cursorRow, 1 + shown.hiddenRows, kRows),
                   std::clamp(video.cursorCol, 1, kCols), out);
        const int shape = static_cast<int>(video.editMode);
        if (options.cursorShapes && shown.cursorShape != shape) {
            out += video.editMode == EditMode::Insert ? kInsertCursor : kOverwriteCursor;
            shown.cursorShape = shape;
        }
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
