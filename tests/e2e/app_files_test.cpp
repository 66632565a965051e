// Where the program meets its files and the command line: what stands in the Ad file's place, a form
// saved with Unix line ends, the Ad file named as the printer, a printer command that is not there, and
// --help and --version.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

std::string ShippedForm() {
    std::ifstream in(std::string(SULVARA_SOURCE_DIR) + "/data/Sulvara.use", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void ExpectRefusedWith(Session& s, const std::string& message) {
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
    EXPECT_EQ(RowsAsOneLine(s), message) << s.Dump();
    // Every row ends with a whole word: none is longer than the terminal, and none was cut at its edge.
    for (int row = 1; row <= s.Rows(); ++row) EXPECT_EQ(s.CellAt(row, 80).ch, U' ') << s.Dump();
    EXPECT_TRUE(s.Cursor().visible);
    EXPECT_EQ(s.MouseMode(), 0);
}

// A directory or a FIFO where the Ad file belongs: refused at start, saying what is there, in a message
// wrapped at word boundaries; nothing is created beside it and the FIFO is not opened.
TEST(AdFilePlace, DirectoryOrFifoIsRefusedAtStart) {
    for (const char* what : {"ein Verzeichnis", "eine benannte Pipe (FIFO)"}) {
        ProgramDir dir;
        const std::string place = dir.File("ANZEIGEN.DAT");
        if (std::string(what) == "ein Verzeichnis") {
            ASSERT_EQ(mkdir(place.c_str(), 0755), 0);
        } else {
            ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
        }
        Session s(e2e::ProgramOptions(dir));
        ExpectRefusedWith(s, "Die Anzeigendatei " + place + " ist " + what +
                                 ", keine Datei. Bitte umbenennen oder entfernen; dann legt Sulvara dort eine "
                                 "neue Anzeigendatei an.");
        EXPECT_EQ(dir.Read("anzeigen.dat"), "") << what;
    }
}

// The shipped form saved with Unix line ends is one long line: refused, naming the file and the line,
// with the hint that it needs DOS line ends; no Ad file is made.
TEST(FormWithUnixLineEnds, IsRefusedWithTheHintOnDosLineEnds) {
    ProgramDir dir;
    std::string form = ShippedForm();
    ASSERT_NE(form.find("\r\n"), std::string::npos);
    for (std::size_t at = form.find("\r\n"); at != std::string::npos; at = form.find("\r\n", at)) form.erase(at, 1);
    dir.Write("Sulvara.use", form);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
    const std::string text = RowsAsOneLine(s);
    EXPECT_EQ(text.rfind("Formulardatei " + dir.File("Sulvara.use") + ", Zeile 1: das Eingabefeld ab Spalte ", 0),
              0u)
        << s.Dump();
    EXPECT_NE(text.find("au\u00dferhalb der 19 Zeilen zu 78 Spalten des Formulars. Die Zeile enth\u00e4lt LF ohne "
                        "CR: die Datei braucht DOS-Zeilenenden (CR LF)."),
              std::string::npos)
        << s.Dump();
    EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.DAT")));
}

// SULVARA_LPT1 naming the Ad file, by a relative path or through a hard link: the dialog says so as a
// printer failure, nothing is written, and the program goes on.
TEST(AdFileAsPrinter, IsRefusedAndTheAdFileStaysAsItWas) {
    for (const char* printer : {"ANZEIGEN.DAT", "@/zweiter-name.prn"}) {
        ProgramDir dir;
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        ASSERT_EQ(link(dir.File("ANZEIGEN.DAT").c_str(), dir.File("zweiter-name.prn").c_str()), 0);
        std::string target = printer;
        if (target[0] == '@') target.replace(0, 1, dir.Path());
        Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=" + target}));
        ASSERT_TRUE(s.Settle());
        const ScreenCopy before = CopyScreen(s);

        ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
        ASSERT_TRUE(s.Char('j').Settle());
        EXPECT_EQ(e2e::TrimRight(s.Text(12, 11, 58)), std::string(12, ' ') + "Drucken fehlgeschlagen (Fehler 57)")
            << s.Dump();
        EXPECT_NE(s.Text(13, 11, 58).find("Das Druckziel ist die Anzeigendatei selbst"), std::string::npos)
            << s.Dump();
        EXPECT_NE(s.Text(14, 11, 58).find(target), std::string::npos) << s.Dump();
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(2))) << printer;

        ASSERT_TRUE(s.Char(' ').Settle());
        EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(ExitedWith(s, 0));
        EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(NumberedAds(2))) << printer;
    }
}

// A printer command that is not there: the dialog names it in German, not in the shell's English.
TEST(PrinterCommandMissing, IsNamedInGerman) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=|iconv -f CP437 -t UTF-8 | drucke-nirgends -P laser"}));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    ASSERT_TRUE(s.Char('j').Settle());
    std::string dialog;
    for (int row = 11; row <= 17; ++row) dialog += e2e::TrimRight(s.Text(row, 11, 58)) + "|";
    EXPECT_NE(dialog.find("Befehl nicht gefunden|"), std::string::npos) << s.Dump();
    EXPECT_NE(dialog.find("Der Befehl \"drucke-nirgends\" wurde nicht gefunden.|"), std::string::npos) << s.Dump();
    EXPECT_EQ(dialog.find("not found"), std::string::npos) << s.Dump();
    s.Char(' ');
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
}

// --help and --version answer and end with status 0 before the terminal is touched: the pty receives
// the text and nothing else (no mode, colour or clearing), and its settings are as they were.
TEST(CommandLine, HelpAndVersionWriteOnlyTheirText) {
    ProgramDir dir;
    Session help(e2e::ProgramOptions(dir, {"--help"}));
    ASSERT_TRUE(help.WaitExit());
    EXPECT_TRUE(ExitedWith(help, 0)) << "wait status " << help.ExitStatus();
    const std::string& out = help.Output();
    EXPECT_EQ(out.rfind("Aufruf: sulvara [/svshell]\r\n", 0), 0u) << e2e::Escaped(out);
    for (const std::string& piece : {std::string("/svshell"), std::string("SULVARA_LPT1"), std::string("ESCDELAY"),
                                     "Programmverzeichnis " + dir.Path() + "/:", std::string("ANZEIGEN.DAT"),
                                     std::string("Sulvara.use"), std::string("f\u00fcr das Diskettenmagazin")}) {
        EXPECT_NE(out.find(piece), std::string::npos) << piece << " in\n" << out;
    }
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << e2e::Escaped(out);
    const termios now = help.SlaveTermios(), before = help.InitialTermios();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);

    std::vector<std::string> versions;
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"/svshell", "--version"}}) {
        Session s(e2e::ProgramOptions(dir, args));
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();
        versions.push_back(s.Output());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.DAT"))) << "the program did not start";

    // The version is the one of the title line.
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const std::string title = e2e::TrimRight(s.RowText(1));
    const std::string version = title.substr(title.rfind(' ') + 1);
    EXPECT_EQ(title, "          Novarelikta Sulvara            -          INSERATORENHAUS " + version);
    for (const std::string& answer : versions) {
        EXPECT_EQ(e2e::Escaped(answer),
                  e2e::Escaped("sulvara (Novarelikta Sulvara - Inseratorenhaus) " + version + "\r\n"));
    }
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
}

}  // namespace
