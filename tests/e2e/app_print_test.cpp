// Printing with F5: the print dialog, the printed mail-in form's exact bytes on the printer port, printer
// failures shown in the dialog, and the default print queue.
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(SULVARA_SOURCE_DIR) + "/tests/fixtures/e2e/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string kHeading = " --- Anzeige f\x81r das QX-Sulvara --- Rubrik: ";
const std::string kSeparator = " " + std::string(76, '=');
const std::string kSignature = " Datum / Unterschrift:  ___.___.___  /  ___________________";
const std::string kClosing = " " + std::string(76, '\xCD');

// The ad of the fixture printout_moebel.prn, typed into the empty ad 1: umlauts, ß and box characters,
// text line 2 left empty (76 blanks, not printed).
void TypeMoebelAd(Session& s) {
    s.Text(U"biete m\u00f6bel");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"J\u00fcrgen Wei\u00df, Gartenstra\u00dfe 5");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"Sch\u00f6ner Schrank \u2554\u2550\u2550\u2557 f\u00fcr nur 50 DM");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    s.Text(U"\u2514\u2500 Abholung in K\u00f6ln \u2500\u2518");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 10));
    s.Text(U"50667K\u00f6ln");
}

// F5, then the key that answers the dialog's question; returns once the program waits again.
void PrintWith(Session& s, const std::string& answer) {
    // The dialog discards keys typed ahead: the answer comes after it is up.
    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    ASSERT_TRUE(s.Send(answer).Settle());
}

void ExpectCell(const Session& s, int row, int col, char32_t ch, int attr) {
    e2e::ScreenCell cell = s.CellAt(row, col);
    EXPECT_EQ(cell.ch, ch) << "row " << row << ", column " << col;
    EXPECT_EQ(cell.Attr(), attr) << "row " << row << ", column " << col;
}

const e2e::ScreenCell& Before(const ScreenCopy& copy, int row, int col) {
    return copy.cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
}

// The dialog: rows 10 to 18, columns 10 to 69 in colour 79 with its frame and texts, the shadow in colour 7
// over characters that stay; ESC closes it, puts the screen back and prints nothing.
TEST(PrintDialog, CellsShadowAndEscPrintingNothing) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    // Characters under the dialog and its shadow: text lines 4 to 12 filled to their last column.
    std::u32string full;
    for (int i = 0; i < 76; ++i) full += static_cast<char32_t>(U'a' + i % 26);
    s.Send(Repeated(s, VTERM_KEY_ENTER, 5));
    for (int line = 4; line <= 12; ++line) {
        s.Text(full);
        s.Key(VTERM_KEY_ENTER);
    }
    ASSERT_TRUE(s.Settle());
    const ScreenCopy before = CopyScreen(s);

    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    constexpr int kColour = 79;
    for (int row = 10; row <= 18; ++row) {
        for (int col = 10; col <= 69; ++col) {
            char32_t ch = U' ';
            if (row == 10 || row == 18) ch = U'\u2550';
            if (col == 10 || col == 69) ch = U'\u2502';
            if (row == 10 && col == 10) ch = U'\u2552';
            if (row == 10 && col == 69) ch = U'\u2555';
            if (row == 18 && col == 10) ch = U'\u2558';
            if (row == 18 && col == 69) ch = U'\u255B';
            if ((row == 13 || row == 14 || row == 16) && col > 10 && col < 69) {  // texts: the colour here
                EXPECT_EQ(s.CellAt(row, col).Attr(), kColour) << row << "," << col;
                continue;
            }
            ExpectCell(s, row, col, ch, kColour);
        }
    }
    EXPECT_EQ(e2e::TrimRight(s.Text(13, 11, 58)), std::string(13, ' ') + "Die Anzeige soll gedruckt werden!");
    EXPECT_EQ(e2e::TrimRight(s.Text(14, 11, 58)), std::string(15, ' ') + "Der Drucker mu\u00df bereit sein!");
    EXPECT_EQ(e2e::TrimRight(s.Text(16, 11, 58)),
              std::string(6, ' ') + "Zum Drucken irgendeine Taste!  ESC = Abbrechen");
    // The shadow: columns 70 and 71 of rows 11 to 19 and columns 12 to 71 of row 19, characters kept.
    auto inShadow = [](int row, int col) {
        return (row >= 11 && row <= 19 && (col == 70 || col == 71)) || (row == 19 && col >= 12 && col <= 71);
    };
    for (int row = 9; row <= 20; ++row) {
        for (int col = 9; col <= 72; ++col) {
            bool inDialog = row >= 10 && row <= 18 && col >= 10 && col <= 69;
            if (inDialog) continue;
            const e2e::ScreenCell& old = Before(before, row, col);
            if (inShadow(row, col)) {
                ExpectCell(s, row, col, old.ch, 7);
            } else {
                ExpectCell(s, row, col, old.ch, old.Attr());
            }
        }
    }
    EXPECT_NE(Before(before, 11, 70).ch, U' ') << "the shadow test needs characters under it";

    ASSERT_TRUE(s.Key(VTERM_KEY_ESCAPE).Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
    EXPECT_EQ(dir.Read("LPT1.out"), "") << "ESC prints nothing";
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");
}

