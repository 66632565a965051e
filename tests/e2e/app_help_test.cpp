// The help in the running program with the shipped help file: F1 and the button " F1 " open it on the start
// topic; links followed by key and by mouse, the back step, the index with every topic on its first page, a
// search by typing that never ends on the fallback topic; ESC leaves the main screen and the ad being typed
// exactly as they were; both colour schemes' help colours.
#include <cstdio>
#include <set>
#include <string>

#include "app_test.h"
#include "help/help.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The shipped help is 68 columns wide: the window is 73 columns from column 4, rows 4 to 21.
constexpr int kWidth = 68;
constexpr int kTop = 4, kLeft = 4, kRight = kLeft + kWidth + 4, kBottom = 21;
constexpr int kTitleRow = kTop + 1, kTitleCol = kLeft + 3;
constexpr int kTextTop = kTop + 3, kTextLeft = kLeft + 2, kPageHeight = 11;
constexpr int kButtonRow = kTop + 15;  // the buttons' middle row
constexpr int kIndexButton = kLeft + kWidth - 22, kSwapButton = kLeft + kWidth - 13;

const std::string kStartTitle = "Willkommen bei Sulvara";
const std::string kIndexTitle = "Inhalt der Hilfe";
const std::string kFallbackTitle = "Dieses Thema gibt es nicht";

std::string Title(const Session& s) { return e2e::TrimRight(s.Text(kTitleRow, kTitleCol, kWidth + 1)); }

// Where `text` (UTF-8) stands in the text area: its row and first column; row 0 when it is not shown.
struct Spot {
    int row = 0, col = 0;
};
Spot Find(const Session& s, const std::string& text) {
    for (int row = kTextTop; row < kTextTop + kPageHeight; ++row) {
        const std::u32string cells = [&] {
            std::u32string line;
            for (int col = kTextLeft; col < kTextLeft + kWidth; ++col) line += s.CellAt(row, col).ch;
            return line;
        }();
        std::u32string wanted;
        for (unsigned char c : text) wanted += static_cast<char32_t>(c);  // ASCII only
        std::size_t at = cells.find(wanted);
        if (at != std::u32string::npos) return {row, kTextLeft + static_cast<int>(at)};
    }
    return {};
}

// The first column of `text` (ASCII) on one row of the text area, 0 when it is not there.
int ColumnOf(const Session& s, int row, const std::string& text) {
    for (int col = kTextLeft; col + static_cast<int>(text.size()) <= kTextLeft + kWidth; ++col)
        if (s.Text(row, col, static_cast<int>(text.size())) == text) return col;
    return 0;
}

// The text of the cells in the selected-link colour.
std::string SelectedLink(const Session& s, int selectedColour) {
    std::string text;
    for (int row = kTextTop; row < kTextTop + kPageHeight; ++row)
        for (int col = kTextLeft; col < kTextLeft + kWidth; ++col)
            if (s.CellAt(row, col).Attr() == selectedColour) text += s.Text(row, col, 1);
    return text;
}

struct HelpLook {
    int frame, title, text, highlight, selected, link;
};
constexpr HelpLook kSet1{0x31, 0x3F, 0x30, 0x34, 0x7F, 0x31};
constexpr HelpLook kSet2{0x70, 0x7F, 0x70, 0x74, 0x0F, 0x71};

TEST(Help, F1OpensTheStartTopicAndEscLeavesScreenAndUnsavedAdAsTheyWere) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"auto").Settle());  // typed, not stored
    const ScreenCopy before = CopyScreen(s);

    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
    EXPECT_EQ(s.CellAt(kTop, kLeft).ch, U'\u25A0');
    EXPECT_EQ(e2e::TrimRight(s.RowText(25)),
              " F1-Index   \u2191\u2193 \u25C4--\u25BA-W\u00E4hlen   \u25C4\u2500\u255C-Weiter   TAB-Zur\u00FCck   "
              "LEER-Suche   ESC-Beenden");
    EXPECT_FALSE(s.Cursor().visible);

    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "");
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");

    // The ad is still the one being typed: F10 stores it.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT").substr(0, kRubricWidth), Pad("AUTO", kRubricWidth));
}

TEST(Help, TheButtonF1OpensTheStartTopicAndExitClosesIt) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const ScreenCopy before = CopyScreen(s);
    ASSERT_TRUE(s.Click(23, 15).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
    ASSERT_TRUE(s.Click(kButtonRow, kLeft + kWidth - 3).Settle());  // Exit
    EXPECT_EQ(ScreenDifferences(before, s), "");
}

