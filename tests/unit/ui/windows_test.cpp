// Boxes, frames, shadows and the window stack, checked cell by cell in the headless video memory.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

using ui::Attr;
using ui::Cell;

using Screen = std::vector<Cell>;

Screen Snapshot() {
    Screen s;
    for (int r = 1; r <= ui::kRows; ++r) {
        for (int c = 1; c <= ui::kCols; ++c) s.push_back(ui::ReadCell(r, c));
    }
    return s;
}

Cell At(const Screen& s, int row, int col) { return s[(row - 1) * ui::kCols + (col - 1)]; }

// Every cell different in character and colour, none in the shadow's colour 7, so that a cell put back
// wrongly, a shadow that changed a character or a stray write all show.
void FillPattern() {
    for (int r = 1; r <= ui::kRows; ++r) {
        for (int c = 1; c <= ui::kCols; ++c) {
            const auto ch = static_cast<std::uint8_t>('!' + (r * 7 + c) % 90);
            auto attr = static_cast<Attr>((r * 11 + c * 3) % 256);
            if (attr == 7) attr = 8;
            ui::WriteCell(r, c, Cell{ch, attr});
        }
    }
}

// Compares the whole screen with `before`; `expected` changes the cells that should differ from it.
void ExpectScreen(const Screen& before, const std::function<void(int, int, Cell&)>& expected) {
    for (int r = 1; r <= ui::kRows; ++r) {
        for (int c = 1; c <= ui::kCols; ++c) {
            Cell want = At(before, r, c);
            expected(r, c, want);
            const Cell got = ui::ReadCell(r, c);
            ASSERT_EQ(got.ch, want.ch) << "character at row " << r << ", column " << c;
            ASSERT_EQ(got.attr, want.attr) << "colour at row " << r << ", column " << c;
        }
    }
}

bool Inside(int r, int c, int top, int left, int height, int width) {
    return r >= top && r < top + height && c >= left && c < left + width;
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitHeadless();
        FillPattern();
    }
};

struct FrameStyle {
    int style;
    // Top left, horizontal, top right, vertical, bottom left, bottom right.
    std::array<std::uint8_t, 6> chars;
};

const FrameStyle kFrameStyles[] = {
    {0, {' ', ' ', ' ', ' ', ' ', ' '}},
    {1, {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9}},
    {2, {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC}},
    {3, {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xBD}},
    {4, {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xBE}},
};

// The expected character of a frame cell of a box at (top, left), or 0 inside.
std::uint8_t FrameChar(const FrameStyle& f, int r, int c, int top, int left, int height, int width) {
    const bool t = r == top, b = r == top + height - 1, l = c == left, rt = c == left + width - 1;
    if (t && l) return f.chars[0];
    if (t && rt) return f.chars[2];
    if (b && l) return f.chars[4];
    if (b && rt) return f.chars[5];
    if (t || b) return f.chars[1];
    if (l || rt) return f.chars[3];
    return 0;
}

TEST_F(WindowsTest, FrameStylesWithAndWithoutFill) {
    for (const FrameStyle& f : kFrameStyles) {
        for (bool fill : {true, false}) {
            SCOPED_TRACE("style " + std::to_string(f.style) + (fill ? " filled" : " not filled"));
            FillPattern();
            const Screen before = Snapshot();
            ui::DrawBox(5, 7, 4, 6, 0x1E, f.style, 0, fill);
            ExpectScreen(before, [&](int r, int c, Cell& want) {
                if (!Inside(r, c, 5, 7, 4, 6)) return;
                const std::uint8_t ch = FrameChar(f, r, c, 5, 7, 4, 6);
                if (ch != 0) {
                    want = Cell{ch, 0x1E};
                } else if (fill) {
                    want = Cell{' ', 0x1E};
                }
            });
        }
    }
}

TEST_F(WindowsTest, FrameKeepingAttributesChangesOnlyTheFrameCharacters) {
    const Screen before = Snapshot();
    ui::DrawFrameKeepAttr(3, 60, 5, 10, 2);
    ExpectScreen(before, [&](int r, int c, Cell& want) {
        const std::uint8_t ch = FrameChar(kFrameStyles[2], r, c, 3, 60, 5, 10);
        if (Inside(r, c, 3, 60, 5, 10) && ch != 0) want.ch = ch;
    });
}

