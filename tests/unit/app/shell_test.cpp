// The shell's arithmetic, status line and command dispatch, headless.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/app.h"
#include "seam.h"
#include "test_files.h"
#include "ui/ui.h"

namespace {

struct RoundCase {
    std::int64_t a, b, expected;
};

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    const RoundCase cases[] = {{5, 2, 2},  {7, 2, 4},  {1, 2, 0},   {3, 2, 2},  {10, 4, 2}, {11, 4, 3},
                               {9, 4, 2},  {0, 7, 0},  {100, 8, 12}, {25, 10, 2}, {35, 10, 4},
                               {36, 10, 4}, {34, 10, 3}, {INT64_C(100) * 2147483646, 2147483647, 100}};
    for (const RoundCase& c : cases) EXPECT_EQ(app::RoundHalfEven(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(SliderPercent, FollowsTheCurrentAd) {
    EXPECT_EQ(app::SliderPercent(1, 0), 0) << "empty file: the slider at the top";
    EXPECT_EQ(app::SliderPercent(5, 4), 100) << "the empty slot after 4 ads";
    EXPECT_EQ(app::SliderPercent(3, 4), 50);
    EXPECT_EQ(app::SliderPercent(2, 8), 12) << "12.5 rounds to 12";
    EXPECT_EQ(app::SliderPercent(5, 5), 80);
    EXPECT_EQ(app::SliderPercent(2147483647, 2147483646), 100) << "no overflow with 32-bit numbers";
}

TEST(TrackJump, ChoosesTheAdByTheTrackPosition) {
    EXPECT_EQ(app::TrackJumpTarget(50, 10), 6);
    EXPECT_EQ(app::TrackJumpTarget(100, 10), 11) << "the empty slot";
    EXPECT_EQ(app::TrackJumpTarget(0, 10), 1);
    EXPECT_EQ(app::TrackJumpTarget(50, 3), 2) << "2.5 rounds to 2";
    EXPECT_EQ(app::TrackJumpTarget(50, 5), 4) << "3.5 rounds to 4";
    for (int p : {0, 33, 50, 100}) EXPECT_EQ(app::TrackJumpTarget(p, 0), 1) << "empty file, p = " << p;
    EXPECT_EQ(app::TrackJumpTarget(100, 2147483646), 2147483647);
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override { ui::InitHeadless(); }
    // A form of one field and an Ad file of `ads` in `dir`, loaded as the program's start loads them.
    bool LoadProgramFiles(const testfiles::TempDir& dir, const std::string& ads) {
        testfiles::WriteBytes(dir / "Sulvara.use", "Rubrik: <xxxxxxxxxx>\r\n");
        testfiles::WriteBytes(dir / "ANZEIGEN.DAT", ads);
        return store::LoadFormTemplate(dir / "Sulvara.use", dir / "anzeigen.dat", shell.form, shell.adFile,
                                       shell.values)
            .ok();
    }
    app::Shell shell;
};

TEST_F(ShellTest, StatusLineLeavesNothingOfALongerNumberBehind) {
    shell.adNumberText = " 100";
    app::WriteStatusLine(shell);
    EXPECT_EQ(ui::test::RowText(25).substr(71), "Nr. 100 " + std::string(1, ' '));
    shell.adNumberText = " 5";
    app::WriteStatusLine(shell);
    std::string row = ui::test::RowText(25);
    EXPECT_EQ(row, "    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr. 5" + std::string(4, ' '));
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(ui::ReadCell(25, col).attr, 207) << col;
}

TEST_F(ShellTest, StatusLineEndsAtTheColumnsOfItsNumber) {
    const std::pair<const char*, int> cases[] = {{" 9", 77}, {" 10", 78}, {" 999", 79}};
    for (auto [text, lastColumn] : cases) {
        shell.adNumberText = text;
        app::WriteStatusLine(shell);
        EXPECT_NE(ui::ReadCell(25, lastColumn - 1).ch, ' ') << text;
        EXPECT_EQ(ui::ReadCell(25, lastColumn).ch, ' ') << text;
    }
    EXPECT_EQ(ui::test::RowText(24), std::string(80, ' '));
}

// Five digits end in column 80, as they always did; a longer number takes blanks away in front of
// "Kleinanzeige Nr." and shows whole, up to the largest ad number.
TEST_F(ShellTest, StatusLineShowsEveryAdNumberWhole) {
    const std::pair<const char*, int> cases[] = {{" 12345", 35}, {" 100000", 34}, {" 2147483647", 30}};
    for (auto [text, blanks] : cases) {
        shell.adNumberText = text;
        app::WriteStatusLine(shell);
        EXPECT_EQ(ui::test::RowText(25),
                  "    Datei: ANZEIGEN.DAT" + std::string(static_cast<std::size_t>(blanks), ' ') + "Kleinanzeige Nr." + text);
    }
    shell.adNumberText = " 7";
    app::WriteStatusLine(shell);
    EXPECT_EQ(ui::test::RowText(25).substr(58), "Kleinanzeige Nr. 7    ") << "back in its place";
}

TEST_F(ShellTest, PageKeysMoveBetweenAdsAndStartInTheFirstField) {
    shell.currentAd = 5;
    shell.currentField = 3;
    app::DispatchCommand(shell, ui::keys::PgUp);
    EXPECT_EQ(shell.currentAd, 4);
    EXPECT_EQ(shell.currentField, 1);
    shell.currentField = 3;
    app::DispatchCommand(shell, ui::keys::PgDn);
    EXPECT_EQ(shell.currentAd, 5);
    EXPECT_EQ(shell.currentField, 1);
}

TEST_F(ShellTest, UpAndDownMoveFieldsFromTheKeyboardAndAdsFromTheBarsArrows) {
    shell.currentAd = 5;
    shell.currentField = 3;
    app::DispatchCommand(shell, ui::keys::Up);
    EXPECT_EQ(shell.currentField, 2);
    app::DispatchCommand(shell, ui::keys::Down);
    app::DispatchCommand(shell, ui::keys::Down);
    EXPECT_EQ(shell.currentField, 4);
    EXPECT_EQ(shell.currentAd, 5);

    ui::AddClickZone(3, 79, 1, 1, ui::keys::Up);
    ui::test::PressLeft(3, 79);
    ASSERT_TRUE(ui::PollInput());
    ui::ReadKey();
    app::DispatchCommand(shell, ui::keys::Up);
    EXPECT_EQ(shell.currentAd, 4) << "the left button is down: an arrow of the bar";
    EXPECT_EQ(shell.currentField, 4) << "the field is kept";
    app::DispatchCommand(shell, ui::keys::Down);
    EXPECT_EQ(shell.currentAd, 5);
}

TEST_F(ShellTest, TheTrackJumpUsesThePassesAdCount) {
    shell.adCount = 10;
    shell.currentAd = 2;
    int bar = ui::ScrollBar(3, 79, 21);
    ui::SetScrollPosition(bar, 0);
    ui::test::PressLeft(13, 79);
    ui::test::ReleaseLeft(13, 79);
    ASSERT_TRUE(ui::PollInput());
    ASSERT_EQ(ui::ReadKey(), ui::keys::Track);
    app::DispatchCommand(shell, ui::keys::Track);
    EXPECT_EQ(shell.currentAd, 6);
}

// Keys go by their pairs: ';' has F1's scan code, H Up's, P Down's, I PgUp's.
TEST_F(ShellTest, OtherKeysDoNothing) {
    shell.currentAd = 3;
    shell.currentField = 2;
    const ui::KeyPair others[] = {ui::keys::Enter,       ui::keys::Tab,         ui::keys::F3,
                                  ui::keys::Click,       ui::KeyPair{';', 39},  ui::KeyPair{'H', 35},
                                  ui::KeyPair{'P', 25},  ui::KeyPair{'I', 23},  ui::KeyPair{0xC8, 0},
                                  ui::keys::Keypad8,     ui::keys::CtrlUp};
    for (ui::KeyPair key : others) app::DispatchCommand(shell, key);
    EXPECT_EQ(shell.currentAd, 3);
    EXPECT_EQ(shell.currentField, 2);
}

TEST_F(ShellTest, AStoreFailureIsShownAndTheScreenRestored) {
    ui::FillBlock(1, 1, 25, 80, 'x', 0x1F);
    ui::test::PushKey(ui::keys::Enter);  // typed ahead: discarded, so that it cannot hide the message
    static bool messageShown = false;
    ui::SetIdleHook(+[] {
        messageShown = ui::test::RowText(11).find("NICHT gesichert") != std::string::npos;
        ui::test::PushKey(ui::keys::Enter);  // the key the user presses after reading it
    });
    EXPECT_NO_THROW(app::ShowStoreFailure({store::Stored::No, {ENOSPC, sys::Doing::StoreAd}}));
    EXPECT_TRUE(messageShown);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(ui::test::RowText(row), std::string(80, 'x'));
    EXPECT_EQ(ui::ReadCell(20, 70).attr, 0x1F);
    EXPECT_EQ(ui::WindowCount(), 0);
}

// F10 whose record reaches the file but not, as far as the disk says, the disk: the ad is said to be written
// (the record is there, and its journal entry is kept); one whose journal entry could not be synced is NOT
// stored (nothing was written).
TEST_F(ShellTest, F10TellsARecordThatWasNotSyncedFromOneNotStored) {
    testfiles::TempDir dir{"sulvara-shell"};
    ASSERT_TRUE(LoadProgramFiles(dir, "erste     "));
    shell.adCount = 1;
    static std::string message;
    ui::SetIdleHook(+[] {
        message = ui::test::RowText(11);
        ui::test::PushKey(ui::keys::Enter);
    });
    struct Case {
        std::int32_t ad;
        const char* failingSync;  // the file whose sync fails
        std::string says;
        std::string file;
    };
    const Case cases[] = {
        {1, "ANZEIGEN.DAT", "Die Anzeige ist geschrieben, aber vielleicht noch nicht auf der Platte.", "neu       "},
        {2, "ANZEIGEN.JNL", "Die Anzeige wurde NICHT gesichert!", "neu       "},
    };
    for (const Case& c : cases) {
        faults::Armed failingSync({faults::Call::Fdatasync, faults::Mode::Fail, EIO, 0, -1, c.failingSync});
        message.clear();
        shell.currentAd = c.ad;
        shell.values = {"neu       "};
        app::DispatchCommand(shell, ui::keys::F10);
        EXPECT_NE(message.find(c.says), std::string::npos) << c.ad << ": " << message;
        EXPECT_EQ(testfiles::ReadBytes(dir / "ANZEIGEN.DAT"), c.file) << c.ad;
    }
    store::CloseAdFile(shell.adFile);
    EXPECT_EQ(ui::WindowCount(), 0);
}

// The program's sentence for a failed call: code page 437, the path's characters too, with its full stop.
TEST(Sentence, IsTheGermanSentenceInTheProgramsCodePage) {
    EXPECT_EQ(app::Sentence({EIO, sys::Doing::ReadForm, "/p/\xC3\x84rger.use"}),
              "Formulardatei /p/\x8Erger.use: Lesefehler (Ein-/Ausgabefehler).");
}

// The report's German line as one line: its rows (wrapped to the terminal's width) joined by blanks.
std::string Unwrapped(const std::string& report) {
    const std::size_t detail = report.find("\r\n", 2) + 2;
    std::string joined = report.substr(0, detail);
    for (std::size_t at = detail, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (at > detail) joined += ' ';
        joined += report.substr(at, end - at);
    }
    return joined + "\r\n";
}

// An Ad file that cannot be read ends the program with the error report: the DOS error number, the place
// of the read that failed, and the German line naming the file (and the ad).
TEST_F(ShellTest, AnAdFileThatCannotBeReadEndsTheProgramWithTheReport) {
    testfiles::TempDir dir{"sulvara-shell"};
    ASSERT_TRUE(LoadProgramFiles(dir, "erste     zweite    "));
    const std::string adPath = dir / "ANZEIGEN.DAT";
    // A descriptor open for writing only: its length is known, but reading it fails (EBADF, DOS 6).
    const int writeOnly = open(adPath.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    auto [status, out] = testfiles::RunChild(dir / "out", [&] {
        ui::InitHeadless();
        shell.adFile.fd = writeOnly;
        app::LoadAd(shell, 2);
        return 0;
    });
    close(writeOnly);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Unwrapped(out), "\r\nError 6 at pgm-ctr: 2003\r\nAnzeigendatei " + adPath +
                                  ": Lesefehler bei Anzeige Nr. 2 (ung\xC3\xBCltiger Dateizugriff).\r\n");

    auto [countStatus, countOut] = testfiles::RunChild(dir / "out", [&] {
        ui::InitHeadless();
        close(shell.adFile.fd);
        app::CountAds(shell);
        return 0;
    });
    EXPECT_EQ(countStatus, 1);
    EXPECT_EQ(Unwrapped(countOut), "\r\nError 6 at pgm-ctr: 2001\r\nAnzeigendatei " + adPath +
                                       ": L\xC3\xA4nge nicht lesbar (ung\xC3\xBCltiger Dateizugriff).\r\n");
    store::CloseAdFile(shell.adFile);
}

// A journal without a usable entry that cannot be set aside (a folder where nothing can be renamed) stops
// the start: the program names the failed rename, then why the journal had to go, and touches nothing.
TEST_F(ShellTest, AJournalThatCannotBeSetAsideIsRefusedNamingTheFailureAndTheReason) {
    testfiles::TempDir dir{"sulvara-shell"}, scratch{"sulvara-shell"};
    testfiles::WriteBytes(dir / "Sulvara.use", "Rubrik: <xxxxxxxxxx>\r\n");
    testfiles::WriteBytes(dir / "ANZEIGEN.DAT", "erste     ");
    testfiles::WriteBytes(dir / "ANZEIGEN.JNL", "fremd");
    for (const char* name : {"Sulvara.use", "ANZEIGEN.DAT", "ANZEIGEN.JNL"}) chmod((dir / name).c_str(), 0666);
    (void)chown((dir / "ANZEIGEN.JNL").c_str(), 65534, 65534);
    chmod(dir.path.c_str(), 0555);
    shell.programDirectory = dir.path;
    auto [status, out] = testfiles::RunChild(scratch / "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        ui::InitHeadless();
        app::BuildMainScreen(shell);
        return 0;
    });
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(status, 1);
    std::string said;
    for (std::size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
        if (!said.empty()) said += ' ';
        said += out.substr(at, end - at);
    }
    EXPECT_EQ(said, "Das Journal " + (dir / "ANZEIGEN.JNL") +
                        " l\xC3\xA4sst sich nicht umbenennen: Zugriff verweigert. Es hat keinen brauchbaren Eintrag "
                        "(es enth\xC3\xA4lt fremde Daten, keinen Eintrag von Sulvara). Sulvara startet so nicht und "
                        "l\xC3\xA4sst alles, wie es ist: bitte das Journal umbenennen oder entfernen.");
    EXPECT_EQ(testfiles::ReadBytes(dir / "ANZEIGEN.JNL"), "fremd");
}

}  // namespace
