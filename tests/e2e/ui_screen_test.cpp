// The screen side of the platform layer in a real terminal: drawing, colours, windows, embedded mode,
// the terminal restored on every way out, file bytes as glyphs, a too-small terminal, what a flush writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "uidemo_driver.h"
#include "sys/sys.h"

namespace {

using e2e::Session;
namespace keys = ui::keys;

std::size_t Occurrences(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(UiScreen, TheDrawingArrivesWithItsCharactersAndColours) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(s.AltScreen());
    EXPECT_FALSE(s.Cursor().visible);
    EXPECT_TRUE(s.RowText(1).starts_with(" uidemo:"));
    EXPECT_EQ(s.CellAt(1, 2).Attr(), 0x70);
    EXPECT_EQ(s.CellAt(2, 1).Attr(), 0x17);
    EXPECT_EQ(s.CellAt(25, 80).Attr(), 0x17);
    // The window: double frame in yellow on blue, its shadow in colour 7 over the characters below.
    EXPECT_EQ(s.Text(3, 5, 1), "╔");
    EXPECT_EQ(s.Text(11, 44, 1), "╝");
    EXPECT_EQ(s.CellAt(3, 5).Attr(), 0x1E);
    EXPECT_NE(s.RowText(3).find("Fenster"), std::string::npos);
    EXPECT_EQ(s.CellAt(4, 45).Attr(), 0x07);
    EXPECT_EQ(s.CellAt(12, 46).Attr(), 0x07);
    EXPECT_EQ(s.CellAt(12, 47).Attr(), 0x17);
    // A button: raised frame, label on the top edge, the hot key in the bright foreground.
    EXPECT_EQ(s.Text(14, 5, 3), "┌F1");
    EXPECT_EQ(s.Text(15, 5, 7), "│Hilfe║");
    EXPECT_EQ(s.Text(16, 5, 7), "╘═════╝");
    EXPECT_EQ(s.CellAt(15, 6).Attr(), 0x78);
    EXPECT_EQ(s.CellAt(15, 7).Attr(), 0x70);
    // The scroll bar with its slider at 50 %.
    EXPECT_EQ(s.CellAt(3, 78).ch, U'↑');
    EXPECT_EQ(s.CellAt(3, 78).Attr(), 15);
    EXPECT_EQ(s.CellAt(17, 78).ch, U'↓');
    EXPECT_EQ(s.CellAt(10, 78).ch, U'↕');
    EXPECT_EQ(s.CellAt(10, 78).Attr(), 79);
    EXPECT_EQ(s.CellAt(9, 78).ch, U'░');
    // A bright background is a bright background, never blinking.
    EXPECT_EQ(s.CellAt(18, 2).Attr(), 0xE4);
    EXPECT_FALSE(s.CellAt(18, 2).blink);
}

TEST(UiScreen, TheLinuxConsoleGetsBrightBackgroundsAsBlink) {
    Session s(uidemo::Options({}, {"TERM=linux"}));
    ASSERT_TRUE(s.Settle());
    e2e::ScreenCell bright = s.CellAt(18, 2);
    EXPECT_EQ(bright.fg, 4);
    EXPECT_EQ(bright.bg, 6);  // the console shows blink with background 6 as background 14
    EXPECT_TRUE(bright.blink);
    EXPECT_EQ(s.CellAt(2, 1).Attr(), 0x17);
    EXPECT_FALSE(s.CellAt(2, 1).blink);
}

TEST(UiScreen, AClosedWindowPutsBackExactlyTheCellsItCovered) {
    Session s(uidemo::Options({"--window"}));
    ASSERT_TRUE(s.Settle());
    uidemo::Snapshot before = uidemo::Take(s, 1, 19);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(2)).Settle());
    EXPECT_EQ(s.Text(6, 20, 1), "╔");
    EXPECT_EQ(s.CellAt(6, 20).Attr(), 0x4F);
    EXPECT_EQ(s.CellAt(16, 64).Attr(), 0x07);  // its shadow
    EXPECT_FALSE(uidemo::Differences(before, uidemo::Take(s, 1, 19)).empty());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(2)).Settle());
    EXPECT_EQ(uidemo::Count(s), 2);
    EXPECT_EQ(uidemo::Differences(before, uidemo::Take(s, 1, 19)), "");
}

