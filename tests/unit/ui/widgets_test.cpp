// Hot-key buttons and the one-line text input, headless: cells read back from the video memory, keys and
// mouse presses pushed through the test input.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

using ui::Attr;
using ui::Cell;
using ui::KeyPair;

// Fixture for the widget tests. SetUp puts every test into the headless state first. Tests that
// loop over cases call InitHeadless again for each case, so no key, zone or mode carries over from
// one case to the next.
class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { ui::InitHeadless(); }
};

// ---- Hot-key button

// Colours that differ from cell to cell, so that a button that writes its own colour shows.
void PaintColours(int row, int col, int height, int width) {
    // Each column adds 1 to the sum taken modulo 7, so horizontal neighbours never share a colour.
    // For example, (21,8) gives (105+8)%7 = 1, which is 0x11.
    for (int r = row; r < row + height; ++r) {
        for (int c = col; c < col + width; ++c) {
            ui::WriteCell(r, c, Cell{'.', static_cast<Attr>(0x10 + (r * 5 + c) % 7)});
        }
    }
}

// The painted block is one cell larger than the button on every side. That way both a stray write
// and a changed colour next to the box would show.
TEST_F(WidgetsTest, ButtonFrameLabelAndCaptionKeepTheColoursOnScreen) {
    PaintColours(21, 8, 5, 18);
    std::vector<Attr> colours;
    for (int r = 21; r <= 25; ++r) {
        for (int c = 8; c <= 25; ++c) colours.push_back(ui::ReadCell(r, c).attr);
    }
    const int zonesBefore = ui::ZoneCount();
    ui::HotKeyButton(22, 10, " F1 ", "   Hilfe   ", 0, ui::keys::F1);

    // The box is 13 columns wide (the 11-character caption plus two edges) and covers screen
    // columns 10..22. The label follows the top left corner, and 13-2-4 = 7 horizontals fill the
    // rest of the top edge.
    EXPECT_EQ(ui::test::RowText(22).substr(9, 13), "\xDA F1 \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB7");
    EXPECT_EQ(ui::test::RowText(23).substr(9, 13), "\xB3   Hilfe   \xBA");
    // The bottom edge uses double lines along all 11 caption columns.
    EXPECT_EQ(ui::test::RowText(24).substr(9, 13), "\xD4\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    // Nothing outside the box changed, and no cell took another colour.
    EXPECT_EQ(ui::test::RowText(21).substr(7, 18), std::string(18, '.'));
    EXPECT_EQ(ui::test::RowText(25).substr(7, 18), std::string(18, '.'));
    EXPECT_EQ(ui::ReadCell(23, 9).ch, '.');
    EXPECT_EQ(ui::ReadCell(23, 23).ch, '.');
    // Index i walks the cells in the same row-major order in which the colours were saved above.
    std::size_t i = 0;
    for (int r = 21; r <= 25; ++r) {
        for (int c = 8; c <= 25; ++c, ++i) EXPECT_EQ(ui::ReadCell(r, c).attr, colours[i]) << r << "," << c;
    }
    // Drawing a button adds exactly one click zone.
    EXPECT_EQ(ui::ZoneCount(), zonesBefore + 1);
}

// The fill gives the row its colour and blanks, so the cell after the box can be checked.
TEST_F(WidgetsTest, ButtonWithoutLabelKeepsTheTopEdge) {
    ui::FillBlock(10, 10, 3, 20, ' ', 0x31);
    ui::HotKeyButton(10, 10, "", "Index", 0, ui::keys::F1);
    // With an empty label the whole top edge is horizontals: the caption is 5 wide, so the box is
    // 7 wide. The eighth character is the untouched blank at column 17.
    EXPECT_EQ(ui::test::RowText(10).substr(9, 8), "\xDA\xC4\xC4\xC4\xC4\xC4\xB7 ");
    EXPECT_EQ(ui::test::RowText(11).substr(9, 8), "\xB3" "Index\xBA ");
}

TEST_F(WidgetsTest, HighlightCharacterShownBrighterWhereverItOccurs) {
    ui::FillBlock(5, 1, 3, 20, ' ', 0x31);
    // Column 10 is caption column 8, which holds the second 'D'.
    ui::WriteCell(6, 10, Cell{' ', 0x3F});  // under the second D, already bright: stays as it is
    ui::HotKeyButton(5, 1, " F5 ", "Drucken D", 'D', ui::keys::F5);
    const std::string caption = "Drucken D";
    for (int i = 0; i < static_cast<int>(caption.size()); ++i) {
        const Cell cell = ui::ReadCell(6, 2 + i);
        EXPECT_EQ(cell.ch, static_cast<std::uint8_t>(caption[i]));
        // Only 'D' cells change: 0x31 becomes 0x39, and 0x3F stays 0x3F. This matches adding bit
        // 0x08 to the colour already on screen.
        const Attr want = (i == 8) ? 0x3F : (caption[i] == 'D') ? 0x39 : 0x31;
        EXPECT_EQ(cell.attr, want) << "caption column " << i;
    }
    EXPECT_EQ(ui::ReadCell(5, 2).attr, 0x31);  // the label is not highlighted
}

TEST_F(WidgetsTest, ButtonBoxIsAClickZoneForItsKey) {
    ui::FillBlock(22, 1, 3, 80, ' ', 0x1E);
    // The caption is 11 wide, so the box covers rows 22..24 and columns 55..67.
    ui::HotKeyButton(22, 55, " F10 ", "  Sichern  ", 0, ui::keys::F10);  // columns 55..67
    struct Press {
        int row, col;
        bool hits;
    };
    // The three hits are two corners and one inner cell. The four misses lie one cell outside each
    // edge.
    const Press presses[] = {{22, 55, true}, {24, 67, true}, {23, 60, true},
                             {21, 60, false}, {25, 60, false}, {23, 54, false}, {23, 68, false}};
    for (const Press& p : presses) {
        SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.col));
        ui::test::PressLeft(p.row, p.col);
        // ASSERT stops the case on a wrong answer, before ReadKey is called with nothing queued.
        ASSERT_EQ(ui::PollInput(), p.hits);
        if (p.hits) {
            EXPECT_EQ(ui::ReadKey(), ui::keys::F10);
        }
        ui::test::ReleaseLeft(p.row, p.col);
        ui::test::AdvanceTicks(10);  // the next press is a new click
        // The release and the passing ticks must not produce a second key.
        EXPECT_FALSE(ui::PollInput());
    }
}