// The print dialog: frame style 4, colour 79, shadow 2 on exactly the cells the dialog describes.
TEST_F(WindowsTest, PrintDialogFrameShadowAndCentredTexts) {
    const Screen before = Snapshot();
    ASSERT_TRUE(ui::OpenWindow(10, 10, 9, 60, 79, 4, 2));
    EXPECT_EQ(ui::WindowCount(), 1);
    ExpectScreen(before, [&](int r, int c, Cell& want) {
        if (Inside(r, c, 10, 10, 9, 60)) {
            const std::uint8_t ch = FrameChar(kFrameStyles[4], r, c, 10, 10, 9, 60);
            want = Cell{ch != 0 ? ch : std::uint8_t{' '}, 79};
        } else if ((c == 70 || c == 71) && r >= 11 && r <= 19) {
            want.attr = 7;
        } else if (r == 19 && c >= 12 && c <= 71) {
            want.attr = 7;
        }
    });

    ui::WindowText(3, "Die Anzeige soll gedruckt werden!");
    ui::WindowText(4, "Der Drucker mu\xE1 bereit sein!");
    ui::WindowText(6, "Zum Drucken irgendeine Taste!  ESC = Abbrechen");
    const std::string row13 = ui::test::RowText(13);
    EXPECT_EQ(row13.substr(23, 33), "Die Anzeige soll gedruckt werden!");
    EXPECT_EQ(row13.substr(22, 1), " ");
    EXPECT_EQ(ui::test::RowText(14).substr(25, 28), "Der Drucker mu\xE1 bereit sein!");
    EXPECT_EQ(ui::test::RowText(16).substr(16, 46), "Zum Drucken irgendeine Taste!  ESC = Abbrechen");
    EXPECT_EQ(ui::ReadCell(13, 24), (Cell{'D', 79}));

    ui::ClearWindow();
    ui::WindowText(4, "FERTIG!");
    EXPECT_EQ(ui::test::RowText(13).substr(10, 58), std::string(58, ' '));
    EXPECT_EQ(ui::test::RowText(14).substr(35, 9), " FERTIG! ");
    EXPECT_EQ(ui::ReadCell(14, 37), (Cell{'F', 79}));
    EXPECT_EQ(ui::ReadCell(10, 10), (Cell{0xD5, 79}));  // the frame survives clearing
    EXPECT_EQ(ui::ReadCell(18, 69), (Cell{0xBE, 79}));

    ui::CloseWindow();
    EXPECT_EQ(ui::WindowCount(), 0);
    ExpectScreen(before, [](int, int, Cell&) {});
}

// The shadow cells of a box, written down independently of the drawing code: style 2 the two columns
// right of the box on rows top+1..top+height and row top+height from left+2 to the right edge + 2;
// style 1 the mirror image on the left.
bool InShadow(int r, int c, int top, int left, int height, int width, int style) {
    const int right = left + width - 1, bottom = top + height - 1;
    if (style == 2) {
        return ((c == right + 1 || c == right + 2) && r >= top + 1 && r <= bottom + 1) ||
               (r == bottom + 1 && c >= left + 2 && c <= right + 2);
    }
    if (style == 1) {
        return ((c == left - 1 || c == left - 2) && r >= top + 1 && r <= bottom + 1) ||
               (r == bottom + 1 && c >= left - 2 && c <= right - 2);
    }
    return false;
}

struct WindowCase {
    int row, col, height, width, frameStyle, shadowStyle;
};

// The help window (top 4, height 18, text width 60 -> 65 wide at column 8), boxes over every screen edge
// (clipped, nothing written elsewhere), a left shadow, and boxes too small for an interior.
const WindowCase kWindowCases[] = {
    {4, 8, 18, 65, 2, 2},   {10, 10, 9, 60, 4, 2},  {6, 20, 5, 12, 1, 1},  {20, 70, 10, 20, 2, 2},
    {24, 75, 2, 6, 3, 2},   {-2, -3, 6, 8, 1, 1},   {1, 1, 24, 80, 0, 0},  {2, 1, 5, 10, 2, 1},
    {1, 79, 25, 5, 2, 2},   {12, 40, 1, 1, 2, 2},   {12, 40, 2, 2, 1, 1},  {25, 80, 1, 1, 4, 2},
};

