// Start-up refusals and a store that fails: each says in German what is wrong, and nothing is lost.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The whole screen as one string of full rows, so that a message wrapped at column 80 reads as one.
std::string JoinedRows(const Session& s) {
    std::string text;
    for (int row = 1; row <= s.Rows(); ++row) text += s.RowText(row);
    return text;
}

// Any file whose name is the Ad file's, in any case.
bool AdFileExists(const ProgramDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "anzeigen.dat") return true;
    }
    return false;
}

struct RefusalCase {
    const char* name;
    std::function<void(const ProgramDir&)> prepare;
    std::vector<std::string> says;  // UTF-8 pieces of the message; "@" stands for the program directory
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class StartRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(StartRefused, WithAGermanMessageStatusOneAndNothingCreated) {
    const RefusalCase& c = GetParam();
    ProgramDir dir;
    c.prepare(dir);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
    const std::string screen = JoinedRows(s);
    for (std::string piece : c.says) {
        if (std::size_t at = piece.find('@'); at != std::string::npos) piece.replace(at, 1, dir.Path());
        EXPECT_NE(screen.find(piece), std::string::npos) << "missing \"" << piece << "\" in\n" << s.Dump();
    }
    EXPECT_EQ(screen.find("INSERATORENHAUS"), std::string::npos) << "no main screen left behind";
    ExpectTerminalRestored(s);
    EXPECT_FALSE(AdFileExists(dir));
}

// A byte of the executable changed: the title text, which the program shows only after its start-up.
void ChangeOneByte(const ProgramDir& dir) {
    std::string program = dir.Read("sulvara");
    std::size_t at = program.find("INSERATORENHAUS 1.0");
    ASSERT_NE(at, std::string::npos);
    program[at + 18] = '9';
    dir.Write("sulvara", program);  // a copy of its own: the build's file stays as it is
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, StartRefused,
    testing::Values(
        RefusalCase{"MissingForm", [](const ProgramDir& dir) { unlink(dir.File("Sulvara.use").c_str()); },
                    {"Formulardatei", "@/Sulvara.use", "nicht gefunden"}},
        RefusalCase{"GreaterBeforeLess",
                    [](const ProgramDir& dir) {
                        dir.Write("Sulvara.use", "Rubrik: <LLLLLLLLLL>\r\nPreis > 10 DM <xxxxxx>\r\n<xxxxxxxx>\r\n");
                    },
                    {"Formulardatei", "@/Sulvara.use", "Zeile 2"}},
        RefusalCase{"ChangedExecutable", ChangeOneByte, {"Programmdatei", "besch\u00e4digt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a terminal too small for the screen the refusal stands alone on the cleared terminal: the size notice
// that the first flush drew is gone.
TEST(StartRefusedOnASmallTerminal, ShowsOnlyTheMessage) {
    ProgramDir dir;
    unlink(dir.File("Sulvara.use").c_str());
    e2e::Options options = e2e::ProgramOptions(dir);
    options.rows = 20;
    options.cols = 70;
    Session s(options);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
    const std::string screen = JoinedRows(s);
    EXPECT_NE(screen.find("nicht gefunden"), std::string::npos) << s.Dump();
    EXPECT_EQ(screen.find("80"), std::string::npos) << "the size notice is gone\n" << s.Dump();
    EXPECT_NE(s.RowText(2).find("Formulardatei"), std::string::npos) << "the report starts at the top\n" << s.Dump();
    ExpectTerminalRestored(s);
}

// A second copy on the same program directory is refused while the first runs; the first goes on.
TEST(SecondCopy, IsRefusedAndTheFirstIsUnharmed) {
    ProgramDir dir;
    Session first(e2e::ProgramOptions(dir));
    ASSERT_TRUE(first.Settle());
    ASSERT_TRUE(first.Text(U"erste kopie").Settle());

    Session second(e2e::ProgramOptions(dir));
    ASSERT_TRUE(second.WaitExit());
    EXPECT_TRUE(ExitedWith(second, 1)) << "wait status " << second.ExitStatus();
    EXPECT_NE(JoinedRows(second).find("anderen Kopie"), std::string::npos) << second.Dump();
    ExpectTerminalRestored(second);
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");

    // The first copy still edits and stores.
    ASSERT_TRUE(first.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::TrimRight(first.Text(kRubricRow, kRubricCol, kRubricWidth)), "ERSTE KOPIE");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("ERSTE KOPIE")));
    first.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(first.WaitExit());
    EXPECT_TRUE(ExitedWith(first, 0));
}

// F10 on an Ad file that takes nothing: a German message, and after a key the ad as it was typed.
TEST(StoreFails, ShowsTheMessageAndKeepsTheTypedAd) {
    ProgramDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.File("ANZEIGEN.DAT").c_str()), 0);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    s.Text(U"suche fahrrad");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(U"Damenrad mit Korb, gern gebraucht").Settle());
    const ScreenCopy typed = CopyScreen(s);

    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    const std::string screen = ScreenText(s);
    EXPECT_NE(screen.find("NICHT gesichert"), std::string::npos) << s.Dump();
    EXPECT_NE(screen.find("voll"), std::string::npos) << s.Dump();

    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(ScreenDifferences(typed, s), "") << s.Dump();
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "SUCHE FAHRRAD");
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow, kTextCol, kTextWidth)), "Damenrad mit Korb, gern gebraucht");
    EXPECT_EQ(StatusAdNumber(s), 1);

    // The program goes on in the same field (End first, so that the old text is extended, not replaced).
    s.Key(VTERM_KEY_END);
    ASSERT_TRUE(s.Text(U", fast neu").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow, kTextCol, kTextWidth)), "Damenrad mit Korb, gern gebraucht, fast neu");
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

// Keys typed ahead of the message, a lone ESC among them, are discarded with the typeahead: the ESC
// neither closes the message unseen nor ends the program afterwards.
TEST(AppStoreFailure, KeysTypedAheadDoNotCloseTheMessage) {
    ProgramDir dir;
    e2e::Options options = e2e::ProgramOptions(dir, {"-c", "ulimit -f 0; exec \"$0\"", dir.Executable()});
    options.program = "/bin/sh";  // no file may grow: F10 fails
    Session s(options);
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"biete").Settle());
    ASSERT_TRUE(s.Send(s.KeyBytes(e2e::FunctionKey(10)) + "x\x1b").Settle());
    EXPECT_NE(ScreenText(s).find("NICHT gesichert"), std::string::npos) << s.Dump();
    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(ScreenText(s).find("NICHT gesichert"), std::string::npos) << s.Dump();
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "BIETE");
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

}  // namespace
