// Characters as users type them: the PC glyphs below 32 (§, ¶, ←, ...) are characters like any other and
// never the control keys that share their codes; characters that code page 437 cannot hold are folded
// where their meaning survives (typographic quotes and dashes, the ellipsis, € as "EUR").
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string FieldText(const Session& s, int row, int col, int width) { return e2e::TrimRight(s.Text(row, col, width)); }

TEST(TypedCharacters, GlyphsAreTypedAndFoldedCharactersStoredAsTheirAsciiKeys) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    s.Text(U"biete");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"Max\u00a0Muster");  // a no-break space
    s.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.Text(U"\u00a7 3 \u00b6 \u2190\u266a\u25cb\u25d8 \u201eSofa\u201c \u2013 50 \u20ac \u2026").Settle());
    EXPECT_EQ(FieldText(s, kTextRow, kTextCol, kTextWidth),
              "\u00a7 3 \u00b6 \u2190\u266a\u25cb\u25d8 \"Sofa\" - 50 EUR ...");
    EXPECT_EQ(FieldText(s, kNameRow, kNameCol, kNameWidth), "Max Muster");
    ASSERT_FALSE(s.Exited()) << "\u2190 typed in a field is a character, not ESC";

    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")),
              e2e::Escaped(Record("BIETE", "Max Muster", {"\x15 3 \x14 \x1b\r\t\b \"Sofa\" - 50 EUR ..."})));
}

// A field without an input position takes any key and is entered again: a typed ← there is no ESC (the
// program goes on), a typed ♪ no Enter (the field stays). While it waits, the cursor stands on its first
// cell.
TEST(TypedCharacters, AnArrowTypedInAFieldWithoutInputPositionNeverEndsTheProgram) {
    ProgramDir dir;
    dir.Write("Sulvara.use", "Rubrik: <LLLLLLLLLL>\r\nHinweis: <--/-->\r\nText: <xxxxxxxxxxxxxxxxxxxx>\r\n"
                             "Ort: <xxxxxxxxxx>\r\n");
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());  // to the field without an input position
    const e2e::CursorState waiting = s.Cursor();
    EXPECT_TRUE(waiting.visible);
    EXPECT_EQ(waiting.row, 4);
    EXPECT_EQ(waiting.col, 11);
    EXPECT_EQ(s.Text(4, 11, 5), "--/--");

    ASSERT_TRUE(s.Char(U'\u2190').Settle());
    ASSERT_TRUE(s.Char(U'\u266a').Settle());
    ASSERT_FALSE(s.Exited());
    EXPECT_EQ(s.Cursor().row, 4) << "still in the same field";
    EXPECT_EQ(s.Cursor().col, 11);
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(s.Cursor().row, 5);
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

// The print dialog prints on any key but ESC: a typed ← prints.
TEST(TypedCharacters, AnArrowTypedInThePrintDialogPrints) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"suche").Key(e2e::FunctionKey(5)).Settle());
    ASSERT_TRUE(s.Char(U'\u2190').Settle());
    EXPECT_NE(ScreenText(s).find("FERTIG!"), std::string::npos) << s.Dump();
    EXPECT_NE(dir.Read("LPT1.out").find("Rubrik: SUCHE"), std::string::npos);
}

}  // namespace