TEST_F(WindowsTest, WindowDrawsBoxAndShadowAndClosesToExactlyTheCellsItCovered) {
    for (const WindowCase& w : kWindowCases) {
        SCOPED_TRACE("window at " + std::to_string(w.row) + "," + std::to_string(w.col) + " size " +
                     std::to_string(w.height) + "x" + std::to_string(w.width));
        FillPattern();
        const Screen before = Snapshot();
        ASSERT_TRUE(ui::OpenWindow(w.row, w.col, w.height, w.width, 0x4F, w.frameStyle, w.shadowStyle));
        const FrameStyle& f = kFrameStyles[w.frameStyle];
        ExpectScreen(before, [&](int r, int c, Cell& want) {
            if (Inside(r, c, w.row, w.col, w.height, w.width)) {
                const std::uint8_t ch = FrameChar(f, r, c, w.row, w.col, w.height, w.width);
                want = Cell{ch != 0 ? ch : std::uint8_t{' '}, 0x4F};
            } else if (InShadow(r, c, w.row, w.col, w.height, w.width, w.shadowStyle)) {
                want.attr = 7;
            }
        });
        ui::CloseWindow();
        ExpectScreen(before, [](int, int, Cell&) {});
    }
}

TEST_F(WindowsTest, DrawBoxShadowStylesMatchWindows) {
    for (int style : {1, 2}) {
        FillPattern();
        const Screen before = Snapshot();
        ui::DrawBox(8, 30, 6, 20, 0x2A, 1, style, true);
        ExpectScreen(before, [&](int r, int c, Cell& want) {
            if (Inside(r, c, 8, 30, 6, 20)) {
                const std::uint8_t ch = FrameChar(kFrameStyles[1], r, c, 8, 30, 6, 20);
                want = Cell{ch != 0 ? ch : std::uint8_t{' '}, 0x2A};
            } else if (InShadow(r, c, 8, 30, 6, 20, style)) {
                want.attr = 7;
            }
        });
        EXPECT_EQ(ui::WindowCount(), 0);
    }
}

TEST_F(WindowsTest, NestedWindowsCloseInTurn) {
    const Screen empty = Snapshot();
    ASSERT_TRUE(ui::OpenWindow(4, 8, 18, 65, 0x31, 2, 2));
    ui::WindowText(5, "first window");
    const Screen first = Snapshot();
    // The second window overlaps the first one's frame and its shadow, and has a shadow of its own.
    ASSERT_TRUE(ui::OpenWindow(15, 50, 9, 28, 0x4F, 1, 2));
    ui::WindowText(2, "second");
    EXPECT_EQ(ui::WindowCount(), 2);

    ui::CloseWindow();
    EXPECT_EQ(ui::WindowCount(), 1);
    ExpectScreen(first, [](int, int, Cell&) {});
    // Texts and clearing now go to the first window again.
    ui::ClearWindow();
    EXPECT_EQ(ui::test::RowText(9).substr(7, 65), std::string(1, '\xBA') + std::string(63, ' ') + "\xBA");
    ui::CloseWindow();
    EXPECT_EQ(ui::WindowCount(), 0);
    ExpectScreen(empty, [](int, int, Cell&) {});
    ui::CloseWindow();  // nothing open: nothing happens
    ExpectScreen(empty, [](int, int, Cell&) {});
}

TEST_F(WindowsTest, AtMostFiftyWindowsAndAllCloseBackToTheStart) {
    const Screen before = Snapshot();
    for (int i = 0; i < ui::kMaxWindows; ++i) {
        ASSERT_TRUE(ui::OpenWindow(1 + i % 20, 1 + i, 5, 10, static_cast<Attr>(16 + i), i % 5, i % 3));
    }
    EXPECT_EQ(ui::WindowCount(), ui::kMaxWindows);
    const Screen full = Snapshot();
    EXPECT_FALSE(ui::OpenWindow(3, 3, 10, 40, 0x70, 1, 2));
    EXPECT_EQ(ui::WindowCount(), ui::kMaxWindows);
    ExpectScreen(full, [](int, int, Cell&) {});
    for (int i = 0; i < ui::kMaxWindows; ++i) ui::CloseWindow();
    ExpectScreen(before, [](int, int, Cell&) {});
}