TEST(Help, LinksByKeyAndByClickBackStepIndexSearchAndEnd) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const ScreenCopy before = CopyScreen(s);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());

    // The first link of the start page is selected; Right and Enter follow the second.
    EXPECT_EQ(SelectedLink(s, kSet1.selected), "Bl\u00E4ttern");
    ASSERT_TRUE(s.Key(VTERM_KEY_RIGHT).Settle());
    EXPECT_EQ(SelectedLink(s, kSet1.selected), "Formular");
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Title(s), "Das Anzeigenformular und seine Felder");

    // TAB goes back to the start topic with its second link selected.
    ASSERT_TRUE(s.Key(VTERM_KEY_TAB).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
    EXPECT_EQ(SelectedLink(s, kSet1.selected), "Formular");

    // A click on a link follows it at once.
    const Spot sichern = Find(s, "Sichern");
    ASSERT_NE(sichern.row, 0) << s.Dump();
    ASSERT_TRUE(s.Click(sichern.row, sichern.col + 2).Settle());
    EXPECT_EQ(Title(s), "Die Anzeige speichern mit F10");

    // F1 and the button Index show the index; the button Swap steps back.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(Title(s), kIndexTitle);
    ASSERT_TRUE(s.Click(kButtonRow, kSwapButton + 2).Settle());
    EXPECT_EQ(Title(s), "Die Anzeige speichern mit F10");
    ASSERT_TRUE(s.Click(kButtonRow, kIndexButton + 2).Settle());
    EXPECT_EQ(Title(s), kIndexTitle);

    // A letter opens the prefix search on the bottom frame line with that letter in the field.
    ASSERT_TRUE(s.Char('d').Settle());
    EXPECT_EQ(s.Text(kBottom, kLeft + 2, 10), "  Finde: d");
    EXPECT_TRUE(s.Cursor().visible);
    ASSERT_TRUE(s.Text(U"ru").Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Title(s), "Das Einsendeformular drucken mit F5");
    EXPECT_EQ(s.Text(kBottom, kLeft, kRight - kLeft + 1),
              "\u255A" + [] {
                  std::string line;
                  for (int i = 0; i < kWidth + 3; ++i) line += "\u2550";
                  return line;
              }() + "\u255D");
    EXPECT_FALSE(s.Cursor().visible);

    // Space: the whole name, in lower case.
    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(s.Text(kBottom, kLeft + 2, 9), "  Suche: ");
    ASSERT_TRUE(s.Text(U"drucker").Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Title(s), "Den Drucker w\u00E4hlen: SULVARA_LPT1");

    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "");

    // F1 again, and TAB: back where the help was left.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
    ASSERT_TRUE(s.Key(VTERM_KEY_TAB).Settle());
    EXPECT_EQ(Title(s), "Den Drucker w\u00E4hlen: SULVARA_LPT1");
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "");
}

// A PC glyph typed as its character is a character: the arrow ← opens the search, it does not close the help.
TEST(Help, ATypedArrowGlyphSearchesAndEscCancels) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    ASSERT_TRUE(s.Text(U"\u2190").Settle());
    EXPECT_EQ(s.Text(kBottom, kLeft + 2, 10), "  Finde: \u2190");
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
    EXPECT_EQ(s.Text(kBottom, kLeft + 2, 10), "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550");
}

TEST(Help, WithoutAHelpFileF1ChangesNothingAndTheProgramGoesOn) {
    ProgramDir dir;
    std::remove(dir.File("sulvara.qxh").c_str());
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const ScreenCopy before = CopyScreen(s);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "");
    ASSERT_TRUE(s.Text(U"x").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "X");
}

TEST(Help, TheHelpFileIsFoundWhateverTheCaseOfItsName) {
    ProgramDir dir;
    const std::string bytes = dir.Read("sulvara.qxh");
    std::remove(dir.File("sulvara.qxh").c_str());
    dir.Write("SULVARA.QXH", bytes);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(Title(s), kStartTitle);
}

