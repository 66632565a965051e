// The program on the terminals people run: the colours each one can show, the mouse inside GNU screen, the
// cursor's shape for the editing mode, held buttons and the wheel, the settings that choose, and a start
// without any terminal.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

struct Spot {
    int row = 0, col = 0;
};

// Where `text` (UTF-8) first stands on the screen; row 0 when nowhere.
Spot Find(const Session& s, std::string_view text) {
    for (int row = 1; row <= s.Rows(); ++row) {
        const std::string line = s.RowText(row);
        const std::size_t at = line.find(text);
        if (at == std::string::npos) continue;
        int col = 1;
        for (std::size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
        return {row, col};
    }
    return {};
}

// The help as F1 opens it: its title, and the first link of the start topic, which is selected.
constexpr std::string_view kStartTitle = "Willkommen bei Sulvara";
constexpr std::string_view kFirstLink = "Bl\u00E4ttern";
constexpr int kHelpTitleRow = 5, kHelpTitleCol = 7, kHelpTitleWidth = 69;
constexpr int kHelpTextTop = 7, kHelpTextLeft = 6, kHelpTextRows = 11, kHelpTextWidth = 68;

std::string HelpTitle(const Session& s) { return e2e::TrimRight(s.Text(kHelpTitleRow, kHelpTitleCol, kHelpTitleWidth)); }

// ---- Colours

struct ColourCase {
    const char* name;
    std::vector<std::string> env;  // on top of the harness's TERM=xterm-256color and SULVARA_COLORS=16
    enum Mode { Sixteen, Palette, Rgb } mode;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class Colours : public testing::TestWithParam<ColourCase> {};

// The selected link, bright white on light grey, as each mode sends it: the terminal's own two colours,
// their nearest entries of the 256-colour palette (#FFFFFF and the grey #A8A8A8), or the VGA palette's
// exact #FFFFFF on #AAAAAA. Nothing changes the terminal's palette.
TEST_P(Colours, TheSelectedHelpLinkAsTheTerminalCanShowIt) {
    const ColourCase& c = GetParam();
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir, {}, c.env));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    const Spot link = Find(s, kFirstLink);
    ASSERT_NE(link.row, 0) << s.Dump();
    const e2e::ScreenCell cell = s.CellAt(link.row, link.col);
    switch (c.mode) {
        case ColourCase::Sixteen:
            EXPECT_EQ(cell.Attr(), 0x7F);
            break;
        case ColourCase::Palette:
            EXPECT_EQ(cell.fgEntry, 231);
            EXPECT_EQ(cell.bgEntry, 248);
            break;
        case ColourCase::Rgb:
            EXPECT_EQ(cell.fgRgb, 0xFFFFFF);
            EXPECT_EQ(cell.bgRgb, 0xAAAAAA);
            break;
    }
    EXPECT_EQ(s.Output().find("\x1b]"), std::string::npos) << "an operating system command (a palette change)";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Colours,
    testing::Values(ColourCase{"Pinned16", {}, ColourCase::Sixteen},
                    ColourCase{"Setting256", {"SULVARA_COLORS=256"}, ColourCase::Palette},
                    ColourCase{"SettingRgb", {"SULVARA_COLORS=rgb"}, ColourCase::Rgb},
                    ColourCase{"Term256color", {"SULVARA_COLORS"}, ColourCase::Palette},
                    ColourCase{"PlainXterm", {"SULVARA_COLORS", "TERM=xterm"}, ColourCase::Sixteen},
                    ColourCase{"XtermVersion", {"SULVARA_COLORS", "TERM=xterm", "XTERM_VERSION=XTerm(379)"},
                               ColourCase::Palette},
                    ColourCase{"Truecolor", {"SULVARA_COLORS", "COLORTERM=truecolor"}, ColourCase::Rgb},
                    ColourCase{"TruecolorInsideGnuScreen",
                               {"SULVARA_COLORS", "TERM=screen.xterm-256color", "COLORTERM=truecolor",
                                "STY=4242.pts-1.host"},
                               ColourCase::Palette},
                    ColourCase{"SettingOverTruecolor", {"SULVARA_COLORS=16", "COLORTERM=truecolor"},
                               ColourCase::Sixteen}),
    [](const auto& info) { return std::string(info.param.name); });