// The exact bytes of a printout, against a fixture written from the form's rules; the ad was never
// stored, so what is printed is the ad as it stands on the screen. The screen comes back cell for cell.
TEST(Printout, ExactBytesOfAnUnsavedAdAndTheScreenRestored) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    TypeMoebelAd(s);
    ASSERT_TRUE(s.Settle());
    const ScreenCopy before = CopyScreen(s);

    PrintWith(s, "j");
    EXPECT_EQ(s.Text(14, 37, 7), "FERTIG!") << s.Dump();
    EXPECT_EQ(e2e::Escaped(dir.Read("LPT1.out")), e2e::Escaped(ReadFixture("printout_moebel.prn")));
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "") << "printing stores nothing";

    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
}

// A stored ad changed but not stored: the printout shows the change; F1 answers the dialog like any key.
// The port appends: a second printout follows the first.
TEST(Printout, UnsavedChangesOfAStoredAdAsTheyStand) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(1));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(U"ge\u00e4ndert").Settle());
    PrintWith(s, s.KeyBytes(e2e::FunctionKey(1)));
    ASSERT_TRUE(s.Char(' ').Settle());

    const std::string printout = " \r\n" + kHeading + Pad("ANZEIGE 1", 25) + "\r\n \r\n " +
                                 Pad("ge\x84ndert", 76) + "\r\n" + kSeparator + "\r\n " + Pad("Name 1", 60) +
                                 "\r\n " + Pad("10001", 46) + "\r\n \r\n" + kSignature + "\r\n" + kClosing +
                                 "\r\n";
    EXPECT_EQ(e2e::Escaped(dir.Read("LPT1.out")), e2e::Escaped(printout));
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), NumberedAds(1));
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow, kTextCol, kTextWidth)), "ge\u00e4ndert");

    PrintWith(s, "x");
    EXPECT_EQ(e2e::Escaped(dir.Read("LPT1.out")), e2e::Escaped(printout + printout));
}

// A rubric 36 wide makes the heading exactly 80 characters: the printer ends that line itself, and the
// program's own CR LF then makes an empty line. A text line of 76 blanks is left out.
TEST(Printout, EightyCharacterHeadingIsFollowedByAnEmptyLine) {
    ProgramDir dir;
    dir.Write("Sulvara.use", "Rubrik: <" + std::string(36, 'L') + ">\r\nName: <" + std::string(20, 'x') +
                                 ">\r\n<" + std::string(76, 'x') + ">\r\nOrt: <" + std::string(20, 'x') + ">\r\n");
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    s.Text(U"verkaufe gebrauchte rechner mit zube");
    s.Key(VTERM_KEY_ENTER);
    s.Text(U"Erika Muster");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(U"Hamburg").Settle());
    PrintWith(s, "j");

    const std::string heading = kHeading + "VERKAUFE GEBRAUCHTE RECHNER MIT ZUBE";
    ASSERT_EQ(heading.size(), 80u);
    EXPECT_EQ(e2e::Escaped(dir.Read("LPT1.out")),
              e2e::Escaped(" \r\n" + heading + "\r\n\r\n \r\n" + kSeparator + "\r\n " + Pad("Erika Muster", 20) +
                           "\r\n " + Pad("Hamburg", 20) + "\r\n \r\n" + kSignature + "\r\n" + kClosing + "\r\n"));
}

// A printer that fails: the dialog says so with error number 57; after a key the ad and its unsaved
// changes are still there, and F10 then stores them.
struct FailingTarget {
    const char* name;
    const char* target;  // "@" stands for the program directory
};
void PrintTo(const FailingTarget& c, std::ostream* os) { *os << c.target; }