TEST(UiScreen, EmbeddedModeNeverWritesRowOneAndLeavesTheScreenAsItWas) {
    // The calling shell has drawn row 1; then the program starts embedded.
    const std::string shellRow = "\x1b[1;1H\x1b[33;41mSHELL ROW ONE\x1b[0m";
    Session s({.program = "/bin/sh",
               .args = {"-c", "printf '\\033[1;1H\\033[33;41mSHELL ROW ONE\\033[0m\\r\\n'; exec \"$0\" /svshell",
                        UIDEMO_PATH},
               .env = {"ESCDELAY"}});
    ASSERT_TRUE(s.Settle());
    std::size_t start = s.Output().find("SHELL ROW ONE\x1b[0m");
    ASSERT_NE(start, std::string::npos);
    start += 17;
    EXPECT_EQ(s.Text(1, 1, 14), "SHELL ROW ONE ");
    EXPECT_EQ(s.CellAt(1, 1).Attr(), 0x46);  // brown on red, as the shell left it
    EXPECT_EQ(s.Text(3, 5, 1), "╔");
    EXPECT_EQ(s.CellAt(2, 1).Attr(), 0x17);

    s.Text(U"abc");
    s.Key(VTERM_KEY_UP);
    ASSERT_TRUE(s.Click(uidemo::kButtonRow + 1, uidemo::kF1Col + 2).Settle());
    EXPECT_EQ(uidemo::Count(s), 5);
    uidemo::Snapshot drawn = uidemo::Take(s);
    s.Key(e2e::FunctionKey(10));
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(WIFEXITED(s.ExitStatus()) && WEXITSTATUS(s.ExitStatus()) == 0) << s.ExitStatus();

    EXPECT_EQ(uidemo::Differences(drawn, uidemo::Take(s)), "");  // no clearing, no exit screen
    std::string program = s.OutputSince(start);
    EXPECT_EQ(program.find("\x1b[1;"), std::string::npos) << "a cursor move to row 1";
    EXPECT_EQ(program.find("\x1b[H"), std::string::npos) << "a cursor move to row 1";
    EXPECT_EQ(program.find("\x1b[1H"), std::string::npos) << "a cursor move to row 1";
    EXPECT_EQ(program.find("2J"), std::string::npos) << "a cleared screen";
    EXPECT_EQ(program.find("\x1b[?1049"), std::string::npos) << "the alternate screen";
    EXPECT_FALSE(s.AltScreen());
}

TEST(UiScreen, EmbeddedModeTooSmallKeepsRowOne) {
    Session s({.program = "/bin/sh",
               .args = {"-c", "printf '\\033[1;1H\\033[33;41mSHELL ROW ONE\\033[0m\\r\\n'; exec \"$0\" /svshell",
                        UIDEMO_PATH},
               .env = {"ESCDELAY"},
               .rows = 24});
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Text(1, 1, 14), "SHELL ROW ONE ");
    EXPECT_EQ(s.CellAt(1, 1).Attr(), 0x46);
    EXPECT_NE(s.RowText(2).find("24"), std::string::npos) << s.Dump();
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Text(1, 1, 14), "SHELL ROW ONE ");
    EXPECT_EQ(s.Text(3, 5, 1), "╔");
}

// Every way out puts the terminal back: termios, modes, colours, cursor.
struct WayOut {
    const char* name;
    int signal;  // 0: F10, which ends uidemo through ui::Exit
};

class UiExit : public testing::TestWithParam<WayOut> {};

