// The program with failing system calls, as a user meets them: the test-only program (the shipped code
// with the fault seam) in a pseudo-terminal. F10 and printing go on with a German message; every other
// failure ends the program with the error report, the terminal put back and the Ad file as it was; a
// call interrupted by a signal or cut short is made again and nobody notices. And the proof that the
// shipped program holds no seam.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_test.h"
#include "seam.h"
#include "small_form.h"
#include "store/internal.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The program directory of the test-only program, and its options with a fault.
e2e::Options WithFault(const ProgramDir& dir, const std::string& fault) {
    return e2e::ProgramOptions(dir, {}, {std::string(faults::kEnvironmentVariable) + "=" + fault});
}

// F10 on ad 2 of 2, its rubric changed: what the program says, and what the Ad file then holds.
struct StoreCase {
    const char* fault;
    std::vector<std::string> says;  // empty: no message, stored
    bool stored;
};

TEST(FaultsInF10, GoOnWithAMessageOrNoneAtAll) {
    const std::string changed = Record("GEAENDERT", "Name 2", {"Text von Anzeige 2"}, "10002");
    const StoreCase cases[] = {
        {"pwrite:half+EIO:0:1:ANZEIGEN.DAT", {"Die Anzeige wurde NICHT gesichert!", "Ein-/Ausgabefehler.", "Ihre Eingaben sind noch da."}, false},
        // No room for the journal: the ad goes straight into the file.
        {"pwrite:ENOSPC:0:1:ANZEIGEN.JNL", {}, true},
        {"fdatasync:EDQUOT:0:1:ANZEIGEN.JNL", {}, true},
        {"pwrite:EIO:0:1:ANZEIGEN.JNL", {"Die Anzeige wurde NICHT gesichert!", "Ein-/Ausgabefehler."}, false},
        {"fdatasync:EIO:0:1:ANZEIGEN.JNL", {"NICHT gesichert!", "Ein-/Ausgabefehler."}, false},
        {"pread:EIO:3:1:ANZEIGEN.DAT", {"NICHT gesichert!", "Ein-/Ausgabefehler."}, false},
        {"fdatasync:EIO:0:1:ANZEIGEN.DAT", {"Die Anzeige ist geschrieben, aber vielleicht noch nicht auf der Platte.", "Mit F10 noch einmal sichern."}, true},
        {"pwrite:EINTR:0:1:ANZEIGEN.DAT", {}, true},
        {"pwrite:short:0:1:ANZEIGEN.DAT", {}, true},
        {"fdatasync:EINTR:0:1:ANZEIGEN.JNL", {}, true},
    };
    for (const StoreCase& c : cases) {
        ProgramDir dir(FAULTS_DIST_DIR);
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        Session s(WithFault(dir, c.fault));
        ASSERT_TRUE(s.Settle()) << c.fault;
        ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
        ASSERT_TRUE(s.Text(U"geaendert").Settle());
        ASSERT_EQ(StatusAdNumber(s), 2);
        ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
        const std::string screen = ScreenText(s);
        for (const std::string& line : c.says) EXPECT_NE(screen.find(line), std::string::npos) << c.fault << "\n" << s.Dump();
        if (c.says.empty()) {
            EXPECT_EQ(screen.find("gesichert"), std::string::npos) << c.fault << "\n" << s.Dump();
        } else {
            ASSERT_TRUE(s.Char(' ').Settle());
        }
        // The ad as typed, on screen; the program goes on.
        EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "GEAENDERT") << c.fault;
        EXPECT_EQ(StatusAdNumber(s), 2) << c.fault;
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(c.stored ? NumberedAds(1) + changed : NumberedAds(2)))
            << c.fault;
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit()) << c.fault;
        EXPECT_TRUE(ExitedWith(s, 0)) << c.fault;
        EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.JNL"))) << c.fault;
    }
}

// A failure anywhere else ends the program with the report: a DOS error number and the place, then a
// German line naming the file; the terminal is put back and the Ad file is as it was.
struct ReportCase {
    const char* fault;
    bool pageDown;          // the failure comes with PgDn, after the main screen was up
    bool leftJournal;       // a journal left by an F10 cut short waits to be settled
    std::string head;
    std::string says;       // a piece of the German line
};