// Every topic is a link on the index's first page, which cannot be scrolled: Right walks through links that
// lead, each by Enter, to a topic of its own, and together to every topic but the index and the fallback.
TEST(Help, TheIndexShowsEveryTopicOnItsFirstPage) {
    ProgramDir dir;
    help::HelpFile file;
    ASSERT_EQ(help::OpenHelpFile(dir.File("sulvara.qxh"), file), 0);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    ASSERT_EQ(Title(s), kIndexTitle);
    const ScreenCopy firstPage = CopyScreen(s);
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(ScreenDifferences(firstPage, s), "") << "the index is longer than its first page";

    const std::string first = SelectedLink(s, kSet1.selected);
    std::string link = first;
    std::set<std::string> titles;
    do {
        ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
        const std::string title = Title(s);
        EXPECT_NE(title, kIndexTitle) << link;
        EXPECT_NE(title, kFallbackTitle) << link;
        EXPECT_TRUE(titles.insert(title).second) << link << " leads to " << title << " once more";
        ASSERT_TRUE(s.Key(VTERM_KEY_TAB).Settle());  // back to the index, the same link selected
        ASSERT_EQ(SelectedLink(s, kSet1.selected), link);
        ASSERT_TRUE(s.Key(VTERM_KEY_RIGHT).Settle());
        link = SelectedLink(s, kSet1.selected);
        ASSERT_LE(static_cast<int>(titles.size()), file.topicCount) << "Right never came back to " << first;
    } while (link != first);
    EXPECT_EQ(static_cast<int>(titles.size()), file.topicCount - 2);
}

// The fallback topic only says that a topic is missing: no search ends on it. Every letter finds the first
// topic whose name begins with it, or nothing; "t" the keys. An empty exact search finds nothing.
TEST(Help, NoSearchEndsOnTheFallbackTopic) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    ASSERT_TRUE(s.Char('t').Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Title(s), "Alle Tasten im Formular");
    for (char32_t letter : std::u32string(U"abcdefghijklmnopqrstuvwxyz\u00e4\u00f6\u00fc")) {
        ASSERT_TRUE(s.Char(letter).Key(VTERM_KEY_ENTER).Settle());
        EXPECT_NE(Title(s), kFallbackTitle) << "after U+" << std::hex << static_cast<unsigned>(letter);
    }
    const std::string before = Title(s);
    ASSERT_TRUE(s.Char(' ').Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Title(s), before);
}

struct SchemeCase {
    const char* name;
    const char* configuration;  // nullptr: no SULVARA.QXI
    HelpLook look;
};
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class HelpColours : public testing::TestWithParam<SchemeCase> {};

TEST_P(HelpColours, FrameTitleTextLinksAndKeyLine) {
    const SchemeCase& c = GetParam();
    ProgramDir dir;
    if (c.configuration) dir.Write("SULVARA.QXI", c.configuration);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    const HelpLook& k = c.look;
    EXPECT_EQ(s.CellAt(kTop, kLeft).Attr(), k.frame);
    EXPECT_EQ(s.CellAt(kTop, kRight).Attr(), k.frame);
    EXPECT_EQ(s.CellAt(kTitleRow, kTitleCol).Attr(), k.title);
    EXPECT_EQ(s.CellAt(kTextTop, kTextLeft).Attr(), k.text);
    const Spot selected = Find(s, "Bl");
    ASSERT_NE(selected.row, 0);
    EXPECT_EQ(s.CellAt(selected.row, selected.col).Attr(), k.selected);
    const Spot step = Find(s, "Ort ein.");  // the link "Formular" stands on this row
    ASSERT_NE(step.row, 0);
    const int link = ColumnOf(s, step.row, "Formular");
    ASSERT_NE(link, 0) << s.Dump();
    EXPECT_EQ(s.CellAt(step.row, link).Attr(), k.link);
    const Spot highlighted = Find(s, "So kommt");
    ASSERT_NE(highlighted.row, 0);
    EXPECT_EQ(s.CellAt(highlighted.row, highlighted.col).Attr(), k.highlight);
    EXPECT_EQ(s.CellAt(25, 2).Attr(), k.highlight);  // "F1"
    EXPECT_EQ(s.CellAt(25, 4).Attr(), k.frame);      // "-Index"
    // The shadow right of the window: light grey on black.
    EXPECT_EQ(s.CellAt(kTop + 1, kRight + 1).Attr(), 0x07);
}

INSTANTIATE_TEST_SUITE_P(Schemes, HelpColours,
                         testing::Values(SchemeCase{"Scheme1", nullptr, kSet1},
                                         SchemeCase{"Scheme2", "PALETTE=6\r\n", kSet2}),
                         [](const testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

}  // namespace
