// Video memory: 25 x 80 cells in one linear array, as on the PC, and the text cursor.
#include <algorithm>

#include "ui/internal.h"

namespace ui {
namespace {

constexpr int kCells = kRows * kCols;

detail::Video video;

// Visits the cells that text from (row, col) on covers, with its characters: it runs on past column 80
// into the next row, like video memory, and stops at the end of the screen.
template <typename Visit>
void ForText(int row, int col, std::string_view text, Visit visit) {
    long pos = detail::CellIndex(row, col);
    for (unsigned char ch : text) {
        if (pos >= kCells) break;
        if (pos >= 0) visit(video.cells[pos], ch);
        ++pos;
    }
}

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

Video& VideoMemory() { return video; }

Cell& CellAt(int row, int col) { return video.cells[CellIndex(row, col)]; }

void ResetScreen() { video = Video{}; }

}  // namespace detail

void WriteText(int row, int col, std::string_view text, Attr attr) {
    ForText(row, col, text, [&](Cell& cell, std::uint8_t ch) { cell = Cell{ch, attr}; });
}

void WriteChars(int row, int col, std::string_view text) {
    ForText(row, col, text, [](Cell& cell, std::uint8_t ch) { cell.ch = ch; });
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
    std::fill(std::begin(video.cells), std::end(video.cells), Cell{' ', kPlainAttr});
    video.cursorRow = 1;
    video.cursorCol = 1;
}

void SetCursor(int row, int col) {
    video.cursorRow = std::clamp(row, 1, kRows);
    video.cursorCol = std::clamp(col, 1, kCols);
}

void ShowCursor(bool visible) { video.cursorVisible = visible; }
int CursorRow() { return video.cursorRow; }
int CursorCol() { return video.cursorCol; }
bool CursorVisible() { return video.cursorVisible; }
void ShowEditMode(EditMode mode) { video.editMode = mode; }
EditMode ShownEditMode() { return video.editMode; }

void Flush() {
    if (!Headless()) detail::TerminalFlush(video);
}

// Embedded, the screen is left as it was drawn: there is nothing to give up.
void LeaveScreen() {
    if (Headless() || Embedded()) return;
    detail::TerminalLeaveScreen();
    Flush();
}

}  // namespace ui