TEST(FaultsElsewhere, EndTheProgramWithTheReport) {
    const ReportCase cases[] = {
        {"read:EIO:0:1:Sulvara.use", false, false, "Error 100 at pgm-ctr: 2021", "Formulardatei @/Sulvara.use: Lesefehler (Ein-/Ausgabefehler)."},
        {"open:EIO:0:1:ANZEIGEN.DAT", false, false, "Error 100 at pgm-ctr: 2010",
         "Die Anzeigendatei @/ANZEIGEN.DAT l\u00e4sst sich nicht zum Schreiben \u00f6ffnen: Ein-/Ausgabefehler."},
        {"flock:ENOSPC:0:1:ANZEIGEN.DAT", false, false, "Error 101 at pgm-ctr: 2011", "l\u00e4sst sich nicht sperren: Datentr\u00e4ger ist voll."},
        {"pwrite:EIO:0:-1:ANZEIGEN.DAT", false, true, "Error 100 at pgm-ctr: 2012",
         "die abgebrochene Sicherung von Anzeige Nr. 2 l\u00e4sst sich nicht nachholen: Ein-/Ausgabefehler."},
        {"pread:EIO:0:1:ANZEIGEN.DAT", false, false, "Error 100 at pgm-ctr: 2003", "Lesefehler bei Anzeige Nr. 1 (Ein-/Ausgabefehler)."},
        {"pread:EIO:2:1:ANZEIGEN.DAT", true, false, "Error 100 at pgm-ctr: 2003", "Lesefehler bei Anzeige Nr. 2 (Ein-/Ausgabefehler)."},
        {"fstat:EIO:4:1:ANZEIGEN.DAT", true, false, "Error 100 at pgm-ctr: 2001", "L\u00e4nge nicht lesbar (Ein-/Ausgabefehler)."},
    };
    for (const ReportCase& c : cases) {
        ProgramDir dir(FAULTS_DIST_DIR);
        std::string file = NumberedAds(2);
        if (c.leftJournal) {
            const std::string record = Record("NEU");
            dir.Write("ANZEIGEN.JNL", smallform::EntryOver(2, static_cast<std::int64_t>(file.size()), file, record,
                                                           smallform::LayoutOf(dir.File("Sulvara.use"))));
        }
        dir.Write("ANZEIGEN.DAT", file);
        Session s(WithFault(dir, c.fault));
        if (c.pageDown) {
            ASSERT_TRUE(s.Settle()) << c.fault;
            s.Key(VTERM_KEY_PAGEDOWN);
        }
        ASSERT_TRUE(s.WaitExit()) << c.fault;
        EXPECT_TRUE(ExitedWith(s, 1)) << c.fault << ": wait status " << s.ExitStatus();
        std::string says = c.says;
        if (says.find('@') != std::string::npos) says.replace(says.find('@'), 1, dir.Path());
        const std::string rows = ScreenText(s);
        EXPECT_NE(rows.find(c.head), std::string::npos) << c.fault << "\n" << s.Dump();
        // The German line may be wrapped, at a blank or after a hyphen or slash: compared without blanks.
        const auto unwrapped = [](std::string text) {
            std::erase_if(text, [](char ch) { return ch == '|' || ch == ' '; });
            return text;
        };
        EXPECT_NE(unwrapped(rows).find(unwrapped(says)), std::string::npos) << c.fault << "\n" << s.Dump();
        ExpectTerminalRestored(s);
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(file)) << c.fault;
    }
}

// Printing: the dialog says what failed and the program goes on; an interrupted or short write prints.
TEST(FaultsInPrinting, ShowTheErrorNumberOrPrint) {
    struct Case {
        const char* fault;
        std::string says;  // empty: printed
    };
    const Case cases[] = {
        {"write:ENOSPC:0:1:LPT1.out", "Drucken fehlgeschlagen (Fehler 27)"},
        {"write:half+EIO:0:1:LPT1.out", "Drucken fehlgeschlagen (Fehler 57)"},
        {"open:EIO:0:1:LPT1.out", "Drucken fehlgeschlagen (Fehler 57)"},
        {"write:EINTR:0:1:LPT1.out", ""},
        {"write:short:0:-1:LPT1.out", ""},
    };
    std::string printout;
    for (const Case& c : cases) {
        ProgramDir dir(FAULTS_DIST_DIR);
        dir.Write("ANZEIGEN.DAT", NumberedAds(1));
        Session s(WithFault(dir, c.fault));
        ASSERT_TRUE(s.Settle());
        ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
        ASSERT_TRUE(s.Char('j').Settle());
        const std::string screen = ScreenText(s);
        if (c.says.empty()) {
            EXPECT_NE(screen.find("FERTIG!"), std::string::npos) << c.fault << "\n" << s.Dump();
            if (printout.empty()) printout = dir.Read("LPT1.out");
            EXPECT_EQ(dir.Read("LPT1.out"), printout) << c.fault;
            EXPECT_NE(printout.find("ANZEIGE 1"), std::string::npos);
            ASSERT_TRUE(s.Char(' ').Settle());
        } else {
            EXPECT_NE(screen.find(c.says), std::string::npos) << c.fault << "\n" << s.Dump();
            EXPECT_EQ(dir.Read("LPT1.out"), "") << c.fault << ": no part of a printout";
            ASSERT_TRUE(s.Char(' ').Settle());
        }
        EXPECT_EQ(StatusAdNumber(s), 1) << c.fault;
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit()) << c.fault;
        EXPECT_TRUE(ExitedWith(s, 0)) << c.fault;
    }
}

// The seam is in the test-only program and nowhere in the shipped one: not its wrappers (linked only into
// test binaries), not the name of its environment variable.
TEST(FaultSeam, IsNotInTheShippedProgram) {
    const std::string shipped = FileBytes(std::string(SULVARA_DIST_DIR) + "/sulvara");
    const std::string shippedSymbols = FileBytes(SHIPPED_UNSEALED);
    const std::string withSeam = FileBytes(std::string(FAULTS_DIST_DIR) + "/sulvara");
    const std::string withSeamSymbols = FileBytes(FAULTS_UNSEALED);
    ASSERT_GT(shipped.size(), 100'000u);
    ASSERT_GT(shippedSymbols.size(), shipped.size()) << "the unstripped program, with its symbol table";
    EXPECT_EQ(shipped.find(faults::kEnvironmentVariable), std::string::npos);
    EXPECT_EQ(shippedSymbols.find(faults::kEnvironmentVariable), std::string::npos);
    EXPECT_EQ(shippedSymbols.find("__wrap_"), std::string::npos);
    EXPECT_EQ(shippedSymbols.find("__real_"), std::string::npos);
    // The same looks find it in the test-only program.
    EXPECT_NE(withSeam.find(faults::kEnvironmentVariable), std::string::npos);
    EXPECT_NE(withSeamSymbols.find("__wrap_pwrite"), std::string::npos);

    // And the shipped program takes no fault from the environment.
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir, {}, {std::string(faults::kEnvironmentVariable) + "=pwrite:EIO:0:-1:ANZEIGEN"}));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"biete").Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(ScreenText(s).find("gesichert"), std::string::npos) << s.Dump();
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), Record("BIETE"));
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
}

}  // namespace