TEST_F(WindowsTest, HeadlessStartForgetsOpenWindows) {
    ASSERT_TRUE(ui::OpenWindow(2, 2, 5, 5, 0x70, 1, 0));
    ui::InitHeadless();
    EXPECT_EQ(ui::WindowCount(), 0);
}

TEST_F(WindowsTest, TitlePositions) {
    // The main window's 80-character title, centred on the 80-column window, fills row 1.
    const std::string title =
        "          Novarelikta Sulvara            -          INSERATORENHAUS 1.0         ";
    ASSERT_EQ(title.size(), 80u);
    ASSERT_TRUE(ui::OpenWindow(1, 1, 24, 80, 0x1E, 0, 0));
    ui::WindowTitle(2, title, 0x70);
    EXPECT_EQ(ui::test::RowText(1), title);
    EXPECT_EQ(ui::ReadCell(1, 1).attr, 0x70);
    EXPECT_EQ(ui::ReadCell(1, 80).attr, 0x70);

    ASSERT_TRUE(ui::OpenWindow(5, 11, 8, 20, 0x17, 2, 0));  // columns 11..30, rows 5..12
    ui::WindowTitle(1, "ab", 0x1F);
    ui::WindowTitle(2, "cd", 0x1F);
    ui::WindowTitle(3, "ef", 0x1F);
    ui::WindowTitle(4, "gh", 0x1F);
    ui::WindowTitle(5, "ijk", 0x1F);
    ui::WindowTitle(6, "lm", 0x1F);
    const std::string six(6, '\xCD'), five(5, '\xCD');
    EXPECT_EQ(ui::test::RowText(5).substr(10, 20), "\xC9" "ab" + six + "cd" + six + "ef\xBB");
    EXPECT_EQ(ui::test::RowText(12).substr(10, 20), "\xC8" "gh" + six + "ijk" + five + "lm\xBC");
    EXPECT_EQ(ui::ReadCell(5, 12).attr, 0x1F);
    EXPECT_EQ(ui::ReadCell(5, 14).attr, 0x17);
}

TEST_F(WindowsTest, WindowTextsStayInsideTheWindow) {
    ASSERT_TRUE(ui::OpenWindow(10, 30, 5, 10, 0x4F, 1, 2));  // columns 30..39, rows 10..14
    const Screen opened = Snapshot();
    const std::string text = "a text much wider than the window";    // 33: starts at column 19
    const std::string title = "a title much wider than the window";  // 34: starts at column 18
    ui::WindowText(2, text);
    ui::WindowText(-1, "above");
    ui::WindowText(5, "below");
    ui::WindowTitle(2, title, 0x70);
    // Only the window's columns of these two rows change; their characters are checked below.
    ExpectScreen(opened, [](int r, int c, Cell& want) {
        if ((r == 10 || r == 12) && c >= 30 && c <= 39) {
            want = Cell{ui::ReadCell(r, c).ch, static_cast<Attr>(r == 10 ? 0x70 : 0x4F)};
        }
    });
    EXPECT_EQ(ui::test::RowText(12).substr(29, 10), text.substr(11, 10));
    EXPECT_EQ(ui::test::RowText(10).substr(29, 10), title.substr(12, 10));
    ui::CloseWindow();
}

TEST_F(WindowsTest, SaveAndRestoreAnAreaClippedToTheScreen) {
    const Screen before = Snapshot();
    const ui::SavedArea lastRow = ui::SaveArea(25, 1, 1, 80);
    const ui::SavedArea corner = ui::SaveArea(22, 76, 10, 10);  // runs over the bottom right corner
    EXPECT_EQ(corner.cells.size(), 4u * 5u);
    ui::FillBlock(1, 1, 25, 80, 'x', 0x70);
    ui::RestoreArea(lastRow);
    ui::RestoreArea(corner);
    ExpectScreen(before, [](int r, int c, Cell& want) {
        if (r < 22 || (r < 25 && c < 76)) want = Cell{'x', 0x70};
    });
    const ui::SavedArea offScreen = ui::SaveArea(30, 90, 3, 3);
    EXPECT_TRUE(offScreen.cells.empty());
    ui::RestoreArea(offScreen);
}

}  // namespace
