// Boxes, frames, shadows and the window stack. Everything here writes straight into the video memory,
// cell by cell, and clips at the screen edges: a box or window partly off the screen shows its visible
// part and never touches a cell outside the 80 x 25 array.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/internal.h"
#include "ui/ui.h"

namespace ui {

namespace {

// The six characters of a frame style, in CP437.
struct FrameChars {
    std::uint8_t topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
};

FrameChars FrameStyleChars(int style) {
    using namespace sys::cp437;
    switch (style) {
    case frame::Single:
        return {SingleTopLeft, SingleHorizontal, SingleTopRight, SingleVertical, SingleBottomLeft, SingleBottomRight};
    case frame::Double:
        return {DoubleTopLeft, DoubleHorizontal, DoubleTopRight, DoubleVertical, DoubleBottomLeft, DoubleBottomRight};
    case frame::VDouble:
        return {VDoubleTopLeft, SingleHorizontal, VDoubleTopRight, DoubleVertical, VDoubleBottomLeft,
                VDoubleBottomRight};
    case frame::HDouble:
        return {HDoubleTopLeft, DoubleHorizontal, HDoubleTopRight, SingleVertical, HDoubleBottomLeft,
                HDoubleBottomRight};
    default: return {' ', ' ', ' ', ' ', ' ', ' '};  // Blank, and any unknown style
    }
}

using detail::CellAt;
using detail::OnScreen;

void PutCell(int row, int col, std::uint8_t ch, Attr attr) {
    if (OnScreen(row, col)) CellAt(row, col) = Cell{ch, attr};
}

void PutChar(int row, int col, std::uint8_t ch) {
    if (OnScreen(row, col)) CellAt(row, col).ch = ch;
}

void PutAttr(int row, int col, Attr attr) {
    if (OnScreen(row, col)) CellAt(row, col).attr = attr;
}

// Floor division, so that text wider than its window still centres consistently.
int FloorDiv(int a, int b) { return (a >= 0) ? a / b : -((-a + b - 1) / b); }

// The frame character of the cell at (r, c) of a box; 0 for an interior cell.
std::uint8_t FrameCharAt(const FrameChars& f, int r, int c, int height, int width) {
    const bool top = r == 0, bottom = r == height - 1, left = c == 0, right = c == width - 1;
    if (top && left) return f.topLeft;
    if (top && right) return f.topRight;
    if (bottom && left) return f.bottomLeft;
    if (bottom && right) return f.bottomRight;
    if (top || bottom) return f.horizontal;
    if (left || right) return f.vertical;
    return 0;
}

// Visits every cell of a box with its frame character (0 for an interior cell).
template <typename Visit>
void ForBoxCells(int row, int col, int height, int width, int frameStyle, Visit visit) {
    const FrameChars frame = FrameStyleChars(frameStyle);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) visit(row + r, col + c, FrameCharAt(frame, r, c, height, width));
    }
}

// A shadow is one or two blocks of cells; these are their rectangles.
struct Rect {
    int row, col, height, width;
};

std::vector<Rect> ShadowRects(int row, int col, int height, int width, int shadowStyle) {
    if (height <= 0 || width <= 0) return {};
    if (shadowStyle == shadow::RightBelow) {
        return {Rect{row + 1, col + width, height, 2},         // right of the box
                Rect{row + height, col + 2, 1, width - 2}};    // below it, up to the box's right edge
    }
    if (shadowStyle == shadow::LeftBelow) {
        return {Rect{row + 1, col - 2, height, 2},             // left of the box
                Rect{row + height, col, 1, width - 2}};        // below it, from the box's left edge
    }
    return {};
}

void DrawShadow(int row, int col, int height, int width, int shadowStyle) {
    for (const Rect& r : ShadowRects(row, col, height, width, shadowStyle)) {
        for (int y = r.row; y < r.row + r.height; ++y) {
            for (int x = r.col; x < r.col + r.width; ++x) PutAttr(y, x, kPlainAttr);
        }
    }
}

struct Window {
    int row, col, height, width;
    Attr attr;
    std::vector<SavedArea> saved;  // the box, then the shadow's blocks
};

// The window stack, newest last.
struct Windows {
    std::vector<Window> stack;
};

Windows windows;

const Window* NewestWindow() { return windows.stack.empty() ? nullptr : &windows.stack.back(); }

// Writes text on one row of the window, clipped to the window's columns, so that nothing lands outside
// the area saved when the window was opened.
void WriteInWindow(const Window& w, int row, int firstCol, std::string_view text, Attr attr) {
    if (row < w.row || row >= w.row + w.height) return;
    const int lastCol = w.col + w.width - 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int col = firstCol + static_cast<int>(i);
        if (col < w.col) continue;
        if (col > lastCol) break;
        PutCell(row, col, static_cast<std::uint8_t>(text[i]), attr);
    }
}

}  // namespace