// The box would need rows 24..26 and columns 75..87. Only rows 24..25 and columns 75..80 exist on
// the 25x80 screen.
TEST_F(WidgetsTest, ButtonOverTheScreenEdgeIsClipped) {
    ui::FillBlock(1, 1, 25, 80, '.', 0x17);
    ui::HotKeyButton(24, 75, " F1 ", "   Hilfe   ", 0, ui::keys::F1);
    // Columns 75..80 hold the corner, the label and one horizontal. Nothing past column 80
    // appears.
    EXPECT_EQ(ui::test::RowText(24).substr(74, 6), "\xDA F1 \xC4");
    EXPECT_EQ(ui::test::RowText(25).substr(74, 6), "\xB3   Hi");
    EXPECT_EQ(ui::test::RowText(1), std::string(80, '.'));  // nothing ran on into other rows
    EXPECT_EQ(ui::test::RowText(23), std::string(80, '.'));
}

// ---- One-line text input

constexpr int kRow = 5, kCol = 10;

// A field of `text`'s width at (kRow, kCol) whose cells have colours of their own.
void PaintField(const std::string& text) {
    // The colours cycle through 0x70, 0x71 and 0x72. The editing test expects LineInput to leave
    // them untouched.
    for (int i = 0; i < static_cast<int>(text.size()); ++i) {
        ui::WriteCell(kRow, kCol + i, Cell{'?', static_cast<Attr>(0x70 + i % 3)});
    }
}

void Push(const std::vector<KeyPair>& keys) {
    for (KeyPair k : keys) ui::test::PushKey(k);
}

struct EditCase {
    const char* name;
    std::string start;
    std::vector<KeyPair> keys;  // the input is ended by an Enter pushed after these
    std::string result;
};

// The scan code is always 0. PushText instead yields pairs such as {'z', 44}, as the ESC test
// reads back.
KeyPair Char(char c) { return KeyPair{static_cast<std::uint8_t>(c), 0}; }

const KeyPair kF1 = ui::keys::F1, kLeft = ui::keys::Left, kRight = ui::keys::Right, kHome = ui::keys::Home,
              kEnd = ui::keys::End, kDel = ui::keys::Del, kIns = ui::keys::Ins, kBack = ui::keys::Backspace,
              kCtrlU = ui::keys::CtrlU, kCtrlY = ui::keys::CtrlY, kWordLeft = ui::keys::CtrlLeft,
              kWordRight = ui::keys::CtrlRight, kTab = ui::keys::Tab, kUp = ui::keys::Up;

