// Nothing hides or replaces the program's own files: two Ad files (or two forms) whose names differ only
// in case stop the start, naming both, and a printer target that names one of the program's files in the
// program directory, in any case, existing or not, by any way to that folder, is refused in the print
// dialog; nothing is written or created, and the next start finds the ads as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::set<std::string> Entries(const ProgramDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    return names;
}

// Two Ad files, or two forms, whose names differ only in case (the exact name beside a variant too): the
// start is refused with status 1, the message names both (in sorted order), and nothing in the program
// directory changes: no journal, no new Ad file, both files as they were.
TEST(NamesDifferingOnlyInCase, RefuseTheStartNamingBothAndTouchNothing) {
    struct Case {
        const char* what;
        const char* first;   // in sorted order
        const char* second;  // the program's own spelling, or a variant
        std::string firstBytes, secondBytes;
    };
    const std::string form = ProgramDir().Read("Sulvara.use");
    for (const Case& c : {Case{"Die Anzeigendatei", "ANZEIGEN.DAT", "anzeigen.dat", NumberedAds(1), NumberedAds(2)},
                          Case{"Die Formulardatei", "SULVARA.USE", "Sulvara.use", form, form}}) {
        ProgramDir dir;
        dir.Write(c.first, c.firstBytes);
        dir.Write(c.second, c.secondBytes);
        const std::set<std::string> before = Entries(dir);
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.WaitExit()) << c.what;
        EXPECT_TRUE(ExitedWith(s, 1)) << c.what << ": wait status " << s.ExitStatus();
        EXPECT_EQ(RowsAsOneLine(s), std::string(c.what) + " ist nicht eindeutig: \u00bb" + dir.File(c.first) +
                                        "\u00ab und \u00bb" + dir.File(c.second) +
                                        "\u00ab unterscheiden sich nur in der Gro\u00df- und Kleinschreibung. "
                                        "Sulvara w\u00e4hlt nicht zwischen ihnen und \u00e4ndert keine. Bitte "
                                        "umbenennen oder entfernen, bis nur eine bleibt.")
            << s.Dump();
        ExpectTerminalRestored(s);
        EXPECT_EQ(Entries(dir), before) << c.what;
        EXPECT_EQ(e2e::Escaped(dir.Read(c.first)), e2e::Escaped(c.firstBytes)) << c.what;
        EXPECT_EQ(e2e::Escaped(dir.Read(c.second)), e2e::Escaped(c.secondBytes)) << c.what;
    }
}

// SULVARA_LPT1 naming one of the program's files: the Ad file in another case (relative to the program
// directory, where the test starts it), the form through a symbolic link to the folder, the journal
// (which is not there) through "..", the Configuration file that does not exist. The dialog says error 57
// and why; after a key the ad is as it was, nothing new is in the folder, and the next start shows the ads.
TEST(OwnFileAsPrinter, IsRefusedWithErrorFiftySevenAndNothingIsCreated) {
    struct Case {
        std::string target;  // "@" stands for the program directory, "%" for a link to it elsewhere
        std::string reason;
    };
    const Case cases[] = {
        {"anzeigen.dat", "Das Druckziel ist die Anzeigendatei selbst"},
        {"%/SULVARA.USE", "Das Druckziel ist die Formulardatei von Sulvara"},
        {"@/../$/anzeigen.jnl", "Das Druckziel ist das Journal der Anzeigendatei"},
        {"@/sulvara.qxi", "Das Druckziel ist die Konfigurationsdatei von Sulvara"},
    };
    for (const Case& c : cases) {
        ProgramDir dir;
        ProgramDir elsewhere("");
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        ASSERT_EQ(symlink(dir.Path().c_str(), elsewhere.File("sulvara").c_str()), 0);
        std::string target = c.target;
        if (target[0] == '@') target.replace(0, 1, dir.Path());
        if (target[0] == '%') target.replace(0, 1, elsewhere.File("sulvara"));
        if (std::size_t at = target.find('$'); at != std::string::npos) {
            target.replace(at, 1, std::filesystem::path(dir.Path()).filename().string());
        }
        const std::set<std::string> before = Entries(dir);
        Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=" + target}));
        ASSERT_TRUE(s.Settle());
        s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
        ASSERT_TRUE(s.Text(U"nicht gedruckt").Settle());
        const ScreenCopy typed = CopyScreen(s);

        ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
        ASSERT_TRUE(s.Char('j').Settle());
        EXPECT_EQ(e2e::TrimRight(s.Text(12, 11, 58)), std::string(12, ' ') + "Drucken fehlgeschlagen (Fehler 57)")
            << target << "\n" << s.Dump();
        EXPECT_NE(s.Text(13, 11, 58).find(c.reason), std::string::npos) << target << "\n" << s.Dump();
        ASSERT_TRUE(s.Char(' ').Settle());
        EXPECT_EQ(ScreenDifferences(typed, s), "") << target << "\n" << s.Dump();
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(ExitedWith(s, 0)) << target;
        EXPECT_EQ(Entries(dir), before) << target;
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(2))) << target;

        Session again(e2e::ProgramOptions(dir));
        ASSERT_TRUE(again.Settle());
        EXPECT_EQ(e2e::TrimRight(again.Text(kRubricRow, kRubricCol, kRubricWidth)), "ANZEIGE 1") << target;
        ASSERT_TRUE(again.Key(VTERM_KEY_PAGEDOWN).Settle());
        EXPECT_EQ(e2e::TrimRight(again.Text(kRubricRow, kRubricCol, kRubricWidth)), "ANZEIGE 2") << target;
        again.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(again.WaitExit());
    }
}

}  // namespace