// A setting with a value the program does not take: it says so in German and does not start.
TEST(Settings, AnUnknownValueIsRefusedAtStart) {
    struct Case {
        std::string setting;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"SULVARA_COLORS=truecolor", {"SULVARA_COLORS", "\u00BBtruecolor\u00AB", "16, 256 und rgb"}},
        {"SULVARA_MOUSE=ja", {"SULVARA_MOUSE", "\u00BBja\u00AB", "1 (Maus an) und 0 (Maus aus)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ProgramDir dir;
        Session s(e2e::ProgramOptions(dir, {}, {c.setting}));
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
        std::string screen;
        for (int row = 1; row <= s.Rows(); ++row) screen += s.RowText(row);
        for (const std::string& piece : c.says)
            EXPECT_NE(screen.find(piece), std::string::npos) << "missing \"" << piece << "\" in\n" << s.Dump();
        EXPECT_EQ(screen.find("INSERATORENHAUS"), std::string::npos) << "no main screen";
        EXPECT_EQ(s.Output().find("?1000h"), std::string::npos) << "the terminal was not taken";
        EXPECT_EQ(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
    }
}

// ---- The mouse inside GNU screen, which holds a lone ESC back while mouse tracking is on

TEST(GnuScreen, TheMouseIsOffUnlessAskedForAndAloneEscEnds) {
    struct Case {
        std::vector<std::string> env;
        bool mouse;
    };
    const std::string sty = "STY=4242.pts-1.host";
    const Case cases[] = {
        {{}, true},
        {{sty, "TERM=screen.xterm-256color"}, false},
        {{"TERM=screen"}, false},
        {{"TERM=screen", "TMUX=/tmp/tmux-1000/default,4242,0"}, true},  // tmux
        {{sty, "SULVARA_MOUSE=1"}, true},
        {{"SULVARA_MOUSE=0"}, false},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& e : c.env) label += e + " ";
        SCOPED_TRACE(label);
        ProgramDir dir;
        Session s(e2e::ProgramOptions(dir, {}, c.env));
        ASSERT_TRUE(s.Settle());
        EXPECT_EQ(s.MouseMode(), c.mouse ? VTERM_PROP_MOUSE_DRAG : VTERM_PROP_MOUSE_NONE);
        if (c.mouse) {
            ASSERT_TRUE(s.Click(23, 15).Settle());  // the button F1
            EXPECT_EQ(HelpTitle(s), kStartTitle);
            ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
        }
        ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).WaitExit());
        EXPECT_TRUE(ExitedWith(s, 0));
        ExpectTerminalRestored(s);
    }
}

// ---- The cursor's shape: an underline while typing inserts, a block while it overwrites

TEST(CursorShape, ShowsTheEditModeInTheFormAndTheHelpSearchAndIsResetAtTheEnd) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    ASSERT_TRUE(s.Key(VTERM_KEY_INS).Settle());
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    ASSERT_TRUE(s.Text(U"ABC").Settle());
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    ASSERT_TRUE(s.Key(VTERM_KEY_HOME).Settle());  // Home goes back to insert
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    ASSERT_TRUE(s.Key(VTERM_KEY_INS).Key(VTERM_KEY_DOWN).Settle());  // every field starts in insert
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    ASSERT_TRUE(s.Char(U' ').Settle());  // the search by a topic's whole name
    ASSERT_NE(Find(s, "Suche:").row, 0) << s.Dump();
    EXPECT_TRUE(s.Cursor().visible);
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
    ASSERT_TRUE(s.Key(VTERM_KEY_INS).Settle());
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());  // cancels the search
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());  // closes the help
    EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);

    const std::size_t before = s.Output().size();
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).WaitExit());
    EXPECT_NE(s.OutputSince(before).find("\x1b[0 q"), std::string::npos) << "the terminal's own shape back";
    ExpectTerminalRestored(s, before);
}

