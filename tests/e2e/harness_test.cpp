// The harness proven against a tiny program of its own (echokeys), independent of the platform layer.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace {

using e2e::Session;

e2e::Options Echo(std::string mode = "poll") { return {.program = ECHOKEYS_PATH, .args = {std::move(mode)}}; }

TEST(Harness, StartsInAFreshPtyAndReadsCellsWithDosColours) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Text(1, 1, 5), "ready");
    EXPECT_EQ(s.CellAt(1, 1).Attr(), 0x17);  // white on blue: 37;44
    EXPECT_EQ(s.CellAt(1, 6).Attr(), -1);    // after SGR 0: the terminal's default colours
    EXPECT_FALSE(s.Cursor().visible);
    EXPECT_EQ(s.Rows(), 25);
    EXPECT_EQ(s.Cols(), 80);

    ASSERT_TRUE(s.Char('c').Settle());
    EXPECT_EQ(s.Text(5, 1, 4), "ABCD");
    EXPECT_EQ(s.CellAt(5, 1).Attr(), 0x9F);  // 97;104: bright white on light blue
    EXPECT_EQ(s.CellAt(5, 2).Attr(), 0x70);  // 30;47: black on light grey
    EXPECT_EQ(s.CellAt(5, 3).Attr(), -1);
    EXPECT_EQ(s.CellAt(5, 4).Attr(), 0x6C);  // 91;43: light red on brown
}

TEST(Harness, KeysFollowTheProgramsCursorAndKeypadModes) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());  // the program has switched on application cursor and keypad modes
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_UP), "\x1bOA");
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_KP_ENTER), "\x1bOM");
    EXPECT_EQ(s.KeyBytes(e2e::FunctionKey(1)), "\x1bOP");
    EXPECT_EQ(s.CharBytes(U'\u00e4'), "\xc3\xa4");
    ASSERT_TRUE(s.Key(VTERM_KEY_UP).Settle());
    EXPECT_EQ(s.Text(3, 1, 9), "1B 4F 41 ");
    EXPECT_EQ(s.Text(2, 1, 7), "total 3");
}

TEST(Harness, MouseReportsAreSgr) {
    EXPECT_EQ(Session::PressBytes(5, 10), "\x1b[<0;10;5M");
    EXPECT_EQ(Session::DragBytes(6, 11), "\x1b[<32;11;6M");
    EXPECT_EQ(Session::ReleaseBytes(7, 12), "\x1b[<0;12;7m");
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Click(5, 10).Settle());
    EXPECT_EQ(s.Text(2, 1, 8), "total 20");
}

// Each way of waiting for input counts as blocked; "sleepy" answers only after a pause, which Settle waits
// out because the program is not blocked on input while it sleeps.
class HarnessWaitStyle : public testing::TestWithParam<const char*> {};

TEST_P(HarnessWaitStyle, SettleSeesEveryByteTakenAndAnswered) {
    Session s(Echo(GetParam()));
    ASSERT_TRUE(s.Settle());
    for (int round = 1; round <= 5; ++round) {
        ASSERT_TRUE(s.Text(U"xyz").Settle());
        EXPECT_EQ(e2e::TrimRight(s.Text(2, 1, 12)), "total " + std::to_string(3 * round)) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HarnessWaitStyle, testing::Values("poll", "read", "ppoll", "select", "sleepy"));

TEST(Harness, APollWithATimeoutIsNotSettledButSettleBusyAcceptsIt) {
    Session s(Echo("timedpoll"));
    auto result = s.Settle({.deadline = std::chrono::milliseconds(300)});
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("not blocked waiting for input"), std::string::npos)
        << result.message();
    s.Char('q' - 1);  // 'p'
    ASSERT_TRUE(s.SettleBusy());
    EXPECT_EQ(s.Text(3, 1, 3), "70 ");
}

TEST(Harness, APasteBurstIsReadWhole) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    std::string burst;
    for (int i = 0; i < 40; ++i) burst += s.KeyBytes(VTERM_KEY_DOWN) + "12";  // 5 bytes each
    ASSERT_TRUE(s.Send(burst).Settle());
    EXPECT_EQ(s.Text(2, 1, 9), "total 200");
}