TEST_P(UiExit, RestoresTheTerminal) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    termios raw = s.SlaveTermios();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_UP), "\x1bOA");  // application cursor mode
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_KP_5), "\x1bOu");  // application keypad mode

    std::size_t before = s.Output().size();
    if (GetParam().signal)
        s.Signal(GetParam().signal);
    else
        s.Key(e2e::FunctionKey(10));
    ASSERT_TRUE(s.WaitExit());
    if (!GetParam().signal) {
        EXPECT_TRUE(WIFEXITED(s.ExitStatus()) && WEXITSTATUS(s.ExitStatus()) == 0) << s.ExitStatus();
    }

    termios now = s.SlaveTermios();
    const termios& initial = s.InitialTermios();
    EXPECT_EQ(now.c_iflag, initial.c_iflag);
    EXPECT_EQ(now.c_oflag, initial.c_oflag);
    EXPECT_EQ(now.c_lflag, initial.c_lflag);
    EXPECT_EQ(now.c_cflag, initial.c_cflag);
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_TRUE(now.c_lflag & ECHO);

    std::string tail = s.OutputSince(before);
    for (const char* reset : {"?1000l", "?1002l", "?1006l", "?25h", "?7h"})
        EXPECT_NE(tail.find(reset), std::string::npos) << reset << " missing in " << e2e::Escaped(tail);
    EXPECT_TRUE(tail.find("\x1b[0m") != std::string::npos || tail.find("\x1b[m") != std::string::npos)
        << "colours not reset: " << e2e::Escaped(tail);
    EXPECT_EQ(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(s.Cursor().visible);
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_UP), "\x1b[A");  // cursor keys back in normal mode
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_KP_5), "5");     // keypad back in numeric mode
}

INSTANTIATE_TEST_SUITE_P(WaysOut, UiExit,
                         testing::Values(WayOut{"F10", 0}, WayOut{"SIGTERM", SIGTERM}, WayOut{"SIGHUP", SIGHUP},
                                         WayOut{"SIGINT", SIGINT}, WayOut{"SIGUSR1", SIGUSR1},
                                         WayOut{"SIGALRM", SIGALRM}, WayOut{"SIGXCPU", SIGXCPU},
                                         WayOut{"SIGSYS", SIGSYS}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UiScreen, FileBytesWithControlCharactersAreDrawnAsGlyphs) {
    std::string bytes = "A\x1b[2J\x1b]0;title\x07\x1b" "c";
    for (int b = 0; b < 0x20; ++b) bytes += static_cast<char>(b);
    bytes += "\x7f\x9b" "31mZ";
    e2e::ProgramDir dir("");
    dir.Write("bytes.dat", bytes);
    Session s(uidemo::Options({"--file", dir.File("bytes.dat")}));
    ASSERT_TRUE(s.Settle());

    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int row = 23 + static_cast<int>(i / 80), col = 1 + static_cast<int>(i % 80);
        auto byte = static_cast<std::uint8_t>(bytes[i]);
        EXPECT_EQ(s.CellAt(row, col).ch, sys::Cp437ToUnicode(byte)) << "byte " << i;
        if (byte != 0) {
            EXPECT_EQ(e2e::CharCp437(s, row, col), byte) << "byte " << i;
        }
        EXPECT_EQ(s.CellAt(row, col).Attr(), 0x07) << "byte " << i;  // 37;40, not the default colours
    }
    EXPECT_EQ(s.CellAt(23, 2).ch, U'←');   // ESC
    EXPECT_EQ(s.CellAt(23, 15).ch, U'•');  // BEL
    EXPECT_EQ(s.CellAt(23, 18).ch, U' ');  // 0x00, a blank
    EXPECT_EQ(s.CellAt(23, 19).ch, U'☺');  // 0x01
    EXPECT_EQ(s.CellAt(23, 31).ch, U'♪');  // CR
    EXPECT_EQ(s.CellAt(23, 50).ch, U'⌂');  // DEL
    EXPECT_EQ(s.CellAt(23, 51).ch, U'¢');  // 0x9B, the 8-bit CSI
    EXPECT_TRUE(s.RowText(1).starts_with(" uidemo:"));  // nothing cleared the screen

    // No control byte of the file reaches the terminal raw. The layer itself may move the cursor with
    // CR, LF and BS; ESC only starts its own CSI sequences and the keypad mode switches.
    const std::string& out = s.Output();
    EXPECT_EQ(out.find("\x1b]"), std::string::npos);
    EXPECT_EQ(out.find("\x1b" "c"), std::string::npos);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if ((c >= 0x20 && c != 0x7F) || c == '\r' || c == '\n' || c == '\b') continue;
        ASSERT_EQ(c, 0x1B) << "raw control byte at " << i << ": " << e2e::Escaped(out.substr(i, 20));
        ASSERT_LT(i + 1, out.size());
        EXPECT_NE(std::string_view("[=>").find(out[i + 1]), std::string_view::npos)
            << "ESC at " << i << ": " << e2e::Escaped(out.substr(i, 20));
    }
}