// Ended by a signal, the terminal gets its own shape back too. The Linux console, which would print the
// sequence, never gets one.
TEST(CursorShape, IsResetOnASignalAndNeverSentToTheLinuxConsole) {
    {
        ProgramDir dir;
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Key(VTERM_KEY_INS).Settle());
        const std::size_t before = s.Output().size();
        s.Signal(SIGTERM);
        ASSERT_TRUE(s.WaitExit());
        EXPECT_NE(s.OutputSince(before).find("\x1b[0 q"), std::string::npos);
        ExpectTerminalRestored(s, before);
    }
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir, {}, {"TERM=linux"}));
    ASSERT_TRUE(s.Key(VTERM_KEY_INS).Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).WaitExit());
    EXPECT_EQ(s.Output().find(" q"), std::string::npos) << e2e::Escaped(s.Output().substr(0, 200));
}

// ---- Held buttons and the wheel

// A click held on a link follows it once: the program then waits without a timeout, as it does when no
// button is down, and the topic stays whatever link lies under the pointer on the new page.
TEST(HeldButton, AClickHeldOnAHelpLinkFollowsItOnce) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    const Spot link = Find(s, kFirstLink);
    ASSERT_NE(link.row, 0) << s.Dump();
    ASSERT_TRUE(s.Press(link.row, link.col + 2).Settle());
    const std::string title = HelpTitle(s);
    EXPECT_NE(title, kStartTitle);
    ASSERT_TRUE(s.Release(link.row, link.col + 2).Settle());
    EXPECT_EQ(HelpTitle(s), title);
}

// The wheel scrolls the help's text three lines a notch anywhere over its window; elsewhere it does
// nothing: not a click, not a key.
TEST(Wheel, ScrollsTheHelpThreeLinesANotchAndNothingElse) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const ScreenCopy mainScreen = CopyScreen(s);
    const e2e::CursorState cursor = s.Cursor();
    ASSERT_TRUE(s.Wheel(23, 15, 1).Wheel(3, 12, -2).Wheel(10, 40, 1).Settle());  // the button F1, a field
    EXPECT_EQ(ScreenDifferences(mainScreen, s), "");
    EXPECT_EQ(s.Cursor().row, cursor.row);
    EXPECT_EQ(s.Cursor().col, cursor.col);

    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    std::vector<std::string> page;
    auto textRow = [&](int i) { return s.Text(kHelpTextTop + i, kHelpTextLeft, kHelpTextWidth); };
    for (int i = 0; i < kHelpTextRows; ++i) page.push_back(textRow(i));
    ASSERT_TRUE(s.Wheel(10, 40, 1).Settle());
    EXPECT_EQ(textRow(0), page[3]) << s.Dump();
    ASSERT_TRUE(s.Wheel(2, 40, 1).Wheel(25, 40, 1).Settle());  // above the window, on the key line
    EXPECT_EQ(textRow(0), page[3]);
    ASSERT_TRUE(s.Wheel(kHelpTitleRow, 10, -1).Settle());  // on the title bar
    EXPECT_EQ(textRow(0), page[0]);
    EXPECT_EQ(HelpTitle(s), kStartTitle);
}

// ---- No terminal at all

// Started with neither a terminal on standard input and output nor a controlling terminal: one whole line on
// standard error, nothing on standard output, exit status 1.
TEST(NoTerminal, TheRefusalGoesWholeToStandardError) {
    ProgramDir dir;
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execl(dir.Executable().c_str(), dir.Executable().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    auto readAll = [](int fd) {
        std::string all;
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, std::size_t(n));
        close(fd);
        return all;
    };
    const std::string said = readAll(err[0]);
    const std::string written = readAll(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(said,
              "Sulvara l\u00E4uft nur in einem Terminal: weder Standardein- und -ausgabe noch /dev/tty sind eines.\n");
    EXPECT_EQ(written, "");
}

}  // namespace