class PrinterFails : public testing::TestWithParam<FailingTarget> {};

TEST_P(PrinterFails, TheDialogShowsErrorFiftySevenAndTheAdStays) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(1));
    std::string target = GetParam().target;
    if (std::size_t at = target.find('@'); at != std::string::npos) target.replace(at, 1, dir.Path());
    Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=" + target}));
    ASSERT_TRUE(s.Settle());
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(U"nicht gedruckt").Settle());
    const ScreenCopy before = CopyScreen(s);

    PrintWith(s, "j");
    std::string dialog;
    for (int row = 11; row <= 17; ++row) dialog += s.Text(row, 11, 58) + "|";
    EXPECT_NE(dialog.find("57"), std::string::npos) << s.Dump();
    EXPECT_NE(dialog.find("Drucken fehlgeschlagen"), std::string::npos) << s.Dump();
    EXPECT_EQ(s.CellAt(10, 10).ch, U'\u2552');
    EXPECT_EQ(s.CellAt(14, 40).Attr(), 79);

    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")),
              e2e::Escaped(Record("ANZEIGE 1", "Name 1", {"nicht gedruckt"}, "10001")));
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

INSTANTIATE_TEST_SUITE_P(Targets, PrinterFails,
                         testing::Values(FailingTarget{"PathInAMissingFolder", "@/fehlt/drucker.prn"},
                                         FailingTarget{"CommandExitsOne", "|exit 1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A printer command still running when the program is killed goes with it, instead of living on without
// its time limit.
TEST(PrintCommand, EndsWithTheProgramWhenThatIsKilled) {
    ProgramDir dir;
    const std::string pidFile = dir.File("command.pid");
    Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=|echo $$ > '" + pidFile + "'; exec sleep 1000"}));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    s.Send("j");
    ASSERT_TRUE(s.WaitUntil([&] { return ScreenText(s).find("Bin besch") != std::string::npos; }, "busy"));
    pid_t command = 0;
    ASSERT_TRUE(s.WaitUntil([&] { return (std::ifstream(pidFile) >> command) && command > 0; }, "pid"));
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, command, 0));
    ASSERT_GE(pidfd, 0);

    s.Signal(SIGTERM);
    ASSERT_TRUE(s.WaitExit());
    pollfd ended{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&ended, 1, 10'000), 1) << "the printer command outlived the program";
    close(pidfd);
}

// Without SULVARA_LPT1 the printout goes to the print queue through the first `lp` on PATH, as UTF-8
// text with LF line ends; lp sees LPDEST, with which a reader chooses another printer of the queue.
TEST(PrintQueue, TheDefaultLpReceivesUtf8Text) {
    ProgramDir dir;
    ProgramDir queue("");
    queue.Write("lp", "#!/bin/sh\nprintf %s \"$LPDEST\" > '" + queue.File("destination") + "'\ncat > '" +
                          queue.File("received") + "'\n");
    ASSERT_EQ(chmod(queue.File("lp").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    Session s(e2e::ProgramOptions(
        dir, {}, {"SULVARA_LPT1", "LPDEST=Buero", "PATH=" + queue.Path() + ":" + (path ? path : "/usr/bin:/bin")}));
    ASSERT_TRUE(s.Settle());
    s.Text(U"m\u00f6bel");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(U"T\u00fcr \u2550 Tor").Settle());
    PrintWith(s, "j");
    EXPECT_EQ(s.Text(14, 37, 7), "FERTIG!") << s.Dump();

    const std::string expected = " \n --- Anzeige f\u00fcr das QX-Sulvara --- Rubrik: M\u00d6BEL" + std::string(20, ' ') +
                                 "\n \n T\u00fcr \u2550 Tor" + std::string(67, ' ') + "\n" + kSeparator + "\n " +
                                 std::string(60, ' ') + "\n " + std::string(46, ' ') + "\n \n" + kSignature +
                                 "\n " + [] {
                                     std::string line;
                                     for (int i = 0; i < 76; ++i) line += "\u2550";
                                     return line;
                                 }() + "\n";
    EXPECT_EQ(e2e::Escaped(queue.Read("received")), e2e::Escaped(expected));
    EXPECT_EQ(queue.Read("destination"), "Buero");
    EXPECT_EQ(dir.Read("LPT1.out"), "");
}

}  // namespace
