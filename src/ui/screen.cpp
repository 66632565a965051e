// Video memory: 25 x 80 cells in one linear array, as on the PC, and the text cursor.
#include <algorithm>

#include "ui/internal.h"

namespace ui {
namespace {

constexpr int kCells = kRows * kCols;

// Visits every cell of the block that lies on the screen.
template <typename Visit>
void ForBlock(int row, int col, int rows, int cols, Visit visit) {
    int top = std::max(row, 1), bottom = std::min(row + rows - 1, kRows);
    int left = std::max(col, 1), right = std::min(col + cols - 1, kCols);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) visit(detail::CellAt(r, c));
}

}  // namespace

namespace detail {

Video& VideoMemory() {
    static Video video;
    return video;
}

Cell& CellAt(int row, int col) { return VideoMemory().cells[CellIndex(row, col)]; }

void ResetScreen() {
    Video& v = VideoMemory();
    std::fill(std::begin(v.cells), std::end(v.cells), Cell{});
    v.cursorRow = 1;
    v.cursorCol = 1;
    v.cursorVisible = false;
}

}  // namespace detail

// Text runs on past column 80 into the next row, like video memory, and stops at the end of the screen.
void WriteText(int row, int col, std::string_view text, Attr attr) {
    Cell* cells = detail::VideoMemory().cells;
    long pos = detail::CellIndex(row, col);
    for (unsigned char ch : text) {
        if (pos >= kCells) break;
        if (pos >= 0) cells[pos] = Cell{ch, attr};
        ++pos;
    }
}

void WriteChars(int row, int col, std::string_view text) {
    Cell* cells = detail::VideoMemory().cells;
    long pos = detail::CellIndex(row, col);
    for (unsigned char ch : text) {
        if (pos >= kCells) break;
        if (pos >= 0) cells[pos].ch = ch;
        ++pos;
    }
}

void WriteCell(int row, int col, Cell cell) {
    if (detail::OnScreen(row, col)) detail::CellAt(row, col) = cell;
}

Cell ReadCell(int row, int col) {
    if (!detail::OnScreen(row, col)) return Cell{};
    return detail::CellAt(row, col);
}

std::optional<ScreenPos> CellAfter(int row, int col, int offset) {
    if (row < 1 || col < 1) return std::nullopt;
    const long index = detail::CellIndex(row, col) + offset;
    if (index < 0 || index >= kCells) return std::nullopt;
    return ScreenPos{static_cast<int>(index / kCols) + 1, static_cast<int>(index % kCols) + 1};
}

void FillBlock(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr) {
    ForBlock(row, col, rows, cols, [&](Cell& cell) { cell = Cell{ch, attr}; });
}

void SetColours(int row, int col, int rows, int cols, Attr attr) {
    ForBlock(row, col, rows, cols, [&](Cell& cell) { cell.attr = attr; });
}

void ClearScreen() {
    detail::Video& v = detail::VideoMemory();
    std::fill(std::begin(v.cells), std::end(v.cells), Cell{' ', kPlainAttr});
    v.cursorRow = 1;
    v.cursorCol = 1;
}

void SetCursor(int row, int col) {
    detail::Video& v = detail::VideoMemory();
    v.cursorRow = std::clamp(row, 1, kRows);
    v.cursorCol = std::clamp(col, 1, kCols);
}

void ShowCursor(bool visible) { detail::VideoMemory().cursorVisible = visible; }
int CursorRow() { return detail::VideoMemory().cursorRow; }
int CursorCol() { return detail::VideoMemory().cursorCol; }
bool CursorVisible() { return detail::VideoMemory().cursorVisible; }

void Flush() {
    if (!Headless()) detail::TerminalFlush(detail::VideoMemory());
}

}  // namespace ui
