// Working on ads as a user does: typing into the fields, storing with F10, moving between ads and fields
// by keyboard and mouse, and what stays of changes that were not stored.
#include <chrono>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string FieldText(const Session& s, int row, int col, int width) { return e2e::TrimRight(s.Text(row, col, width)); }
std::string Rubric(const Session& s) { return FieldText(s, kRubricRow, kRubricCol, kRubricWidth); }
std::string TextLine(const Session& s, int i) { return FieldText(s, kTextRow + i - 1, kTextCol, kTextWidth); }

// Record n (1-based) of an Ad file's bytes.
std::string RecordOf(const std::string& file, int n) {
    std::size_t at = static_cast<std::size_t>(n - 1) * kRecordLength;
    return at < file.size() ? file.substr(at, kRecordLength) : "";
}

void ExpectCursor(const Session& s, int row, int col) {
    e2e::CursorState cursor = s.Cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, row);
    EXPECT_EQ(cursor.col, col);
}

// PgDn to the empty slot after four stored ads, fill it in, F10: the record is appended byte for byte,
// the same ad stays on screen, the slider and the status line follow.
TEST(RoadOfOneAd, PageDownTypeStoreAndTheRecordBytes) {
    ProgramDir dir;
    const std::string stored = NumberedAds(4);
    dir.Write("ANZEIGEN.DAT", stored);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(Rubric(s), "ANZEIGE 1");

    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, 4)).Settle());
    EXPECT_EQ(StatusAdNumber(s), 5);
    EXPECT_EQ(SliderRow(s), 22);
    EXPECT_EQ(Rubric(s), "");
    EXPECT_EQ(TextLine(s, 1), "");
    ExpectCursor(s, kRubricRow, kRubricCol);

    // Field by field, Enter moving on; empty text lines are passed with Enter.
    s.Text(U"biete m\u00f6bel");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"J\u00fcrgen Wei\u00df, Gartenstra\u00dfe 5");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"Sch\u00f6ner Schrank, fast neu");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"Abholung in K\u00f6ln");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 11));
    ASSERT_TRUE(s.Text(U"50667K\u00f6ln").Settle());
    EXPECT_EQ(Rubric(s), "BIETE M\u00d6BEL");
    EXPECT_EQ(FieldText(s, kNameRow, kNameCol, kNameWidth), "J\u00fcrgen Wei\u00df, Gartenstra\u00dfe 5");
    EXPECT_EQ(TextLine(s, 1), "Sch\u00f6ner Schrank, fast neu");
    EXPECT_EQ(TextLine(s, 2), "Abholung in K\u00f6ln");
    EXPECT_EQ(FieldText(s, kTownRow, kTownCol, kTownWidth), "50667 K\u00f6ln");
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), stored) << "nothing is written before F10";

    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    const std::string file = dir.Read("ANZEIGEN.DAT");
    ASSERT_EQ(file.size(), 5u * kRecordLength);
    EXPECT_EQ(file.substr(0, stored.size()), stored);
    EXPECT_EQ(e2e::Escaped(RecordOf(file, 5)),
              e2e::Escaped(Record("BIETE M\x99" "BEL", "J\x81rgen Wei\xE1, Gartenstra\xE1" "e 5",
                                  {"Sch\x94ner Schrank, fast neu", "Abholung in K\x94ln"}, "50667 K\x94ln")));
    // The same ad stays current, now one of five: p = 80, the slider on row 4 + 15.
    EXPECT_EQ(StatusAdNumber(s), 5);
    EXPECT_EQ(SliderRow(s), 19);
    EXPECT_EQ(Rubric(s), "BIETE M\u00d6BEL");

    // The next empty slot is ad 6; going back shows the stored ad.
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), 6);
    EXPECT_EQ(SliderRow(s), 22);
    EXPECT_EQ(Rubric(s), "");
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    EXPECT_EQ(StatusAdNumber(s), 5);
    EXPECT_EQ(TextLine(s, 2), "Abholung in K\u00f6ln");
}