// The field is as wide as its start text, and the cursor starts on column 0 in insert mode. In
// "typing at the last column", End stops on index 2 of the full "abc". 'X' is inserted there,
// pushing 'c' out, and 'Y' then replaces 'X' at the same column, giving "abY".
const EditCase kEditCases[] = {
    {"insert at the first column pushes the last character out", "abcdefghij", {Char('X')}, "Xabcdefghi"},
    {"typing at the last column keeps the cursor there", "abc", {kEnd, Char('X'), Char('Y')}, "abY"},
    {"End goes behind the last non-blank", "ab cd     ", {kEnd, Char('!')}, "ab cd!    "},
    {"End on a full field stops on the last column", "abcdefghij", {kEnd, Char('X')}, "abcdefghiX"},
    {"End on an empty field goes to the first column", "     ", {kEnd, Char('X')}, "X    "},
    {"Ctrl+U brings back the starting text", "abc       ", {Char('x'), kDel, kCtrlY, Char('y'), kCtrlU},
     "abc       "},
    {"Ctrl+U puts the cursor on the first column", "abc  ", {kEnd, kCtrlU, Char('X')}, "Xabc "},
    {"Ctrl+Y clears the field", "abc       ", {kEnd, kCtrlY, Char('q')}, "q         "},
    {"Backspace at the first column deletes nothing", "abc  ", {kBack, kBack}, "abc  "},
    {"Backspace deletes left of the cursor", "abcde", {kRight, kRight, kBack}, "acde "},
    {"Del deletes at the cursor", "abcde", {kRight, kDel, kDel}, "ade  "},
    {"Ins switches to overwriting and back", "abcde", {kIns, Char('X'), Char('Y'), kIns, Char('Z')}, "XYZcd"},
    {"Left stops at the first column", "abc  ", {kLeft, kLeft, Char('X')}, "Xabc "},
    {"Right stops at the last column", "abc", {kRight, kRight, kRight, kRight, kIns, Char('X')}, "abX"},
    {"Home goes to the first column", "abc  ", {kRight, kRight, kHome, Char('X')}, "Xabc "},
    {"Ctrl+Right to the next word", "ab cd  ef  ", {kWordRight, Char('X')}, "ab Xcd  ef "},
    {"Ctrl+Right over several blanks", "ab cd  ef  ", {kWordRight, kWordRight, Char('X')}, "ab cd  Xef "},
    {"Ctrl+Right after the last word goes to the end of the text", "ab cd     ",
     {kWordRight, kWordRight, Char('X')}, "ab cdX    "},
    {"Ctrl+Left to the start of the word", "ab cd  ef  ", {kEnd, kWordLeft, Char('X')}, "ab cd  Xef "},
    {"Ctrl+Left inside the first word goes to the first column", " abc  ",
     {kEnd, kLeft, kWordLeft, Char('X')}, "X abc "},
    {"control characters such as TAB are typed", "abc", {kTab, Char('\x01')}, "\t\x01" "a"},
    {"PC glyphs typed without a key are characters, not the control keys of their codes", "abcdefgh",
     {ui::keys::SectionChar, ui::keys::LeftArrowChar, ui::keys::EighthNoteChar, ui::keys::InverseBulletChar,
      Char('\x19')},
     "\x15\x1b\r\b\x19" "abc"},
    {"Ctrl+Enter is a character, not Enter", "abc", {ui::keys::CtrlEnter}, "\nab"},
    {"umlauts are typed as their bytes", "    ", {Char('\x84'), Char('\xE1')}, "\x84\xE1  "},
    {"extended keys that are not listed are ignored", "abc", {kF1, kUp, ui::keys::PgDn, Char('X')}, "Xab"},
    {"an empty field takes no character", "", {Char('X'), kDel, kBack, kEnd}, ""},
};

TEST_F(WidgetsTest, LineInputEditing) {
    for (const EditCase& t : kEditCases) {
        SCOPED_TRACE(t.name);
        // The re-init empties the key queue and resets the edit mode left by the previous case.
        ui::InitHeadless();
        PaintField(t.start);
        Push(t.keys);
        ui::test::PushKey(ui::keys::Enter);
        std::string text = t.start;
        // LineInput edits the string in place and returns the key that ended the input.
        EXPECT_EQ(ui::LineInput(kRow, kCol, text), ui::keys::Enter);
        EXPECT_EQ(text, t.result);
        // The field shows the result characters in its own painted colours, not in a colour of the
        // input's.
        for (int i = 0; i < static_cast<int>(t.result.size()); ++i) {
            EXPECT_EQ(ui::ReadCell(kRow, kCol + i), (Cell{static_cast<std::uint8_t>(t.result[i]),
                                                          static_cast<Attr>(0x70 + i % 3)}));
        }
    }
}