void DrawBox(int row, int col, int height, int width, Attr attr, int frameStyle, int shadowStyle,
             bool fill) {
    if (height <= 0 || width <= 0) return;
    ForBoxCells(row, col, height, width, frameStyle, [&](int r, int c, std::uint8_t frameChar) {
        if (frameChar != 0) {
            PutCell(r, c, frameChar, attr);
        } else if (fill) {
            PutCell(r, c, ' ', attr);
        }
    });
    DrawShadow(row, col, height, width, shadowStyle);
}

void DrawFrameKeepAttr(int row, int col, int height, int width, int frameStyle) {
    ForBoxCells(row, col, height, width, frameStyle, [](int r, int c, std::uint8_t frameChar) {
        if (frameChar != 0) PutChar(r, c, frameChar);
    });
}

bool OpenWindow(int row, int col, int height, int width, Attr attr, int frameStyle, int shadowStyle) {
    auto& stack = windows.stack;
    if (static_cast<int>(stack.size()) >= kMaxWindows) return false;
    Window w{row, col, height, width, attr, {}};
    w.saved.push_back(SaveArea(row, col, height, width));
    for (const Rect& r : ShadowRects(row, col, height, width, shadowStyle)) {
        w.saved.push_back(SaveArea(r.row, r.col, r.height, r.width));
    }
    stack.push_back(std::move(w));
    DrawBox(row, col, height, width, attr, frameStyle, shadowStyle, true);
    return true;
}

void CloseWindow() {
    const Window* w = NewestWindow();
    if (w == nullptr) return;
    for (auto it = w->saved.rbegin(); it != w->saved.rend(); ++it) RestoreArea(*it);
    windows.stack.pop_back();
}

int WindowCount() { return static_cast<int>(windows.stack.size()); }

void WindowTitle(int position, std::string_view text, Attr attr) {
    const Window* newest = NewestWindow();
    if (newest == nullptr) return;
    const Window& w = *newest;
    const int length = static_cast<int>(text.size());
    const int left = w.col, right = w.col + w.width - 1;
    const int row = (position >= title::BottomLeft) ? w.row + w.height - 1 : w.row;
    int firstCol;
    switch (position) {
    case title::TopLeft:
    case title::BottomLeft: firstCol = left + 1; break;
    case title::TopRight:
    case title::BottomRight: firstCol = right - length; break;
    default: firstCol = FloorDiv(left + right - length, 2) + 1; break;
    }
    WriteInWindow(w, row, firstCol, text, attr);
}

void WindowText(int line, std::string_view text) {
    const Window* newest = NewestWindow();
    if (newest == nullptr) return;
    const Window& w = *newest;
    const int left = w.col, right = w.col + w.width - 1;
    const int firstCol = FloorDiv(left + right - static_cast<int>(text.size()), 2) + 1;
    WriteInWindow(w, w.row + line, firstCol, text, w.attr);
}

void ClearWindow() {
    const Window* newest = NewestWindow();
    if (newest == nullptr) return;
    const Window& w = *newest;
    for (int r = w.row + 1; r < w.row + w.height - 1; ++r) {
        for (int c = w.col + 1; c < w.col + w.width - 1; ++c) PutCell(r, c, ' ', w.attr);
    }
}

// The saved rectangle is the requested one clipped to the screen, so restoring it touches exactly the
// cells that were saved.
SavedArea SaveArea(int row, int col, int height, int width) {
    SavedArea area;
    const int top = std::max(row, 1), bottom = std::min(row + height - 1, kRows);
    const int left = std::max(col, 1), right = std::min(col + width - 1, kCols);
    if (top > bottom || left > right) {
        area.row = top;
        area.col = left;
        return area;  // nothing on screen: an empty area
    }
    area.row = top;
    area.col = left;
    area.height = bottom - top + 1;
    area.width = right - left + 1;
    area.cells.reserve(static_cast<std::size_t>(area.height * area.width));
    for (int r = top; r <= bottom; ++r) {  // row by row: a row's cells lie side by side in video memory
        const Cell* first = &CellAt(r, left);
        area.cells.insert(area.cells.end(), first, first + area.width);
    }
    return area;
}

void RestoreArea(const SavedArea& area) {
    if (area.height <= 0 || area.width <= 0) return;
    const auto width = static_cast<std::size_t>(area.width);
    for (std::size_t i = 0, r = 0; r < static_cast<std::size_t>(area.height); ++r, i += width) {
        if (i >= area.cells.size()) return;  // an area built by hand with too few cells
        const int row = area.row + static_cast<int>(r);
        // The row's cells that the area holds, clipped to the screen's columns.
        const int first = std::max(area.col, 1);
        const int last = std::min({area.col + static_cast<int>(std::min(width, area.cells.size() - i)) - 1, kCols});
        if (row < 1 || row > kRows || first > last) continue;
        const auto from = area.cells.begin() + static_cast<std::ptrdiff_t>(i + static_cast<std::size_t>(first - area.col));
        std::copy(from, from + (last - first + 1), &CellAt(row, first));
    }
}

namespace detail {
void ResetWindows() { windows = Windows{}; }
}  // namespace detail

}  // namespace ui