// Real keys one at a time, umlauts as UTF-8: "ä" is stored as CP437 132, and the rubric's upper-case mask
// makes it 142. A whole line pasted in one write arrives complete, far more than the 15-key buffer.
TEST(Typing, UmlautsKeyByKeyAndAPastedLineArriveComplete) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    for (char32_t ch : std::u32string(U"s\u00e4ge")) {
        ASSERT_TRUE(s.Char(ch).Settle());
    }
    EXPECT_EQ(Rubric(s), "S\u00c4GE");
    s.Key(VTERM_KEY_ENTER);
    for (char32_t ch : std::u32string(U"\u00e4\u00f6\u00fc\u00df\u00c4\u00d6\u00dc")) {
        ASSERT_TRUE(s.Char(ch).Settle());
    }
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());

    // 76 characters, umlauts and box characters among them, in one write.
    const std::u32string pasted =
        U"Gr\u00fc\u00dfe aus \u00d6sterreich \u2554\u2550\u2550\u2557 und M\u00fcnchen: alles muss raus, "
        U"Preis VB 0123-456789";
    ASSERT_EQ(pasted.size(), 76u);
    ASSERT_TRUE(s.Text(pasted).Settle());
    EXPECT_EQ(s.Text(kTextRow, kTextCol, kTextWidth),
              "Gr\u00fc\u00dfe aus \u00d6sterreich \u2554\u2550\u2550\u2557 und M\u00fcnchen: alles muss raus, "
              "Preis VB 0123-456789");

    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    const std::string record = dir.Read("ANZEIGEN.DAT");
    EXPECT_EQ(e2e::Escaped(record),
              e2e::Escaped(Record("S\x8EGE", "\x84\x94\x81\xE1\x8E\x99\x9A",
                                  {"Gr\x81\xE1" "e aus \x99sterreich \xC9\xCD\xCD\xBB und M\x81nchen: alles muss raus, "
                                   "Preis VB 0123-456789"})));
}

// Changes live only until another ad is loaded; PgUp on ad 1 loads nothing, keeps them and goes to field 1.
TEST(UnsavedChanges, LeavingTheAdDiscardsThemAndPageUpOnAdOneKeepsThem) {
    ProgramDir dir;
    const std::string stored = NumberedAds(2);
    dir.Write("ANZEIGEN.DAT", stored);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());

    // Ad 1, field 3 changed, PgUp: still ad 1, back in field 1, the change still there.
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    s.Text(U"ge\u00e4ndert");
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    EXPECT_EQ(StatusAdNumber(s), 1);
    EXPECT_EQ(TextLine(s, 1), "ge\u00e4ndert");
    ExpectCursor(s, kRubricRow, kRubricCol + 9);  // after "ANZEIGE 1"

    // Ad 2 and back: the change is gone, on screen and in the file.
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), 2);
    EXPECT_EQ(TextLine(s, 1), "Text von Anzeige 2");
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    EXPECT_EQ(StatusAdNumber(s), 1);
    EXPECT_EQ(TextLine(s, 1), "Text von Anzeige 1");
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), stored);

    // Kept by PgUp on ad 1 and then stored: F10 writes it into record 1 only.
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    s.Text(U"neu");
    s.Send(Repeated(s, VTERM_KEY_PAGEUP, 3));
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")),
              e2e::Escaped(Record("ANZEIGE 1", "Name 1", {"neu"}, "10001") + RecordOf(stored, 2)));
}

// Up and Down from the keyboard move between the fields of the same ad and wrap at both ends.
TEST(FieldMoves, UpAndDownFromTheKeyboardMoveBetweenFieldsAndWrap) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    struct Step {
        VTermKey key;
        int row, col;  // where the cursor stands in the field entered
    };
    const Step steps[] = {
        {VTERM_KEY_UP, kTownRow, kTownCol + 6},  // field 1 to the last field, in its town part
        {VTERM_KEY_DOWN, kRubricRow, kRubricCol},  // the last field to field 1
        {VTERM_KEY_DOWN, kNameRow, kNameCol},
        {VTERM_KEY_DOWN, kTextRow, kTextCol},
        {VTERM_KEY_UP, kNameRow, kNameCol},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(s.Key(step.key).Settle());
        ExpectCursor(s, step.row, step.col);
        EXPECT_EQ(StatusAdNumber(s), 1);
    }
    // Typing goes into the field the cursor is in: Up from field 1 reaches postcode and town.
    s.Send(Repeated(s, VTERM_KEY_UP, 2));
    ASSERT_TRUE(s.Text(U"12345Bonn").Settle());
    EXPECT_EQ(FieldText(s, kTownRow, kTownCol, kTownWidth), "12345 Bonn");
    EXPECT_EQ(Rubric(s), "");
    EXPECT_EQ(FieldText(s, kNameRow, kNameCol, kNameWidth), "");
}