TEST(Harness, LargeOutputArrivesWholeAndMarkersNeverShow) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Char('b').Settle());
    EXPECT_EQ(s.Text(6, 1, 8), "big done");
    EXPECT_GT(s.Output().size(), 3000u * 30u);
    EXPECT_EQ(s.Output().find("e2e-settle"), std::string::npos);
    EXPECT_EQ(s.Output().find("\x1b_"), std::string::npos);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.RowText(r).find("settle"), std::string::npos);
}

// Text and half a character in one write, the rest in the next, a settle between them: one cell, whole.
TEST(Harness, ACharacterWrittenInTwoHalvesIsOneCell) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Char('h').Settle());
    ASSERT_TRUE(s.Char('j').Settle());
    EXPECT_EQ(s.Text(7, 1, 3), "x\u00e4 ");
}

TEST(Harness, ResizeReachesTheProgram) {
    Session s(Echo("read"));
    ASSERT_TRUE(s.Settle());
    s.Resize(30, 100);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Text(4, 1, 10), "size 30x10");
    EXPECT_EQ(s.Rows(), 30);
    EXPECT_EQ(s.Text(4, 1, 11), "size 30x100");
}

TEST(Harness, ExitStatusOutputAndTermiosAfterANormalEnd) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    EXPECT_FALSE(s.SlaveTermios().c_lflag & ICANON);  // raw while it runs
    std::size_t before = s.Output().size();
    s.Char('q');
    ASSERT_TRUE(s.WaitExit());
    ASSERT_TRUE(WIFEXITED(s.ExitStatus()));
    EXPECT_EQ(WEXITSTATUS(s.ExitStatus()), 3);
    EXPECT_TRUE(s.OutputSince(before).ends_with("\x1b[?25h")) << e2e::Escaped(s.OutputSince(before));
    termios t = s.SlaveTermios();
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(s.Cursor().visible);
}

TEST(Harness, ASignalEndsTheProgramAndLeavesTheTermiosAsItWas) {
    Session s(Echo());
    ASSERT_TRUE(s.Settle());
    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitExit());
    ASSERT_TRUE(WIFSIGNALED(s.ExitStatus()));
    EXPECT_EQ(WTERMSIG(s.ExitStatus()), SIGTERM);
    EXPECT_FALSE(s.SlaveTermios().c_lflag & ICANON);  // echokeys does not restore on a signal
    auto settled = s.Settle({.deadline = std::chrono::milliseconds(200)});
    EXPECT_FALSE(settled);
    EXPECT_NE(std::string(settled.message()).find("program ended"), std::string::npos);
}

TEST(Harness, AProgramThatCannotStartFailsTheTest) {
    EXPECT_NONFATAL_FAILURE({ e2e::Session s({.program = "/nonexistent/program"}); }, "cannot start");
}

TEST(Harness, EnvironmentAdditionsAndRemovals) {
    // /bin/sh shows what it got; settle waits for it to block reading the next line.
    Session s({.program = "/bin/sh",
               .args = {"-c", "printf '%s|%s|%s' \"$TERM\" \"$ESCDELAY\" \"${HOME-unset}\"; read x"},
               .env = {"TERM=linux", "ESCDELAY=25", "HOME"}});
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.Text(1, 1, 16), "linux|25|unset  ");
}

TEST(Harness, ProgramDirHoldsLinksAndNeverWritesThroughThem) {
    namespace fs = std::filesystem;
    e2e::ProgramDir source("");  // a made-up program directory to copy from
    source.Write("sulvara", "#!/bin/sh\n");
    source.Write("Sulvara.use", "form");
    std::string copyPath;
    {
        e2e::ProgramDir dir(source.Path());
        copyPath = dir.Path();
        EXPECT_EQ(dir.Read("Sulvara.use"), "form");
        struct stat a, b;
        ASSERT_EQ(stat(source.File("Sulvara.use").c_str(), &a), 0);
        ASSERT_EQ(stat(dir.File("Sulvara.use").c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);  // a hard link, not a symbolic one
        EXPECT_FALSE(fs::is_symlink(dir.File("Sulvara.use")));
        EXPECT_TRUE(fs::status(dir.Executable()).permissions() != fs::perms::none);
        dir.Write("Sulvara.use", "changed");
        EXPECT_EQ(dir.Read("Sulvara.use"), "changed");
        EXPECT_EQ(source.Read("Sulvara.use"), "form");
    }
    EXPECT_FALSE(fs::exists(copyPath));
}

}  // namespace
