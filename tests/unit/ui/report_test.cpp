// Standard output and the fatal error report.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"
#include "ui/ui.h"

namespace {

class TempDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    std::string Write(const std::string& name, const std::string& bytes) {
        testfiles::WriteBytes(dir + name, bytes);
        return dir + name;
    }

    testfiles::TempDir temp{"sulvara-dos"};
    std::string dir = temp.path;
};


// ---- Standard output and the error report

// Runs `body`, which ends the program, in a headless child; gives back the exit status and the output.
template <typename Body>
std::pair<int, std::string> RunChild(const std::string& outPath, Body body) {
    return testfiles::RunChild(outPath, [&] {
        ui::InitHeadless();
        body();
        return 99;
    });
}

using ReportTest = TempDir;

TEST_F(ReportTest, PrintTextWritesUtf8) {
    auto [status, out] = RunChild(dir + "out", [] {
        ui::PrintText("Gr\x94\xE1" "e\r\n");
        _exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Gr\xC3\xB6\xC3\x9F" "e\r\n");
}

TEST_F(ReportTest, FatalErrorReportsNumberPlaceAndDetail) {
    auto [status, out] = RunChild(dir + "out", [] { ui::FatalError(5, 2003, "Datei gesch\x81tzt"); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\r\nError 5 at pgm-ctr: 2003\r\nDatei gesch\xC3\xBCtzt\r\n");
}

TEST_F(ReportTest, FatalErrorWithoutDetail) {
    auto [status, out] = RunChild(dir + "out", [] { ui::FatalError(100, 2001, ""); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\r\nError 100 at pgm-ctr: 2001\r\n");
}

TEST_F(ReportTest, RefuseShowsOnlyTheMessage) {
    auto [status, out] = RunChild(dir + "out", [] { ui::Refuse("Formulardatei fehlt."); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\r\nFormulardatei fehlt.\r\n");
}

// Long messages are wrapped at word boundaries into rows of at most 80 columns: a row never ends inside a
// word, a long path is broken after a '/', and only a word longer than a row is cut.
TEST_F(ReportTest, LongMessagesWrapAtWordBoundaries) {
    const std::string folder(50, 'v');
    const std::string message = "Die Anzeigendatei /home/leser/sulvara/" + folder +
                                "/ANZEIGEN.DAT ist ein Verzeichnis, keine Datei. Bitte das Verzeichnis "
                                "umbenennen oder entfernen; Sulvara legt die Anzeigendatei dann neu an. " +
                                std::string(90, 'w') + " Ende.";
    auto [status, out] = RunChild(dir + "out", [&] { ui::Refuse(message); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\r\n"
                   "Die Anzeigendatei /home/leser/sulvara/\r\n" +
                       folder + "/ANZEIGEN.DAT ist ein\r\n"
                                "Verzeichnis, keine Datei. Bitte das Verzeichnis umbenennen oder entfernen;\r\n"
                                "Sulvara legt die Anzeigendatei dann neu an.\r\n" +
                       std::string(80, 'w') + "\r\n" + std::string(10, 'w') + " Ende.\r\n");
}

TEST_F(ReportTest, TheFatalReportsGermanLineWrapsToo) {
    auto [status, out] = RunChild(dir + "out", [] {
        ui::FatalError(101, 2004,
                       "Anzeigendatei /tmp/ANZEIGEN.DAT: Schreibfehler bei Anzeige Nr. 12 (Datentr\x84ger ist "
                       "voll). Bitte Platz schaffen.");
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "\r\nError 101 at pgm-ctr: 2004\r\n"
                   "Anzeigendatei /tmp/ANZEIGEN.DAT: Schreibfehler bei Anzeige Nr. 12 (Datentr\xC3\xA4ger\r\n"
                   "ist voll). Bitte Platz schaffen.\r\n");
}

}  // namespace
