// Terminals smaller than the screen, as users have them: 80 x 24 (the default of most terminals, and tmux
// with its status line) shows all but the title row; anything smaller shows the size notice, during which
// only ESC (and F2 on the form) acts and nothing typed blind is applied later.
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

e2e::Options SizedOptions(const ProgramDir& dir, int rows, int cols) {
    e2e::Options options = e2e::ProgramOptions(dir);
    options.rows = rows;
    options.cols = cols;
    return options;
}

// The notice's rows joined again by the blanks they were broken at.
std::string NoticeText(const Session& s) {
    std::string text;
    for (int row = 1; row <= s.Rows(); ++row) text += e2e::TrimRight(s.RowText(row)) + " ";
    return text;
}

// The notice names the size needed and the size found (a size is never broken over two rows), and says
// that only ESC counts.
bool ShowsNotice(const Session& s, const std::string& found) {
    const std::string text = NoticeText(s);
    return text.find("80\u00a0\u00d7\u00a025 Zeichen") != std::string::npos &&
           text.find("dieses hat " + found + ".") != std::string::npos && text.find("nur ESC") != std::string::npos;
}

// The exit screen on the whole terminal, and the terminal as it was before the program.
void ExpectExitScreenAndTerminalRestored(const Session& s) {
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();
    EXPECT_EQ(e2e::TrimRight(s.RowText(4)), "Novarelikta Sulvara - Inseratorenhaus 1.1") << s.Dump();
    EXPECT_FALSE(e2e::TrimRight(s.RowText(6)).empty()) << "the credits line";
    EXPECT_EQ(s.Text(9, 1, 35), "Tsch\u00fcssi, schau mal wieder 'rein ! ");
    for (int row : {1, 2, 3, 5, 7, 8, 10}) EXPECT_EQ(e2e::TrimRight(s.RowText(row)), "") << "row " << row;
    const e2e::CursorState cursor = s.Cursor();
    EXPECT_EQ(cursor.row, 11);
    EXPECT_EQ(cursor.col, 1);
    EXPECT_TRUE(cursor.visible);
    const termios now = s.SlaveTermios(), before = s.InitialTermios();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(s.MouseMode(), 0);
}

// 80 x 24: the terminal's rows 1 to 24 are the screen's rows 2 to 25, for drawing and for the mouse.
TEST(TwentyFourRows, ShowScreenRowsTwoToTwentyFiveAndTakeClicksThere) {
    ProgramDir dir;
    Session s(SizedOptions(dir, 24, 80));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.RowText(1), std::string(80, ' '));
    EXPECT_EQ(s.CellAt(1, 1).Attr(), kScheme1.field);
    EXPECT_EQ(s.Text(kRubricRow - 1, 1, 7), "Rubrik:");
    EXPECT_EQ(s.CellAt(2, 79).ch, U'\u2191');  // the position bar's up arrow, screen row 3
    EXPECT_EQ(s.Text(21, 55, 6), "\u250c F10 ");
    EXPECT_EQ(s.RowText(24), Pad("    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr. 1", 80));
    EXPECT_EQ(s.CellAt(24, 1).Attr(), kScheme1.bar);
    EXPECT_EQ(s.Output().find("INSERATORENHAUS"), std::string::npos) << "the title row is never written";
    EXPECT_EQ(s.Cursor().row, kRubricRow - 1);
    EXPECT_EQ(s.Cursor().col, kRubricCol);

    // A click on the first text line (screen row 7) goes to that field, a click on F10 stores.
    ASSERT_TRUE(s.Click(kTextRow - 1, kTextCol + 3).Settle());
    EXPECT_EQ(s.Cursor().row, kTextRow - 1);
    ASSERT_TRUE(s.Text(U"Sofa zu verschenken").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow - 1, kTextCol, kTextWidth)), "Sofa zu verschenken");
    ASSERT_TRUE(s.Click(22, 60).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("", "", {"Sofa zu verschenken"})));

    // The button " ESC " (screen row 23) ends the program; the exit screen takes the whole terminal.
    s.Click(22, 45);
    ASSERT_TRUE(s.WaitExit());
    ExpectExitScreenAndTerminalRestored(s);
}