// A click on the bar's arrows moves to the previous or next ad and keeps the field; PgUp goes to field 1.
TEST(PositionBar, ArrowClicksMoveBetweenAdsKeepingTheField) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(4));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, 2) + Repeated(s, VTERM_KEY_DOWN, 2)).Settle());
    EXPECT_EQ(StatusAdNumber(s), 3);
    ExpectCursor(s, kTextRow, kTextCol + 18);  // after "Text von Anzeige 3" in field 3

    s.Click(3, 79);  // up arrow
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(StatusAdNumber(s), 2);
    EXPECT_EQ(TextLine(s, 1), "Text von Anzeige 2");
    ExpectCursor(s, kTextRow, kTextCol + 18);

    // (A second click on the same arrow within 5 ticks would count as part of the first one.)
    s.Click(23, 79);  // down arrow
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(StatusAdNumber(s), 3);
    EXPECT_EQ(TextLine(s, 1), "Text von Anzeige 3");
    EXPECT_EQ(SliderRow(s), 13);  // p = 50
    ExpectCursor(s, kTextRow, kTextCol + 18);

    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    EXPECT_EQ(StatusAdNumber(s), 2);
    ExpectCursor(s, kRubricRow, kRubricCol + 9);
}

// A drag on the track: the slider follows the pointer, and the release row gives p = floor(100 d / 18),
// d counted from row 4 and clamped to the track; the ad is p * 10 / 100 + 1, a half to the even neighbour.
struct TrackCase {
    int releaseRow;
    int ad;
};
void PrintTo(const TrackCase& c, std::ostream* os) { *os << "release on row " << c.releaseRow << ", ad " << c.ad; }

class TrackDrag : public testing::TestWithParam<TrackCase> {};

TEST_P(TrackDrag, JumpsToTheRoundedAd) {
    const TrackCase& c = GetParam();
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(10));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, 9)).Settle());
    EXPECT_EQ(StatusAdNumber(s), 10);

    ASSERT_TRUE(s.Press(8, 79).SettleBusy());
    s.Drag(c.releaseRow, 79);
    const int clamped = std::clamp(c.releaseRow, 4, 22);
    ASSERT_TRUE(s.WaitUntil([&] { return SliderRow(s) == clamped; }, "the slider following the pointer"));
    ASSERT_TRUE(s.Release(c.releaseRow, 79).Settle());

    EXPECT_EQ(StatusAdNumber(s), c.ad);
    EXPECT_EQ(Rubric(s), c.ad <= 10 ? "ANZEIGE " + std::to_string(c.ad) : "");
    // Nothing of the longer number 10 stays on the status line.
    std::string status = "    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr. " +
                         std::to_string(c.ad) + " ";
    EXPECT_EQ(s.RowText(25), Pad(status, 80));
    const int percent = 10 * (c.ad - 1);  // 100 (ad - 1) / 10
    EXPECT_EQ(SliderRow(s), 4 + std::min(19 * percent / 100, 18));
    ExpectCursor(s, kRubricRow, kRubricCol + static_cast<int>(Rubric(s).size()));
}

INSTANTIATE_TEST_SUITE_P(TenAds, TrackDrag,
                         testing::Values(TrackCase{13, 6},    // d 9, p 50: 6
                                         TrackCase{5, 2},     // d 1, p 5: 1.5 rounds to 2
                                         TrackCase{7, 3},     // d 3, p 16: 2.6 rounds to 3
                                         TrackCase{24, 11},   // below the track: p 100, the empty slot
                                         TrackCase{1, 1}),    // above it: p 0
                         [](const auto& info) { return "Row" + std::to_string(info.param.releaseRow); });

// A held arrow repeats: the first move at once, more only after the first repeat delay (8 ticks), and
// nothing more once the button is up.
TEST(PositionBar, AHeldArrowRepeatsUntilReleased) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(10));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    auto pressed = std::chrono::steady_clock::now();
    s.Press(23, 79);
    ASSERT_TRUE(s.WaitUntil([&] { return StatusAdNumber(s) >= 2; }, "the first move"));
    ASSERT_TRUE(s.WaitUntil([&] { return StatusAdNumber(s) >= 4; }, "repeated moves", std::chrono::seconds(5)));
    auto repeatedAfter = std::chrono::steady_clock::now() - pressed;
    EXPECT_GE(repeatedAfter, std::chrono::milliseconds(400)) << "the first repeat comes after 8 ticks";
    ASSERT_TRUE(s.Release(23, 79).Settle());  // blocked without a timeout: no repeat is pending any more
    const int stoppedAt = StatusAdNumber(s);
    EXPECT_GE(stoppedAt, 4);
    EXPECT_LE(stoppedAt, 11);
    s.Key(VTERM_KEY_DOWN);  // a key of its own: one field down, no ad move
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(StatusAdNumber(s), stoppedAt);
}

}  // namespace