TEST(UiScreen, ATooSmallTerminalShowsTheNoticeAndRedrawsWhenItFits) {
    Session s({.program = UIDEMO_PATH, .env = {"ESCDELAY"}, .rows = 20, .cols = 80});
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(Occurrences(s.Output(), "\x1b[8;25;80t"), 1u);
    auto showsNotice = [&] {
        for (int r = 1; r <= s.Rows(); ++r) {
            std::string row = s.RowText(r);
            if (row.find("80") != std::string::npos && row.find("25") != std::string::npos &&
                row.find("20") != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(showsNotice()) << s.Dump();
    EXPECT_EQ(s.RowText(1).find("uidemo"), std::string::npos);

    // Keys and clicks meanwhile are read and dropped (the program is not deaf, and nothing typed blind is
    // applied later); ESC acts.
    ASSERT_TRUE(s.Send(s.CharBytes('a') + s.KeyBytes(e2e::FunctionKey(1)) +
                       Session::PressBytes(uidemo::kButtonRow + 1, uidemo::kF1Col + 2) +
                       Session::ReleaseBytes(uidemo::kButtonRow + 1, uidemo::kF1Col + 2))
                    .Settle());
    EXPECT_TRUE(showsNotice()) << s.Dump();
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(s.RowText(1).starts_with(" uidemo:"));
    EXPECT_EQ(uidemo::Count(s), 0);
    s.Resize(20, 80);
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(uidemo::Count(s), 1);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Esc);
    uidemo::Snapshot full = uidemo::Take(s);

    // Too narrow while running, then back: everything is drawn again, exactly.
    s.Resize(25, 60);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.RowText(1).find("uidemo"), std::string::npos) << s.Dump();
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(uidemo::Differences(full, uidemo::Take(s)), "");

    // A larger terminal is fine: the screen at its top left.
    s.Resize(30, 100);
    ASSERT_TRUE(s.Settle());
    EXPECT_TRUE(s.RowText(1).starts_with(" uidemo:"));
    EXPECT_EQ(s.Text(3, 5, 1), "╔");
}

// One row short: screen rows 2 to 25 on the terminal's rows 1 to 24, mouse rows shifted the same way.
TEST(UiScreen, TwentyFourRowsShowAllButTheFirstRow) {
    Session s({.program = UIDEMO_PATH, .env = {"ESCDELAY"}, .rows = 24, .cols = 80});
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.RowText(1), std::string(80, ' '));
    EXPECT_EQ(s.CellAt(1, 1).Attr(), 0x17);
    EXPECT_EQ(s.Text(2, 5, 1), "╔");
    EXPECT_EQ(s.Text(13, 5, 3), "┌F1");
    ASSERT_TRUE(s.Click(uidemo::kButtonRow, uidemo::kF1Col + 2).Settle());  // screen row 15
    EXPECT_TRUE(s.RowText(19).starts_with("key 0,59 ")) << s.Dump();
    EXPECT_TRUE(s.RowText(20).starts_with("count 1")) << s.Dump();
}

TEST(UiScreen, AFlushWritesOnlyTheChangedCell) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    s.Char('k');  // leave the writer's colour and cursor somewhere ordinary
    ASSERT_TRUE(s.Settle());

    std::size_t before = s.Output().size();
    s.Char('!');  // uidemo changes nothing
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.OutputSince(before), "") << "an unchanged screen costs 0 bytes";

    before = s.Output().size();
    s.Char('#');  // uidemo puts '#' in colour 0x1F at (18, 40)
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.CellAt(18, 40).ch, U'#');
    EXPECT_EQ(s.CellAt(18, 40).Attr(), 0x1F);
    // The cursor to the cell, the foreground (the background is already blue), the character: 14 bytes.
    EXPECT_EQ(s.OutputSince(before), "\x1b[18;40H\x1b[97m#");

    before = s.Output().size();
    s.Char('#');  // and takes it back: a blank in 0x17
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.CellAt(18, 40).ch, U' ');
    EXPECT_EQ(s.CellAt(18, 40).Attr(), 0x17);
    // The cursor is one cell to the right of it now: one step back, the colour, the blank.
    EXPECT_EQ(s.OutputSince(before), "\x1b[D\x1b[37m ");
    EXPECT_EQ(s.Output().find("?25l", before), std::string::npos) << "no cursor hiding on a flush";
}

}  // namespace
