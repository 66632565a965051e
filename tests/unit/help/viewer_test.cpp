// The help viewer and its search, headless: small help files made for each case, a painted screen under
// the window, keys and mouse presses given step by step while the viewer waits, the cells read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "help/help.h"
#include "help/viewer.h"
#include "helpc/helpc.h"
#include "test_files.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

using helpc::LinkRecord;
using helpc::TopicImage;
using ui::Attr;
using ui::Cell;
using ui::KeyPair;
namespace keys = ui::keys;

// ---- Where the parts of the window are, for a text width W and the window's top row and height

struct Geometry {
    int width = 40;
    int top = help::kDefaultHelpTop;
    int height = help::kDefaultHelpHeight;

    int Left() const { return (ui::kCols - (width + 5)) / 2 + 1; }
    int Right() const { return Left() + width + 4; }
    int TitleRow() const { return top + 1; }
    int TextTop() const { return top + 3; }
    int TextLeft() const { return Left() + 2; }
    int PageHeight() const { return height - 7; }
    int BarCol() const { return Left() + width + 3; }
    int TrackTop() const { return top + 4; }
    int TrackLength() const { return height - 6; }
    int DownArrowRow() const { return top + height - 2; }
    int BandTop() const { return top + height - 4; }
    int BottomRow() const { return top + height - 1; }
};

// ---- The script: each time the viewer waits with nothing to take, the next step looks at the screen and
// gives the next input. A wait with no step left is a failure, and ESC ends the viewer.

std::deque<std::function<void()>> script;

void RunNextStep() {
    if (script.empty()) {
        ADD_FAILURE() << "the viewer waits for input after the last step";
        ui::test::PushKey(keys::Esc);
        return;
    }
    std::function<void()> step = std::move(script.front());
    script.pop_front();
    step();
}

void Key(KeyPair key) { ui::test::PushKey(key); }
void Text(std::string_view cp437) { ui::test::PushText(cp437); }
// A click: a press soon after the same zone's last key would continue that key instead, so time passes first.
void Click(int row, int col) {
    constexpr int kNewClickTicks = 6;
    ui::test::AdvanceTicks(kNewClickTicks);
    ui::test::PressLeft(row, col);
    ui::test::ReleaseLeft(row, col);
}

// Colours of the built-in set 1, as the tests expect them on screen.
constexpr Attr kFrame = 0x31, kTitle = 0x3F, kText = 0x30, kHighlight = 0x34, kSelected = 0x7F, kLink = 0x31;

std::vector<std::string> NumberedLines(int count, const std::string& prefix = "Zeile ") {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

// Lines with links: line i holds "Zeile i" and one link per letter of `letters`, named letter + i, each to
// the topic `target`.
std::vector<std::string> LinkedLines(int count, const std::string& letters, std::uint16_t target) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        std::string line = "Zeile " + std::to_string(i);
        for (char letter : letters) {
            std::string name(1, letter);
            name += std::to_string(i);
            line += LinkRecord(name, target);
        }
        lines.push_back(line);
    }
    return lines;
}

// Ten links L1 .. L10, three on a row, each to topic `target`.
std::vector<std::string> TenLinks(std::uint16_t target) {
    std::vector<std::string> lines(4);
    for (int n = 1; n <= 10; ++n) {
        std::string name = "L";
        name += std::to_string(n);
        lines[static_cast<std::size_t>((n - 1) / 3)] += LinkRecord(name, target);
    }
    return lines;
}

// The topics most tests use, by number.
enum Topic : std::uint16_t { kIndex, kFallback, kFifteen, kShort, kSeven = 7 };

helpc::HelpImage StandardImage() {
    helpc::HelpImage image{40, {}};
    auto add = [&](std::string name, std::string title, std::vector<std::string> lines) {
        image.topics.push_back(TopicImage{std::move(name), std::move(title), std::move(lines)});
    };
    add("", "Inhalt", {LinkRecord("Eins", kFifteen), LinkRecord("Zwei", kShort)});
    add("FEHLT", "Fehlt", {"Das Thema fehlt."});
    add("ZEILEN", "Fuenfzehn Zeilen", NumberedLines(15));
    add("KURZ", "Kurz", NumberedLines(5));
    add("ZEHN", "Zehn Links", TenLinks(kShort));
    add("VIER", "Vier", {"vier"});
    add("VERWEISE", "Verweise", LinkedLines(20, "AB", kShort));
    add("SIEBEN", "Sieben", LinkedLines(20, "BC", kShort));
    add("\x8ENDERN", "\x8Endern", {"Umlaute"});  // ÄNDERN
    add("ZIEL", "Ziel", {"ein Ziel"});
    add("ZIELE", "Ziele", {"viele Ziele"});
    return image;
}

class ViewerTest : public ::testing::Test {
protected:
    testfiles::TempDir dir{"sulvara-viewer"};
    Geometry g;
    std::vector<Cell> before;
    int zonesBefore = 0;
    help::HelpState state;  // what the viewer keeps from one call to the next
    int status = -1;        // of the last call

    void SetUp() override {
        ui::InitHeadless();
        script.clear();
        ui::SetIdleHook(RunNextStep);
        PaintScreen();
    }
    void TearDown() override { ui::SetIdleHook(nullptr); }

    std::string Path() const { return dir / "sulvara.qxh"; }
    void Write(const helpc::HelpImage& image) {
        g.width = image.width;
        testfiles::WriteBytes(Path(), helpc::LayOutHelpFile(image));
    }

