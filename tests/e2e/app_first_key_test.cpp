// The first key in a field, as the help tells a reader: the cursor comes in behind the text, and a character
// typed first replaces the whole text. That holds every time the cursor comes into a field, also after F10,
// the help, the print dialog and paging; a click from another field only brings the cursor in, a click in
// the field of the cursor places it. In "PLZ, Ort" the cursor starts on the town; a letter first empties the whole field,
// since the postcode takes no letter, while End or Del first keep the postcode.
#include <functional>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string Rubric(const Session& s) { return e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)); }
std::string Town(const Session& s) { return e2e::TrimRight(s.Text(kTownRow, kTownCol, kTownWidth)); }

::testing::AssertionResult CursorAt(const Session& s, int row, int col) {
    const e2e::CursorState cursor = s.Cursor();
    if (cursor.visible && cursor.row == row && cursor.col == col) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cursor at " << cursor.row << "," << cursor.col
                                         << (cursor.visible ? "" : " (hidden)") << ", expected " << row << ","
                                         << col << "\n" << s.Dump();
}

struct WayBack {
    const char* name;
    std::function<::testing::AssertionResult(Session&)> keys;  // from the rubric back into the rubric
};
void PrintTo(const WayBack& w, std::ostream* os) { *os << w.name; }

class FirstKeyAfter : public testing::TestWithParam<WayBack> {};

// The rubric's first key was not a character (Left), so typing inserts; after the way back a character
// typed first replaces the rubric's whole text again.
TEST_P(FirstKeyAfter, LeavingAndComingBackReplacesTheTextAgain) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(1));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(CursorAt(s, kRubricRow, kRubricCol + 9));  // behind "ANZEIGE 1"
    ASSERT_TRUE(s.Key(VTERM_KEY_LEFT).Text(U"x").Settle());
    ASSERT_EQ(Rubric(s), "ANZEIGE X1");

    ASSERT_TRUE(GetParam().keys(s));
    EXPECT_EQ(Rubric(s), "ANZEIGE X1");
    EXPECT_TRUE(CursorAt(s, kRubricRow, kRubricCol + 10));
    ASSERT_TRUE(s.Text(U"y").Settle());
    EXPECT_EQ(Rubric(s), "Y");
}

INSTANTIATE_TEST_SUITE_P(
    WaysBack, FirstKeyAfter,
    testing::Values(WayBack{"F10", [](Session& s) { return s.Key(e2e::FunctionKey(10)).Settle(); }},
                    WayBack{"HelpClosed",
                            [](Session& s) {
                                if (auto opened = s.Key(e2e::FunctionKey(1)).Settle(); !opened) return opened;
                                return s.Key(VTERM_KEY_ESCAPE).Settle();
                            }},
                    WayBack{"PrintDialogCancelled",
                            [](Session& s) {
                                if (auto opened = s.Key(e2e::FunctionKey(5)).Settle(); !opened) return opened;
                                return s.Key(VTERM_KEY_ESCAPE).Settle();
                            }},
                    WayBack{"UpAndDown",
                            [](Session& s) {
                                if (auto up = s.Key(VTERM_KEY_UP).Settle(); !up) return up;
                                return s.Key(VTERM_KEY_DOWN).Settle();
                            }},
                    // Stored first, so that ad 1 paged back to shows the same text.
                    WayBack{"PagedAwayAndBack",
                            [](Session& s) {
                                if (auto stored = s.Key(e2e::FunctionKey(10)).Settle(); !stored) return stored;
                                if (auto paged = s.Key(VTERM_KEY_PAGEDOWN).Settle(); !paged) return paged;
                                return s.Key(VTERM_KEY_PAGEUP).Settle();
                            }}),
    [](const testing::TestParamInfo<WayBack>& info) { return std::string(info.param.name); });

// A click into another field brings the cursor in behind the text, and a character then replaces it; a
// click in the field of the cursor (the rubric, where the program starts) puts the cursor where it points,
// and the text stays. (A second click straight after the first, a double click, counts as one.)
TEST(FirstKey, AClickFromAnotherFieldEntersBehindTheTextOneInTheFieldPlacesTheCursor) {
    struct Case {
        const char* name;
        bool fromAnotherField;
        int cursorCol;
        const char* rubric;
    };
    for (const Case& c : {Case{"from the name field", true, kRubricCol + 9, "X"},
                          Case{"in the rubric", false, kRubricCol + 2, "ANXZEIGE 1"}}) {
        ProgramDir dir;
        dir.Write("ANZEIGEN.DAT", NumberedAds(1));
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        if (c.fromAnotherField) {
            ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
        }
        ASSERT_TRUE(s.Click(kRubricRow, kRubricCol + 2).Settle());
        EXPECT_TRUE(CursorAt(s, kRubricRow, c.cursorCol)) << c.name;
        ASSERT_TRUE(s.Text(U"x").Settle());
        EXPECT_EQ(Rubric(s), c.rubric) << c.name;
    }
}

// "PLZ, Ort" holding "12345 Berlin", entered by Up from the rubric: the cursor on the town's first letter.
TEST(FirstKey, InPostcodeAndTownALetterFirstEmptiesBothWhileEndOrDelFirstKeepThePostcode) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", Record("BIETE", "Hans", {"Text"}, "12345 Berlin"));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    constexpr int kTownStart = kTownCol + 6;
    auto enterTown = [&] {
        if (auto back = s.Key(VTERM_KEY_ENTER).Settle(); !back) return back;  // to the rubric
        if (auto up = s.Key(VTERM_KEY_UP).Settle(); !up) return up;
        return CursorAt(s, kTownRow, kTownStart);
    };
    ASSERT_TRUE(s.Key(VTERM_KEY_UP).Settle());
    ASSERT_TRUE(CursorAt(s, kTownRow, kTownStart));

    // A letter first: the field is emptied and the letter, which the postcode does not take, is dropped.
    ASSERT_TRUE(s.Text(U"K").Settle());
    EXPECT_EQ(Town(s), "");
    EXPECT_TRUE(CursorAt(s, kTownRow, kTownCol));
    // Ctrl+R brings the text back; the town shows again once the field is left.
    ASSERT_TRUE(s.Char('r', VTERM_MOD_CTRL).Settle());
    EXPECT_EQ(Town(s), "12345");
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Town(s), "12345 Berlin");

    // End first: behind the town, the postcode stays.
    ASSERT_TRUE(s.Key(VTERM_KEY_UP).Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_END).Settle());
    EXPECT_TRUE(CursorAt(s, kTownRow, kTownStart + 6));
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_BACKSPACE, 6)).Text(U"Bonn").Settle());
    EXPECT_EQ(Town(s), "12345 Bonn");

    // Del first: the town's first letter goes, the postcode stays.
    ASSERT_TRUE(enterTown());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_DEL, 4)).Text(U"Kiel").Settle());
    EXPECT_EQ(Town(s), "12345 Kiel");
}

}  // namespace