TEST_F(WidgetsTest, LineInputEndsWithEscOrEnterAndReturnsWhich) {
    std::string text = "abc  ";
    PaintField(text);
    // The 'z' queued after ESC must still be waiting when the input ends.
    ui::test::PushText("xy");
    ui::test::PushKey(ui::keys::Esc);
    ui::test::PushText("z");
    EXPECT_EQ(ui::LineInput(kRow, kCol, text), ui::keys::Esc);
    // "xy" is inserted before "abc  ", and the width of 5 cuts the result to "xyabc".
    EXPECT_EQ(text, "xyabc");  // the caller decides what ESC means; the key after it stays
    EXPECT_EQ(ui::ReadKey(), (KeyPair{'z', 44}));

    ui::test::PushText("q");
    ui::test::PushKey(ui::keys::Enter);
    EXPECT_EQ(ui::LineInput(kRow, kCol, text), ui::keys::Enter);
    // A new call starts again on column 0: 'q' pushes out the last 'c'.
    EXPECT_EQ(text, "qxyab");
}

TEST_F(WidgetsTest, LineInputCursorStandsAtTheCursorPositionAndTheSwitchIsUsed) {
    // The vector is static so that the lambda, which captures nothing, can still reach it.
    static std::vector<int> switches;
    switches.clear();
    ui::SetCursorSwitch([](int on) { switches.push_back(on); });
    std::string text(8, ' ');
    PaintField(text);
    ui::test::PushText("ab");
    ui::test::PushKey(ui::keys::Enter);
    ui::LineInput(kRow, kCol, text);
    EXPECT_EQ(ui::CursorRow(), kRow);
    EXPECT_EQ(ui::CursorCol(), kCol + 2);
    // The switch is turned on once when the input starts and off once when it ends.
    EXPECT_EQ(switches, (std::vector<int>{1, 0}));
    // Clearing the switch keeps later tests from calling into this test's vector.
    ui::SetCursorSwitch(nullptr);
}

// The cursor's shape shows the mode while the input waits for a key: insert at start, overwrite after Ins.
TEST_F(WidgetsTest, LineInputCursorShowsTheEditMode) {
    for (const bool toggled : {false, true}) {
        ui::InitHeadless();
        std::string text(8, ' ');
        PaintField(text);
        ui::test::PushText("ab");
        if (toggled) ui::test::PushKey(ui::keys::Ins);
        // No Enter is queued, so the headless wait runs dry and throws. ShownEditMode then reports
        // the mode shown during that last wait.
        EXPECT_THROW(ui::LineInput(kRow, kCol, text), ui::HeadlessStarved);
        EXPECT_EQ(ui::ShownEditMode(), toggled ? ui::EditMode::Overwrite : ui::EditMode::Insert);
    }
}

TEST_F(WidgetsTest, LineInputPressInTheFieldMovesTheCursor) {
    std::string text = "abcdefghij";
    PaintField(text);
    // A press on field column 4 moves the cursor there. The next typed character is inserted at
    // index 4.
    ui::test::PressLeft(kRow, kCol + 4);
    ui::test::ReleaseLeft(kRow, kCol + 4);
    ui::test::PushText("X");
    ui::test::PressLeft(kRow + 1, kCol + 1);  // beside the field: nothing
    ui::test::ReleaseLeft(kRow + 1, kCol + 1);
    ui::test::PushText("Y");
    ui::test::PushKey(ui::keys::Enter);
    ui::LineInput(kRow, kCol, text);
    // "XY" is inserted at index 4, and the insertions push "ij" out of the 10-wide field.
    EXPECT_EQ(text, "abcdXYefgh");
}

TEST_F(WidgetsTest, LineInputCountsOnlyItsOwnZoneAndRemovesIt) {
    // The button covers rows 20..22 and columns 10..22, so the press at (21,12) lands inside it.
    ui::HotKeyButton(20, 10, " F1 ", "   Hilfe   ", 0, ui::keys::F1);
    const int zonesBefore = ui::ZoneCount();
    std::string text = "abc  ";
    PaintField(text);
    ui::test::PressLeft(21, 12);  // on the button: no key while the input runs
    ui::test::ReleaseLeft(21, 12);
    ui::test::PushText("X");
    ui::test::PushKey(ui::keys::Enter);
    ui::LineInput(kRow, kCol, text);
    // The press gave no F1 and did not move the cursor, so 'X' went to column 0.
    EXPECT_EQ(text, "Xabc ");
    // The zone LineInput adds for its field is gone once it returns.
    EXPECT_EQ(ui::ZoneCount(), zonesBefore);

    // Running out of input (a headless wait with nothing left) also leaves the zones as they were.
    ui::test::PushText("Y");
    // 'Y' is consumed, and then the wait with an empty queue throws.
    EXPECT_THROW(ui::LineInput(kRow, kCol, text), ui::HeadlessStarved);
    EXPECT_EQ(ui::ZoneCount(), zonesBefore);
    // The cursor is hidden again even though the input ended by an exception.
    EXPECT_FALSE(ui::CursorVisible());
}

}  // namespace