    // Every cell different from its neighbours, in character and colour, with a click zone of the screen
    // below, so that anything the viewer leaves behind shows.
    void PaintScreen() {
        for (int r = 1; r <= ui::kRows; ++r)
            for (int c = 1; c <= ui::kCols; ++c)
                ui::WriteCell(r, c, Cell{static_cast<std::uint8_t>('a' + (r * 7 + c) % 26), static_cast<Attr>(r * 31 + c * 3)});
        ui::AddClickZone(1, 1, 2, 2, keys::F10);
        before.clear();
        for (int r = 1; r <= ui::kRows; ++r)
            for (int c = 1; c <= ui::kCols; ++c) before.push_back(ui::ReadCell(r, c));
        zonesBefore = ui::ZoneCount();
    }

    void ExpectScreenAsBefore() {
        int differences = 0;
        for (int r = 1; r <= ui::kRows; ++r) {
            for (int c = 1; c <= ui::kCols; ++c) {
                if (ui::ReadCell(r, c) == before[static_cast<std::size_t>((r - 1) * ui::kCols + c - 1)]) continue;
                if (++differences <= 5) ADD_FAILURE() << "cell " << r << "," << c << " differs after the viewer";
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(ui::ZoneCount(), zonesBefore);
        EXPECT_EQ(ui::WindowCount(), 0);
    }

    // Runs the viewer through the steps; afterwards the screen must be as before.
    void Show(std::vector<std::function<void()>> steps, std::string_view topic = "ZEILEN", int keyLine = 1) {
        script.assign(steps.begin(), steps.end());
        status = help::ShowHelp(state, Path(), topic, keyLine);
        EXPECT_TRUE(script.empty()) << script.size() << " steps never ran";
        ExpectScreenAsBefore();
    }

    // ---- Reading the window

    std::string TextRow(int i) const {
        return ui::test::RowText(g.TextTop() + i).substr(static_cast<std::size_t>(g.TextLeft() - 1), static_cast<std::size_t>(g.width));
    }
    std::string Title() const {
        // From column c + 3, W + 1 columns.
        std::string row = ui::test::RowText(g.TitleRow()).substr(static_cast<std::size_t>(g.Left() + 2), static_cast<std::size_t>(g.width + 1));
        return row.substr(0, row.find_last_not_of(' ') + 1);
    }
    // The track cell (0-based) that holds the slider; -1 for none.
    int SliderCell() const {
        for (int i = 0; i < g.TrackLength(); ++i)
            if (ui::ReadCell(g.TrackTop() + i, g.BarCol()).ch == sys::cp437::UpDownArrow) return i;
        return -1;
    }
    // The characters of the text area in selected-link colour.
    std::string Selected() const {
        std::string text;
        for (int r = g.TextTop(); r < g.TextTop() + g.PageHeight(); ++r)
            for (int c = g.TextLeft(); c < g.TextLeft() + g.width; ++c)
                if (ui::ReadCell(r, c).attr == kSelected) text.push_back(static_cast<char>(ui::ReadCell(r, c).ch));
        return text;
    }
    std::string BeforeRow(int row) const {
        std::string text;
        for (int c = 1; c <= ui::kCols; ++c) text.push_back(static_cast<char>(before[static_cast<std::size_t>((row - 1) * ui::kCols + c - 1)].ch));
        return text;
    }
    std::string Trimmed(std::string text) const { return text.substr(0, text.find_last_not_of(' ') + 1); }
    // The column of `text` on text row i (1-based screen column), 0 when it is not there.
    int ColumnOf(int i, const std::string& text) const {
        std::size_t at = TextRow(i).find(text);
        return at == std::string::npos ? 0 : g.TextLeft() + static_cast<int>(at);
    }
};

// ---- The window

TEST_F(ViewerTest, WindowFrameTitleSeparatorButtonsScrollBarKeyLineAndShadowCellByCell) {
    helpc::HelpImage image = StandardImage();
    image.topics[kFifteen].title = "A\tB";  // a TAB in the title goes on to column 8
    Write(image);
    const int left = g.Left(), right = g.Right(), top = g.top, bottom = g.BottomRow();
    Show({[&] {
        // The box in frame style 2, the close mark ■ on its corner.
        EXPECT_EQ(ui::ReadCell(top, left), (Cell{0xFE, kFrame}));
        EXPECT_EQ(ui::ReadCell(top, right), (Cell{sys::cp437::DoubleTopRight, kFrame}));
        EXPECT_EQ(ui::ReadCell(bottom, left), (Cell{sys::cp437::DoubleBottomLeft, kFrame}));
        EXPECT_EQ(ui::ReadCell(bottom, right), (Cell{sys::cp437::DoubleBottomRight, kFrame}));
        for (int r = top + 1; r < bottom; ++r) {
            EXPECT_EQ(ui::ReadCell(r, left), (Cell{sys::cp437::DoubleVertical, kFrame})) << r;
            EXPECT_EQ(ui::ReadCell(r, right), (Cell{sys::cp437::DoubleVertical, kFrame})) << r;
        }
        for (int c = left + 1; c < right; ++c) {
            EXPECT_EQ(ui::ReadCell(top, c), (Cell{sys::cp437::DoubleHorizontal, kFrame})) << c;
            EXPECT_EQ(ui::ReadCell(bottom, c), (Cell{sys::cp437::DoubleHorizontal, kFrame})) << c;
        }
        // Title bar: blanks in title colour from c + 2 to c + W + 3, the title from c + 3.
        EXPECT_EQ(ui::ReadCell(top + 1, left + 1), (Cell{' ', kFrame}));
        for (int c = left + 2; c <= left + g.width + 3; ++c) EXPECT_EQ(ui::ReadCell(top + 1, c).attr, kTitle) << c;
        EXPECT_EQ(ui::ReadCell(top + 1, left + 3).ch, 'A');
        EXPECT_EQ(ui::ReadCell(top + 1, left + 11).ch, 'B');
        // The separator under it, from c + 1 to c + W + 3.
        for (int c = left + 1; c <= left + g.width + 3; ++c)
            EXPECT_EQ(ui::ReadCell(top + 2, c), (Cell{sys::cp437::SingleHorizontal, kFrame})) << c;
        // Text rows: blank frame-coloured columns at c + 1 and c + W + 2 beside the text.
        for (int r = g.TextTop(); r < g.TextTop() + g.PageHeight(); ++r) {
            EXPECT_EQ(ui::ReadCell(r, left + 1), (Cell{' ', kFrame}));
            EXPECT_EQ(ui::ReadCell(r, left + g.width + 2), (Cell{' ', kFrame}));
            for (int c = g.TextLeft(); c < g.TextLeft() + g.width; ++c) EXPECT_EQ(ui::ReadCell(r, c).attr, kText);
        }
        // The scroll bar in its own colours: ↑, the track ░ with the slider ↕ on cell 0, ↓.
        EXPECT_EQ(ui::ReadCell(g.TextTop(), g.BarCol()), (Cell{sys::cp437::UpArrow, 0x0F}));
        EXPECT_EQ(ui::ReadCell(g.TrackTop(), g.BarCol()), (Cell{sys::cp437::UpDownArrow, 0x4F}));
        for (int i = 1; i < g.TrackLength(); ++i)
            EXPECT_EQ(ui::ReadCell(g.TrackTop() + i, g.BarCol()), (Cell{sys::cp437::LightShade, 0x0F}));
        EXPECT_EQ(ui::ReadCell(g.DownArrowRow(), g.BarCol()), (Cell{sys::cp437::DownArrow, 0x0F}));
        // The buttons in the band's frame colour: Index from c + W - 22, Swap from c + W - 13, Exit from
        // c + W - 5.
        const int band = g.BandTop();
        EXPECT_EQ(ui::test::RowText(band).substr(left + g.width - 23, 24),
                  "\xDA\xC4\xC4\xC4\xC4\xC4\xB7  \xDA\xC4\xC4\xC4\xC4\xB7  \xDA\xC4\xC4\xC4\xC4\xB7 ");
        EXPECT_EQ(ui::test::RowText(band + 1).substr(left + g.width - 23, 24),
                  "\xB3Index\xBA  \xB3Swap\xBA  \xB3" "Exit\xBA ");
        EXPECT_EQ(ui::test::RowText(band + 2).substr(left + g.width - 23, 24),
                  "\xD4\xCD\xCD\xCD\xCD\xCD\xBC  \xD4\xCD\xCD\xCD\xCD\xBC  \xD4\xCD\xCD\xCD\xCD\xBC ");
        for (int r = band; r < band + 3; ++r)
            for (int c = left + 1; c < left + g.width + 3; ++c) EXPECT_EQ(ui::ReadCell(r, c).attr, kFrame) << r << "," << c;
        // The key line: 80 characters, the marked parts in highlight colour.
        const std::string parts[] = {" ", "F1", "-Index   ", "\x18\x19 \x11--\x10", "-W\x84hlen   ", "\x11\xC4\xBD",
                                     "-Weiter   ", "TAB", "-Zur\x81" "ck   ", "LEER", "-Suche   ", "ESC", "-Beenden "};
        int col = 1;
        for (std::size_t i = 0; i < std::size(parts); ++i) {
            for (char ch : parts[i]) {
                EXPECT_EQ(ui::ReadCell(ui::kRows, col), (Cell{static_cast<std::uint8_t>(ch), i % 2 ? kHighlight : kFrame})) << col;
                ++col;
            }
        }
        EXPECT_EQ(col, ui::kCols + 1);
        // The shadow: two columns right of the box from r + 1 to r + h, and row r + h from c + 2 on, in
        // light grey on black over the characters that were there.
        auto expectShadow = [&](int r, int c) {
            const Cell was = before[static_cast<std::size_t>((r - 1) * ui::kCols + c - 1)];
            EXPECT_EQ(ui::ReadCell(r, c), (Cell{was.ch, ui::kPlainAttr})) << r << "," << c;
        };
        for (int r = top + 1; r <= top + g.height; ++r) {
            expectShadow(r, right + 1);
            expectShadow(r, right + 2);
        }
        for (int c = left + 2; c <= right; ++c) expectShadow(top + g.height, c);
        EXPECT_EQ(ui::ReadCell(top + g.height, left + 1), before[static_cast<std::size_t>((top + g.height - 1) * ui::kCols + left)]);
        EXPECT_EQ(ui::ZoneCount(), zonesBefore + 9) << "8 click zones and the window as the wheel's";
        Key(keys::Esc);
    }});
}

TEST_F(ViewerTest, WithoutTheKeyLineTheLastRowStaysAndOnlyTheLowByteCounts) {
    Write(StandardImage());
    for (int keyLine : {0, 256}) {
        SCOPED_TRACE(keyLine);
        Show({[&] {
                  EXPECT_EQ(ui::test::RowText(ui::kRows), BeforeRow(ui::kRows));
                  Key(keys::Esc);
              }},
             "ZEILEN", keyLine);
    }
}

TEST_F(ViewerTest, PageDrawsHighlightsTabStopsAndLinksWithTheirCells) {
    helpc::HelpImage image = StandardImage();
    image.topics[kFifteen].lines = {
        "~Fett~ normal",                              // a blank, 4 highlighted, a blank, then text colour
        "A\tB",                                       // B at column 8
        LinkRecord("abc", kShort) + "\tX",            // link over columns 0 to 4, the stop after one link is 6
        "x~an",                                       // highlight to the end of the row
        "",                                           // an empty line: a blank row
        LinkRecord("a~b", kShort),                    // a tilde in link text is a tilde
        "~h" + LinkRecord("k", kShort) + "t",         // a link ends the highlight
    };
    Write(image);
    Show({[&] {
        const int l = g.TextLeft(), top = g.TextTop();
        auto expect = [&](int row, int col, std::uint8_t ch, Attr attr) {
            EXPECT_EQ(ui::ReadCell(top + row, l + col), (Cell{ch, attr})) << "text row " << row << ", column " << col;
        };
        expect(0, 0, ' ', kHighlight);
        expect(0, 1, 'F', kHighlight);
        expect(0, 4, 't', kHighlight);
        expect(0, 5, ' ', kText);
        expect(0, 7, 'n', kText);
        expect(0, g.width - 1, ' ', kText);
        expect(1, 0, 'A', kText);
        expect(1, 7, ' ', kText);
        expect(1, 8, 'B', kText);
        expect(2, 0, 0x00, kText);  // the link's cell of character 0
        expect(2, 1, 'a', kSelected);  // link 1 of the page
        expect(2, 3, 'c', kSelected);
        expect(2, 4, ' ', kText);
        expect(2, 5, ' ', kText);
        expect(2, 6, 'X', kText);
        expect(3, 1, ' ', kHighlight);
        expect(3, 2, 'a', kHighlight);
        expect(3, g.width - 1, ' ', kHighlight);
        for (int c = 0; c < g.width; ++c) expect(4, c, ' ', kText);
        expect(5, 2, '~', kLink);
        expect(6, 1, 'h', kHighlight);
        expect(6, 2, 0x00, kHighlight);  // the cell before the link keeps the colour it stands in
        expect(6, 4, ' ', kText);
        expect(6, 5, 't', kText);
        for (int i = 7; i < g.PageHeight(); ++i) EXPECT_EQ(TextRow(i), std::string(static_cast<std::size_t>(g.width), ' '));
        Key(keys::Esc);
    }});
}

// ---- Scrolling

TEST_F(ViewerTest, PageKeysMoveByAPageAndStopAtTheEnds) {
    Write(StandardImage());
    Show({
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            EXPECT_EQ(SliderCell(), 0);
            Key(keys::PgUp);  // on the first page: nothing
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            Key(keys::PgDn);  // 11 lines on, clamped to the last top line 15 - 11 = 4
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 4");
            EXPECT_EQ(Trimmed(TextRow(10)), "Zeile 14");
            EXPECT_EQ(SliderCell(), g.TrackLength() - 1);
            Key(keys::PgDn);  // on the last page: nothing
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 4");
            Key(keys::PgUp);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, LineKeysScrollByOneFromEveryKeyThatGivesMinusOrPlus) {
    Write(StandardImage());
    Show({
        [&] { Key(keys::KeypadPlus); },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 1");
            EXPECT_EQ(SliderCell(), 12 * 25 / 100);  // p = 1 * 100 / 4
            Text("+");
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 2");
            Key(KeyPair{'2', keys::Down.scan});  // keypad 2
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 3");
            Key(KeyPair{'8', keys::Up.scan});  // keypad 8
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 2");
            Text("-");
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 1");
            Key(keys::KeypadMinus);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            Key(keys::KeypadMinus);  // already at the top
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            EXPECT_EQ(SliderCell(), 0);
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, TopicNoLongerThanThePageCannotScrollAndHasTheSliderOnTheLastCell) {
    Write(StandardImage());
    Show({
        [&] {
            EXPECT_EQ(SliderCell(), g.TrackLength() - 1);
            EXPECT_EQ(Trimmed(TextRow(4)), "Zeile 4");
            EXPECT_EQ(Trimmed(TextRow(5)), "");
            Key(keys::PgDn);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            EXPECT_EQ(SliderCell(), g.TrackLength() - 1);
            Text("+");
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            Key(keys::Esc);
        },
    }, "kurz");
}

TEST_F(ViewerTest, ReleaseOnTheTrackSetsTheTopLineAndLeavesTheSliderWhereItWasLetGo) {
    Write(StandardImage());
    const int col = g.BarCol();
    Show({
        [&] {
            ui::test::PressLeft(g.TrackTop(), col);
            ui::test::MoveMouse(g.TrackTop() + 9, col);
        },
        [&] {
            // While dragging, the slider follows the pointer and the page stays.
            EXPECT_EQ(SliderCell(), 9);
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            ui::test::ReleaseLeft(g.TrackTop() + 9, col);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 3");  // p = 9 * 100 / 11 = 81, 81 * 4 / 100 = 3
            EXPECT_EQ(SliderCell(), 9);
            ui::test::PressLeft(g.TrackTop() + 2, col);
            ui::test::ReleaseLeft(g.TrackTop() + 2, col);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");  // p = 18: 18 * 4 / 100 = 0
            EXPECT_EQ(SliderCell(), 2);                 // not where line 0 would put it
            Text("+");
        },
        [&] {
            EXPECT_EQ(SliderCell(), 3);  // a scroll by key shows the position again: 25 %
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, ScrollBarArrowsScrollWhileTheDownKeyMovesTheSelection) {
    Write(StandardImage());
    const int col = g.BarCol();
    Show({
        [&] {
            EXPECT_EQ(Selected(), "A0");
            Click(g.DownArrowRow(), col);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 1");
            EXPECT_EQ(Selected(), "A1");  // link 1, now counted on the new page
            Key(keys::Down);              // the row step is 2: link 3
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 1");
            EXPECT_EQ(Selected(), "A2");
            Click(g.TextTop(), col);  // the up arrow
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 0");
            EXPECT_EQ(Selected(), "A1");  // link 3 of the page from line 0
            ui::test::PressLeft(g.DownArrowRow(), col);  // held: it keeps scrolling
        },
        [&] { EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 1"); },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 2");
            ui::test::ReleaseLeft(g.DownArrowRow(), col);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 2");
            Key(keys::Esc);
        },
    }, "verweise");
}

// A notch of the wheel anywhere over the window scrolls three lines, as far as the text goes; outside the
// window the wheel does nothing.
TEST_F(ViewerTest, TheWheelScrollsThreeLinesANotchOverTheWindow) {
    Write(StandardImage());  // 15 lines on a page of 11: the top line goes from 0 to 4
    Show({
        [&] { ui::test::TurnWheel(g.TextTop() + 2, g.TextLeft() + 5, 1); },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 3");
            ui::test::TurnWheel(g.top, g.Left(), 1);  // on the frame
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 4");
            EXPECT_EQ(SliderCell(), g.TrackLength() - 1);
            ui::test::TurnWheel(g.TextTop(), g.BarCol(), -1);  // on the scroll bar
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 1");
            ui::test::TurnWheel(g.top - 1, g.Left(), -1);  // above the window
            ui::test::TurnWheel(ui::kRows, 1, -1);         // on the key line
            Key(keys::F12);                                // a key that does nothing
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 1");
            Key(keys::Esc);
        },
    });
}

// ---- Links

TEST_F(ViewerTest, LinkNumbersWrapAndMoveByTheRowStep) {
    Write(StandardImage());
    Show({
        [&] {
            EXPECT_EQ(Selected(), "L1");
            Key(keys::Left);
        },
        [&] {
            EXPECT_EQ(Selected(), "L10");
            Key(keys::Right);
        },
        [&] {
            EXPECT_EQ(Selected(), "L1");
            Key(keys::Right);
        },
        [&] {
            EXPECT_EQ(Selected(), "L2");
            Key(keys::Down);  // the fullest row has 3 links
        },
        [&] {
            EXPECT_EQ(Selected(), "L5");
            Key(keys::End);
        },
        [&] {
            EXPECT_EQ(Selected(), "L10");
            Key(keys::ShiftTab);
        },
        [&] {
            EXPECT_EQ(Selected(), "L9");
            Key(keys::Down);  // 12 is above the count: link 1, not 2
        },
        [&] {
            EXPECT_EQ(Selected(), "L1");
            Key(keys::Up);  // -2 is below 1: the count
        },
        [&] {
            EXPECT_EQ(Selected(), "L10");
            // The link left as it was: link colour, one link selected.
            const int col = ColumnOf(0, "L1");
            EXPECT_EQ(ui::ReadCell(g.TextTop(), col).attr, kLink);
            Key(keys::Home);
        },
        [&] {
            EXPECT_EQ(Selected(), "L1");
            Key(keys::Esc);
        },
    }, "ZEHN");
}

TEST_F(ViewerTest, EnterAndAPressOnALinkFollowItAPressBesideItDoesNothing) {
    Write(StandardImage());
    Show({
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            Key(keys::Right);
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Kurz");
            Key(keys::F1);
        },
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            EXPECT_EQ(Selected(), "Eins");  // a new topic starts with link 1
            const int col = ColumnOf(1, "Zwei");
            Click(g.TextTop() + 1, col - 1);  // the cell of character 0 before it
            Click(g.TextTop() + 1, col + 4);  // the blank after it
            Click(g.TextTop() + 3, col);      // a row without links
        },
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            EXPECT_EQ(Selected(), "Eins");
            Click(g.TextTop() + 1, ColumnOf(1, "Zwei") + 3);  // its last character
        },
        [&] {
            EXPECT_EQ(Title(), "Kurz");
            Key(keys::Enter);  // a page without links: nothing
        },
        [&] {
            EXPECT_EQ(Title(), "Kurz");
            Key(keys::Esc);
        },
    }, "");
}

TEST_F(ViewerTest, ButtonsAndTheCloseMarkActAsTheirKeys) {
    Write(StandardImage());
    const int band = g.BandTop() + 1;
    Show({
        [&] { Click(band, g.Left() + g.width - 22); },  // Index
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            Click(band + 1, g.Left() + g.width - 8);  // Swap, its bottom right corner
        },
        [&] {
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
            Click(band, g.Left() + g.width);  // Exit
        },
    });
    Show({[&] { Click(g.top + 1, g.Left() + 1); }});  // the close mark's zone is 2 x 2
}

TEST_F(ViewerTest, AfterAScrollTheSameLinkNumberIsSelectedOnTheNewPage) {
    Write(StandardImage());
    Show({
        [&] {
            Key(keys::Right);
            Key(keys::Right);
        },
        [&] {
            EXPECT_EQ(Selected(), "A1");
            Key(keys::PgDn);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 9");
            EXPECT_EQ(Selected(), "A10");
            Key(keys::Esc);
        },
    }, "VERWEISE");
}

// ---- Back step

TEST_F(ViewerTest, TheFirstBackStepLeadsToTheIndexWithItsLastLinkAndTwoReturn) {
    Write(StandardImage());
    Show({
        [&] {
            Key(keys::PgDn);
            Key(keys::Right);
        },
        [&] { Key(keys::Tab); },
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            EXPECT_EQ(Selected(), "Zwei");  // link 0 wraps to the last
            Key(keys::AltF1);
        },
        [&] {
            EXPECT_EQ(Title(), "Verweise");
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 9");
            EXPECT_EQ(Selected(), "B9");
            Key(keys::Tab);
        },
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            EXPECT_EQ(Selected(), "Zwei");
            Key(keys::Esc);
        },
    }, "VERWEISE");
}

TEST_F(ViewerTest, TheBackRecordOutlivesTheCallSoF1AndTabReturnWhereTheViewerWasLeft) {
    Write(StandardImage());
    Show({
        [&] {
            EXPECT_EQ(Title(), "Sieben");
            Text("++++");
            Key(keys::Right);
        },
        [&] { Key(keys::Esc); },
    }, "sieben");
    EXPECT_EQ(state.back, (help::HelpPlace{kSeven, 4, 2}));

    // F1 in the program again: the start topic, then TAB.
    Show({
        [&] {
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
            Key(keys::Tab);
        },
        [&] {
            EXPECT_EQ(Title(), "Sieben");
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 4");
            EXPECT_EQ(Selected(), "C4");
            Key(keys::Esc);
        },
    });
}

// The back record outlives the file it was made on: a topic the next file does not have shows its index.
TEST_F(ViewerTest, ABackStepToATopicTheFileNoLongerHasShowsTheIndex) {
    Write(StandardImage());
    Show({[&] { Key(keys::Esc); }}, "ziele");
    EXPECT_EQ(state.back.topic, 10);
    helpc::HelpImage smaller = StandardImage();
    smaller.topics.resize(4);
    Write(smaller);
    Show({
        [&] { Key(keys::Tab); },
        [&] {
            EXPECT_EQ(Title(), "Inhalt");
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, KeysTypedAheadAreDroppedWhenATopicIsShown) {
    Write(StandardImage());
    Show({
        [&] {
            Key(keys::Enter);  // to "Zeilen"
            Key(keys::PgDn);   // typed before that topic was shown
        },
        [&] {
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 0");
            Key(keys::Esc);
        },
    }, "");
}

// ---- Start and failures

TEST_F(ViewerTest, AnUnknownStartTopicShowsTopicOne) {
    Write(StandardImage());
    Show({[&] {
        EXPECT_EQ(Title(), "Fehlt");
        EXPECT_EQ(Trimmed(TextRow(0)), "Das Thema fehlt.");
        Key(keys::Esc);
    }}, "InseratorenHaus");
    EXPECT_EQ(status, help::kStatusShown);
}

TEST_F(ViewerTest, AMissingOrForeignFileShowsNothingAndSaysWhy) {
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file
        int status;
    };
    std::string narrow = helpc::LayOutHelpFile(helpc::HelpImage{36, {{"", "I", {}}, {"F", "F", {}}}});
    const Case cases[] = {
        {"no file", "", help::kStatusCannotOpen},
        {"a text file", "Hallo, Welt\r\n", help::kStatusNotHelpFile},
        {"a signature cut short", std::string(help::kSignature.substr(0, 46)), help::kStatusNotHelpFile},
        {"a width the window cannot show", narrow, help::kStatusNotHelpFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(Path().c_str());
        if (!c.bytes.empty()) testfiles::WriteBytes(Path(), c.bytes);
        Show({});
        EXPECT_EQ(status, c.status);
    }
}

// ---- Colours and window settings

TEST_F(ViewerTest, BuiltInColourSetsAndTheirValues) {
    // The five sets: frame style, frame, separator, shadow style, title, text, highlight, selected link, link.
    const help::HelpColourValues sets[] = {
        {2, 0x31, 0xC4, 2, 0x3F, 0x30, 0x34, 0x7F, 0x31},
        {2, 0x70, 0xC4, 2, 0x7F, 0x70, 0x74, 0x0F, 0x71},
        {2, 0x17, 0xC4, 2, 0x1E, 0x17, 0x1B, 0xF0, 0x1F},
        {2, 0x80, 0xC4, 2, 0x8F, 0x80, 0x8C, 0x0F, 0x8B},
        {2, 0x07, 0xC4, 2, 0x0E, 0x07, 0x07, 0x70, 0x0F},
    };
    help::HelpColourValues values{};
    for (int n = 1; n <= help::kHelpSchemeCount; ++n) {
        help::SelectHelpScheme(state, n);
        help::GetHelpColours(state, values);
        EXPECT_EQ(values, sets[n - 1]) << "set " << n;
    }
    for (int n : {0, 6, -1}) {
        help::SelectHelpScheme(state, n);  // no such set: the current one stays
        help::GetHelpColours(state, values);
        EXPECT_EQ(values, sets[4]) << n;
    }
    // Set and get work on the low bytes; get keeps the high bytes.
    help::SetHelpColours(state, {0x102, 0x217, 0xC4, 0x302, 0x1E, 0x17, 0x1B, 0xF0, 0xA1F});
    help::HelpColourValues got{};
    got.fill(0xAB00);
    help::GetHelpColours(state, got);
    EXPECT_EQ(got, (help::HelpColourValues{0xAB02, 0xAB17, 0xABC4, 0xAB02, 0xAB1E, 0xAB17, 0xAB1B, 0xABF0, 0xAB1F}));
}

TEST_F(ViewerTest, ColourSetTwoOnScreen) {
    Write(StandardImage());
    help::SelectHelpScheme(state, 2);
    Show({[&] {
        EXPECT_EQ(ui::ReadCell(g.top, g.Left()), (Cell{0xFE, 0x70}));
        EXPECT_EQ(ui::ReadCell(g.TitleRow(), g.Left() + 3), (Cell{'I', 0x7F}));
        EXPECT_EQ(ui::ReadCell(g.TextTop(), g.TextLeft()), (Cell{0x00, 0x70}));
        EXPECT_EQ(ui::ReadCell(g.TextTop(), g.TextLeft() + 1), (Cell{'E', 0x0F}));  // selected
        EXPECT_EQ(ui::ReadCell(g.TextTop() + 1, g.TextLeft() + 1), (Cell{'Z', 0x71}));
        EXPECT_EQ(ui::ReadCell(ui::kRows, 2), (Cell{'F', 0x74}));
        EXPECT_EQ(ui::ReadCell(ui::kRows, 4), (Cell{'-', 0x70}));
        Key(keys::Esc);
    }}, "");
}

TEST_F(ViewerTest, AnotherWindowRowAndHeightMoveEveryPart) {
    Write(StandardImage());
    help::SetHelpWindow(state, 2, 10);
    help::SetHelpWindow(state, 0, 12);   // refused: above the screen
    help::SetHelpWindow(state, 20, 10);  // refused: below it
    help::SetHelpWindow(state, 3, 7);    // refused: no text row
    g.top = 2;
    g.height = 10;
    Show({
        [&] {
            EXPECT_EQ(ui::ReadCell(2, g.Left()).ch, 0xFE);
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
            EXPECT_EQ(Trimmed(TextRow(2)), "Zeile 2");  // 3 text rows
            EXPECT_EQ(ui::test::RowText(g.BandTop() + 1).substr(g.Left() + g.width - 23, 7), "\xB3Index\xBA");
            EXPECT_EQ(ui::ReadCell(g.DownArrowRow(), g.BarCol()).ch, sys::cp437::DownArrow);
            Key(keys::PgDn);
        },
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 3");
            Key(keys::Esc);
        },
    });
}

// ---- Files that break the limits

TEST_F(ViewerTest, LinesWiderThanTheTextAreaAreClippedAndLinksToNoTopicLeadNowhere) {
    helpc::HelpImage image = StandardImage();
    image.topics[kFifteen].lines = {
        std::string(60, 'w'),                            // 60 columns on a 40-column page
        std::string(38, 'x') + LinkRecord("lang", kShort),  // only the cell of character 0 and "l" fit
        LinkRecord("nirgends", 999) + LinkRecord("da", kShort),
    };
    Write(image);
    Show({
        [&] {
            EXPECT_EQ(TextRow(0), std::string(40, 'w'));
            EXPECT_EQ(ui::ReadCell(g.TextTop(), g.TextLeft() + g.width).attr, kFrame);
            EXPECT_EQ(TextRow(1).substr(38), std::string("\0l", 2));
            EXPECT_EQ(ui::ReadCell(g.TextTop() + 1, g.TextLeft() + g.width).ch, ' ');
            EXPECT_EQ(Selected(), "l");
            Key(keys::Right);
        },
        [&] {
            EXPECT_EQ(Selected(), "nirgends");
            Key(keys::Enter);  // target 999 of 11 topics: nothing
            Click(g.TextTop() + 2, ColumnOf(2, "nirgends"));
        },
        [&] {
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
            EXPECT_EQ(Selected(), "nirgends");
            Key(keys::Right);
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Kurz");
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, MoreThan166LinksOnAPageAreCut) {
    // W = 75: 19 links of one character on each of 11 lines, 209 in all.
    helpc::HelpImage image{75, {{"", "Inhalt", {}}, {"FEHLT", "Fehlt", {}}, {"VIELE", "Viele", {}}}};
    for (int line = 0; line < 11; ++line) {
        std::string bytes;
        for (int i = 0; i < 19; ++i) bytes += LinkRecord(std::string(1, static_cast<char>('A' + line)), 1);
        image.topics[2].lines.push_back(bytes);
    }
    Write(image);
    // Link n (1-based) stands on row (n - 1) / 19, its character at column 3 * ((n - 1) % 19) + 1.
    auto cellOf = [&](int n) { return ui::ReadCell(g.TextTop() + (n - 1) / 19, g.TextLeft() + 3 * ((n - 1) % 19) + 1); };
    Show({
        [&] { Key(keys::End); },
        [&] {
            EXPECT_EQ(cellOf(166).attr, kSelected);
            EXPECT_EQ(cellOf(167), (Cell{'I', kLink}));  // shown, but not in the table
            Key(keys::Right);
            Click(g.TextTop() + 8, g.TextLeft() + 3 * 14 + 1);  // link 167: nothing
        },
        [&] {
            EXPECT_EQ(cellOf(1).attr, kSelected);
            EXPECT_EQ(Title(), "Viele");
            Key(keys::Esc);
        },
    }, "VIELE");
}

// ---- The search

TEST_F(ViewerTest, ExactSearchFindsALowerCaseNameWithUmlautsAndRestoresTheFrameLine) {
    Write(StandardImage());
    const int row = g.BottomRow(), left = g.Left();
    Show({
        [&] { Key(keys::Space); },
        [&] {
            EXPECT_EQ(ui::test::RowText(row).substr(left + 1, 39), "  Suche: " + std::string(30, ' '));
            for (int c = left + 2; c <= left + 10; ++c) EXPECT_EQ(ui::ReadCell(row, c).attr, kText) << c;
            for (int c = left + 11; c <= left + 40; ++c) EXPECT_EQ(ui::ReadCell(row, c).attr, kSelected) << c;
            EXPECT_TRUE(ui::CursorVisible());
            Text("xy");
            Key(keys::CtrlU);  // the text the field began with: blanks
            Text("\x84ndern ");
        },
        [&] {
            EXPECT_EQ(ui::test::RowText(row).substr(left + 10, 8), "\x84ndern  ");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "\x8Endern");
            EXPECT_FALSE(ui::CursorVisible());
            for (int c = left + 1; c < g.Right(); ++c)
                EXPECT_EQ(ui::ReadCell(row, c), (Cell{sys::cp437::DoubleHorizontal, kFrame})) << c;
            Key(keys::Space);
            Text("zie");  // exact: no topic is named ZIE
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "\x8Endern");
            Key(keys::Space);
            Key(keys::Enter);  // the empty text matches only an empty name
        },
        [&] {
            EXPECT_EQ(Title(), "\x8Endern");
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, PrefixSearchStartsWithTheKeyAndTakesTheFirstNameThatBeginsWithTheText) {
    Write(StandardImage());
    const int row = g.BottomRow(), left = g.Left();
    Show({
        [&] { Text("z"); },
        [&] {
            EXPECT_EQ(ui::test::RowText(row).substr(left + 1, 11), "  Finde: z ");
            Text("iel");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Ziel");  // ZIEL before ZIELE
            Text("Zielex");               // longer than every name that begins alike
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Ziel");
            EXPECT_EQ(ui::ReadCell(row, left + 2), (Cell{sys::cp437::DoubleHorizontal, kFrame}));
            Key(keys::Backspace);  // a prefix search with an empty field
        },
        [&] {
            EXPECT_EQ(ui::test::RowText(row).substr(left + 1, 39), "  Finde: " + std::string(30, ' '));
            Text("zehn");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Zehn Links");
            Key(keys::Esc);
        },
    });
}

TEST_F(ViewerTest, EscInTheSearchLeavesPageSelectionAndScrollPosition) {
    Write(StandardImage());
    Show({
        [&] {
            Key(keys::Right);
            Text("+");
        },
        [&] {
            EXPECT_EQ(Selected(), "B1");
            Text("q");
        },
        [&] { Key(keys::Esc); },
        [&] {
            EXPECT_EQ(Title(), "Verweise");
            EXPECT_EQ(Trimmed(TextRow(0)).substr(0, 7), "Zeile 1");
            EXPECT_EQ(Selected(), "B1");
            EXPECT_EQ(SliderCell(), 1);  // line 1 of 9: 11 %
            EXPECT_EQ(ui::ReadCell(g.BottomRow(), g.Left() + 11), (Cell{sys::cp437::DoubleHorizontal, kFrame}));
            Key(keys::Esc);
        },
    }, "verweise");
}

TEST_F(ViewerTest, DigitsSearchWhileTheKeypadsEightAndTwoScroll) {
    helpc::HelpImage image = StandardImage();
    image.topics.push_back(TopicImage{"2000", "Zweitausend", {"z"}});
    Write(image);
    Show({
        [&] { Key(KeyPair{'2', keys::Down.scan}); },  // keypad 2
        [&] {
            EXPECT_EQ(Trimmed(TextRow(0)), "Zeile 1");
            Text("2");  // the main keyboard's 2
        },
        [&] {
            EXPECT_EQ(ui::test::RowText(g.BottomRow()).substr(g.Left() + 1, 10), "  Finde: 2");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Zweitausend");
            Key(keys::Esc);
        },
    });
}

// ← ♪ ○ ◘ typed as characters (without a scan code) search like any character; they are not ESC, Enter, TAB
// or Backspace. Ctrl+[ gives ESC's code with a scan code and ends the viewer as ESC does.
TEST_F(ViewerTest, GlyphCharactersSearchAndAreNoControlKeys) {
    Write(StandardImage());
    for (KeyPair glyph : {keys::LeftArrowChar, keys::EighthNoteChar, keys::WhiteCircleChar, keys::InverseBulletChar}) {
        SCOPED_TRACE(static_cast<int>(glyph.ch));
        Show({
            [&] { Key(glyph); },
            [&] {
                EXPECT_EQ(ui::test::RowText(g.BottomRow()).substr(g.Left() + 1, 11),
                          "  Finde: " + std::string(1, static_cast<char>(glyph.ch)) + " ");
                Key(keys::Enter);  // no topic begins with it
            },
            [&] {
                EXPECT_EQ(Title(), "Fuenfzehn Zeilen");
                Key(keys::CtrlLeftBracket);
            },
        });
    }
}

TEST_F(ViewerTest, ASearchWhoseFirstMatchIsTheIndexFindsNothing) {
    helpc::HelpImage image = StandardImage();
    image.topics[kIndex].name = "INHALT";
    image.topics.push_back(TopicImage{"INFO", "Info", {"i"}});
    Write(image);
    Show({
        [&] {
            Text("in");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Fuenfzehn Zeilen");  // INHALT, the index, came first
            Text("inf");
            Key(keys::Enter);
        },
        [&] {
            EXPECT_EQ(Title(), "Info");
            Key(keys::Esc);
        },
    });
}

}  // namespace