// ESC and F2 end the program from the main form also while the notice hides it; keys and clicks before
// them are dropped, so F10 stores nothing.
class NoticeOnTheForm : public testing::TestWithParam<VTermKey> {};

TEST_P(NoticeOnTheForm, EndsTheProgramWithTheExitScreen) {
    ProgramDir dir;
    Session s(SizedOptions(dir, 20, 70));
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(ShowsNotice(s, "70\u00a0\u00d7\u00a020")) << s.Dump();
    ASSERT_TRUE(s.Send(s.TextBytes(U"q") + s.KeyBytes(e2e::FunctionKey(10)) + Session::PressBytes(23, 60) +
                       Session::ReleaseBytes(23, 60) + s.KeyBytes(e2e::FunctionKey(5)))
                    .Settle());
    EXPECT_TRUE(ShowsNotice(s, "70\u00a0\u00d7\u00a020")) << s.Dump();
    s.Key(GetParam());
    ASSERT_TRUE(s.WaitExit());
    ExpectExitScreenAndTerminalRestored(s);
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");
    EXPECT_EQ(dir.Read("LPT1.out"), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, NoticeOnTheForm, testing::Values(VTERM_KEY_ESCAPE, e2e::FunctionKey(2)),
                         [](const auto& info) { return info.param == VTERM_KEY_ESCAPE ? "Esc" : "F2"; });

// The print dialog prints on any key but ESC: while the notice hides it, F2 and every other key are dropped
// (nothing printed, not even once the dialog can be seen again), and ESC cancels it.
TEST(NoticeInThePrintDialog, DropsEveryKeyButEscWhichCancels) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    // Typed on the hidden form, a letter is not typed into the rubric later.
    s.Resize(20, 80);
    ASSERT_TRUE(s.Text(U"q").Settle());
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "");

    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    const std::string dialog = ScreenText(s);
    ASSERT_NE(dialog.find("Zum Drucken irgendeine Taste!"), std::string::npos) << s.Dump();
    s.Resize(20, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(ShowsNotice(s, "80\u00a0\u00d7\u00a020")) << s.Dump();
    ASSERT_TRUE(s.Send(s.KeyBytes(e2e::FunctionKey(2)) + s.TextBytes(U"x") + s.KeyBytes(VTERM_KEY_ENTER)).Settle());
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(ScreenText(s), dialog) << "the dialog still waits";
    EXPECT_EQ(dir.Read("LPT1.out"), "");

    s.Resize(20, 80);
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(ScreenText(s).find("Zum Drucken"), std::string::npos) << s.Dump();
    EXPECT_EQ(dir.Read("LPT1.out"), "");
    ASSERT_TRUE(s.Text(U"biete").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "BIETE");
}

// Embedded, row 1 is the calling shell's: 24 rows are too few, and the notice stays below the shell's row.
TEST(TwentyFourRows, EmbeddedShowTheNoticeBelowTheShellsRow) {
    ProgramDir dir;
    e2e::Options options =
        e2e::ProgramOptions(dir, {"-c", "printf 'MENUE DER DISKETTE'; exec \"$0\" /svshell", dir.Executable()});
    options.program = "/bin/sh";
    options.rows = 24;
    Session s(options);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(e2e::TrimRight(s.RowText(1)), "MENUE DER DISKETTE");
    EXPECT_TRUE(ShowsNotice(s, "80\u00a0\u00d7\u00a024")) << s.Dump();
    EXPECT_EQ(NoticeText(s).find("gen\u00fcgt"), std::string::npos) << "one row less does not do here";
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(e2e::TrimRight(s.RowText(1)), "MENUE DER DISKETTE");
    EXPECT_EQ(s.Text(kRubricRow, 1, 7), "Rubrik:");
}

}  // namespace
