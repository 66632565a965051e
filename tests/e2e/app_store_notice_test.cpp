// F10 says what it did: after a successful store the status line's free middle (columns 24 to 58) says
// "Nr. N neu gesichert." for the empty slot and "Nr. N überschrieben." for a stored ad, in the status
// line's colours, until the next key or click, which does its own job as well. A wheel notch is neither
// and leaves it; a failed F10 says what it always said, and nothing in the status line.
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

constexpr int kStatusRow = 25;
constexpr int kFreeFrom = 24, kFreeWidth = 35;  // the blanks between the file's name and the label

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : e2e::TrimRight(text.substr(first));
}

// The text in the status line's free middle, without the blanks around it.
std::string Notice(const Session& s) { return Trim(s.Text(kStatusRow, kFreeFrom, kFreeWidth)); }

// The status line as the program always writes it, whatever the free middle holds: the file's name, the
// label with the ad number, and every cell in the status line's colours.
void ExpectStatusLineAround(const Session& s, int adNumber, const std::string& where) {
    EXPECT_EQ(s.Text(kStatusRow, 1, 23), "    Datei: ANZEIGEN.DAT") << where;
    EXPECT_EQ(e2e::TrimRight(s.Text(kStatusRow, 59, 22)), "Kleinanzeige Nr. " + std::to_string(adNumber)) << where;
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.CellAt(kStatusRow, col).Attr(), kScheme1.bar) << where << ", column " << col;
}

TEST(StoreNotice, SaysNewOrOverwrittenUntilTheNextKeyOrClickWhichStillActs) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(Notice(s), "");

    // The empty slot: a new ad.
    ASSERT_TRUE(s.Text(U"biete sofa").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(Notice(s), "Nr. 1 neu gesichert.") << s.Dump();
    ExpectStatusLineAround(s, 1, "after F10 on the empty slot");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("BIETE SOFA")));
    // A notch of the wheel over the form is neither key nor click.
    ASSERT_TRUE(s.Wheel(10, 40, 1).Settle());
    EXPECT_EQ(Notice(s), "Nr. 1 neu gesichert.");

    // Enter takes it away and moves on to the next field, as always.
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(Notice(s), "");
    ExpectStatusLineAround(s, 1, "after Enter");
    EXPECT_EQ(s.Cursor().row, kNameRow);

    // The stored ad again: overwritten. A click into a field takes the notice away and enters the field.
    ASSERT_TRUE(s.Text(U"Erika Muster").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(Notice(s), "Nr. 1 \u00fcberschrieben.") << s.Dump();
    ExpectStatusLineAround(s, 1, "after F10 on a stored ad");
    ASSERT_TRUE(s.Click(kTextRow, kTextCol + 3).Settle());
    EXPECT_EQ(Notice(s), "");
    EXPECT_EQ(s.Cursor().row, kTextRow);
    EXPECT_EQ(s.Cursor().col, kTextCol) << "at the end of the empty line's text";

    // A character typed right after the notice is typed: the first key of the field replaces its text.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(Notice(s), "Nr. 1 \u00fcberschrieben.");
    ASSERT_TRUE(s.Char('x').Settle());
    EXPECT_EQ(Notice(s), "");
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow, kTextCol, kTextWidth)), "x");

    // PgDn leaves for the empty slot 2, F1 opens the help: each without the notice.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(Notice(s), "");
    ExpectStatusLineAround(s, 2, "after PgDn");
    ASSERT_TRUE(s.Text(U"suche tisch").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(Notice(s), "Nr. 2 neu gesichert.");
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(s.Text(kStatusRow, 1, 9), " F1-Index") << "the help's key line\n" << s.Dump();
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(Notice(s), "");
    ExpectStatusLineAround(s, 2, "after the help");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")),
              e2e::Escaped(Record("BIETE SOFA", "Erika Muster", {"x"}) + Record("SUCHE TISCH")));
}

// An F10 that stores nothing shows its message as before and puts nothing into the status line; the next
// F10 that stores does.
TEST(StoreNotice, NotShownWhenF10Fails) {
    ProgramDir dir;
    const std::string file = NumberedAds(1);
    dir.Write("ANZEIGEN.DAT", file);
    const auto started = StartWithFileSizeLimit(e2e::ProgramOptions(dir), file.size());  // no room for a new ad
    ASSERT_TRUE(started);
    Session& s = *started;
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    ASSERT_TRUE(s.Text(U"neu").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_NE(ScreenText(s).find("Die Anzeige wurde NICHT gesichert!"), std::string::npos) << s.Dump();
    EXPECT_EQ(Notice(s), "");
    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(Notice(s), "");
    ExpectStatusLineAround(s, 2, "after the failure");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(file));

    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    ASSERT_TRUE(s.Text(U"alt").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(Notice(s), "Nr. 1 \u00fcberschrieben.") << s.Dump();
}

}  // namespace
