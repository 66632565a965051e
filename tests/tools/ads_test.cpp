// sulvara-ads as the magazine's editors run it: the real program on real files, its output, its messages
// and its exit status; CSV and JSON read back by Python's own readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/internal.h"
#include "test_files.h"
#include "ui/ui.h"
#include "sulvara_version.h"
#include "sys/sys.h"

namespace {

using testfiles::LinesOf;

using namespace std::string_literals;

const std::string kShippedForm = SULVARA_SOURCE_DIR "/data/Sulvara.use";
constexpr const char* kPython = "/usr/bin/python3";

using Outcome = testfiles::ProgramRun;

// A record of the small test form: the values cut or padded to the widths 10, 8, 20, 20 and 14.
std::string Record(const std::vector<std::string>& values) {
    static const std::size_t widths[] = {10, 8, 20, 20, 14};
    std::string record;
    for (std::size_t i = 0; i < 5; ++i) {
        std::string value = i < values.size() ? values[i] : "";
        value.resize(widths[i], ' ');
        record += value;
    }
    return record;
}

// A form of five fields: the rubric, a name, two text lines, and postcode and town (with a literal
// blank between them), 72 bytes a record.
const std::string kSmallForm =
    "Rubrik: <LLLLLLLLLL>\r\n"
    "Name: <xxxxxxxx>\r\n"
    "<xxxxxxxxxxxxxxxxxxxx>\r\n"
    "<xxxxxxxxxxxxxxxxxxxx>\r\n"
    "PLZ, Ort: <##### xxxxxxxx>\r\n";

struct AdsTest : ::testing::Test {
    testfiles::TempDir dir{"sulvara-ads"};

    // Runs the tool with `args` in `workDir` (the test folder when empty); `setup` runs in the child first.
    template <typename Setup>
    Outcome RunWith(const std::vector<std::string>& args, Setup setup, const std::string& workDir = "") {
        return testfiles::RunProgram(ADS_PATH, args, dir.path, setup, workDir.empty() ? dir.path : workDir);
    }
    Outcome Run(const std::vector<std::string>& args, const std::string& workDir = "") {
        return RunWith(args, [] { return true; }, workDir);
    }

    // A reader's folder: the form and the Ad file of these records (and bytes after them).
    std::string Reader(const std::string& name, const std::vector<std::string>& records, const std::string& tail = "",
                       const std::string& form = kSmallForm) {
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        testfiles::WriteBytes(folder + "/Sulvara.use", form);
        std::string bytes;
        for (const std::string& record : records) bytes += record;
        testfiles::WriteBytes(folder + "/ANZEIGEN.DAT", bytes + tail);
        return folder;
    }

    // Python's reading of the output: one line per field, "ROW<TAB>NAME<TAB>code points in hex".
    std::string ReadBackWithPython(const std::string& output, const std::string& format, const std::string& separator) {
        testfiles::WriteBytes(dir / "export.out", output);
        const std::string script = R"(
import csv, json, sys
path, fmt, sep = sys.argv[1:4]
def show(row, name, value):
    print(row, name, ' '.join('%x' % ord(c) for c in value), sep='\t')
if fmt == 'csv':
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = list(csv.reader(f, delimiter=sep, strict=True))
    header = rows[0]
    for row in rows[1:]:
        assert len(row) == len(header), row
        for name, value in zip(header, row):
            show(row[header.index('Nr')], name, value)
else:
    with open(path, encoding='utf-8') as f:
        for line in f:
            ad = json.loads(line)
            for name, value in ad.items():
                show(ad['Nr'], name, value if isinstance(value, str) else str(value))
)";
        testfiles::WriteBytes(dir / "read_back.py", script);
        pid_t pid = fork();
        const std::string outPath = dir / "python.out";
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout)) _exit(126);
            execl(kPython, kPython, (dir / "read_back.py").c_str(), (dir / "export.out").c_str(), format.c_str(),
                  separator.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 could not read the " << format;
        return testfiles::ReadBytes(outPath);
    }
};

// A line of ReadBackWithPython's output for a value of CP437 bytes, trailing blanks trimmed, each byte
// the character the program's table gives it.
std::string Expected(const std::string& row, const std::string& name, std::string value) {
    value.erase(value.find_last_not_of(' ') == std::string::npos ? 0 : value.find_last_not_of(' ') + 1);
    std::string line = row + "\t" + name + "\t";
    for (std::size_t i = 0; i < value.size(); ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s%x", i == 0 ? "" : " ",
                      static_cast<unsigned>(sys::Cp437ToUnicode(static_cast<std::uint8_t>(value[i]))));
        line += hex;
    }
    return line + "\n";
}

TEST_F(AdsTest, EveryCommandOnAReadersFile) {
    const std::string folder = Reader("leser", {Record({"BIETE", "M\x81ller", "Verkaufe \"Golf\", rot", "", "12345 Ulm"}),
                                                Record({}),
                                                Record({"SUCHE", "Eva", "", "  Suche Drucker", "54321 Hof"})});
    EXPECT_EQ(Run({"count", folder}).out, "3\n");

    const Outcome list = Run({"list", folder});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out, "1  BIETE       Verkaufe \"Golf\", rot\n"
                        "2\n"
                        "3  SUCHE       Suche Drucker\n");

    const Outcome show = Run({"show", "1", "3", folder});
    EXPECT_EQ(show.status, 0);
    EXPECT_EQ(show.out, "Anzeige 1\n"
                        "Rubrik:  BIETE\n"
                        "Name:  Müller\n"
                        " Verkaufe \"Golf\", rot\n"
                        "\n"
                        "PLZ, Ort:  12345 Ulm\n"
                        "\n"
                        "Anzeige 3\n"
                        "Rubrik:  SUCHE\n"
                        "Name:  Eva\n"
                        "\n"
                        "   Suche Drucker\n"
                        "PLZ, Ort:  54321 Hof\n");

    const Outcome csv = Run({"export", "--format", "csv", folder});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out, "Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n"
                       "1,BIETE,Müller,\"Verkaufe \"\"Golf\"\", rot\",,12345 Ulm\r\n"
                       "2,,,,,\r\n"
                       "3,SUCHE,Eva,,  Suche Drucker,54321 Hof\r\n");

    const Outcome json = Run({"export", "--format", "json", "--from", "2", "--skip-blank", folder});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\"Nr\":3,\"Rubrik\":\"SUCHE\",\"Name\":\"Eva\",\"Feld 3\":\"\",\"Feld 4\":\"  Suche Drucker\","
                        "\"PLZ, Ort\":\"54321 Hof\"}\n");

    const Outcome semicolons = Run({"export", "--format", "csv", "--separator", ";", "--bom", "--to", "1", folder});
    EXPECT_EQ(semicolons.out, "\xEF\xBB\xBFNr;Rubrik;Name;Feld 3;Feld 4;PLZ, Ort\r\n"
                              "1;BIETE;Müller;\"Verkaufe \"\"Golf\"\", rot\";;12345 Ulm\r\n");

    const Outcome check = Run({"check", folder});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.err, "");
}

TEST_F(AdsTest, TheTextExportIsThePrintedMailInForm) {
    std::string record(1043, ' ');
    record.replace(0, 5, "BIETE");
    record.replace(25, 4, "Hans");
    record.replace(85, 12, "Ein Text    ");  // the first text line; its trailing blanks stay
    record.replace(997, 9, "12345 Ulm");
    const std::string folder = Reader("leser", {record}, "", testfiles::ReadBytes(kShippedForm));
    const Outcome text = Run({"export", "--format", "text", folder});
    EXPECT_EQ(text.status, 0);
    const std::string rule(76, '=');
    std::string closing;
    for (int i = 0; i < 76; ++i) closing += "═";
    EXPECT_EQ(text.out, "Anzeige 1\n"
                        " \n"
                        " --- Anzeige für das QX-Sulvara --- Rubrik: BIETE" + std::string(20, ' ') + "\n"
                        " \n"
                        " Ein Text" + std::string(68, ' ') + "\n"
                        " " + rule + "\n"
                        " Hans" + std::string(56, ' ') + "\n"
                        " 12345 Ulm" + std::string(37, ' ') + "\n"
                        " \n"
                        " Datum / Unterschrift:  ___.___.___  /  ___________________\n"
                        " " + closing + "\n");
}

TEST_F(AdsTest, EveryByteValueSurvivesCsvAndJsonAsPythonReadsThem) {
    // Four lines of 64 positions: one record holds each of the 256 byte values once, in order, another in
    // the reverse order, so that every byte stands inside a field and at its end; a third ends its fields
    // with blanks and begins them with blanks.
    std::string form;
    for (int line = 0; line < 4; ++line) form.append("<").append(64, 'x').append(">\r\n");
    std::string ascending, descending;
    for (int byte = 0; byte < 256; ++byte) {
        ascending += static_cast<char>(byte);
        descending += static_cast<char>(255 - byte);
    }
    const std::string blanks = "  \"a,b;c\"  " + std::string(53, ' ') + std::string(64, ' ') + " x" +
                               std::string(62, ' ') + "\r\n" + std::string(62, ' ');
    const std::string folder = Reader("alle", {ascending, descending, blanks}, "", form);
    const std::vector<std::string> records = {ascending, descending, blanks};

    struct Case {
        std::vector<std::string> options;
        std::string format;
        std::string separator;
    };
    for (const Case& c : std::vector<Case>{{{"--format", "csv"}, "csv", ","},
                                           {{"--format", "csv", "--separator", ";", "--bom"}, "csv", ";"},
                                           {{"--format", "csv", "--separator", "\t"}, "csv", "\t"},
                                           {{"--format", "json"}, "json", ""}}) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(folder);
        const Outcome exported = Run(args);
        ASSERT_EQ(exported.status, 0) << exported.err;
        std::string expected;
        for (std::size_t r = 0; r < records.size(); ++r) {
            const std::string row = std::to_string(r + 1);
            expected += Expected(row, "Nr", c.format == "csv" ? row : row);
            for (int f = 0; f < 4; ++f) {
                expected += Expected(row, "Feld " + std::to_string(f + 1), records[r].substr(static_cast<std::size_t>(f) * 64, 64));
            }
        }
        EXPECT_EQ(ReadBackWithPython(exported.out, c.format, c.separator), expected) << c.format << " " << c.separator;
        if (c.format == "csv") {  // every row ends with CR LF, and there are no other line ends
            EXPECT_EQ(LinesOf(exported.out).size(), records.size() + 1);
            for (const std::string& line : LinesOf(exported.out)) EXPECT_EQ(line.back(), '\r');
        }
    }
}

TEST_F(AdsTest, CheckReportsWhatTheFieldEditorCouldNeverHaveStored) {
    // Masks: upper case; a number, a literal "-" and yes/no; free text.
    const std::string form = "Rubrik: <LLLL>\r\nNr: <##-##> Ja/Nein: <?>\r\n<xxxxxx>\r\n";
    auto record = [](const std::string& rubric, const std::string& number, const std::string& yes,
                     const std::string& text) { return rubric + number + yes + text; };
    const std::string folder = Reader(
        "pruef",
        {record("AUTO", "12-34", "J", "Text  "),      // 1: sound
         record("    ", "     ", " ", "      "),      // 2: all blank, literal position included
         record("Auto", "1a-34", "x", "ok    "),      // 3: lower case, a letter in a number, not J N Y
         record("AUTO", "12+34", "N", "  \x15\x14  "),  // 4: the literal differs; section sign and pilcrow are text
         record("\x84" "BCD", "-1-  ", "Y", "a\rb\x7F\x00 "s),  // 5: ä is lower case; control bytes
         record("\x8E" "BCD", "  -  ", " ", "\xE1     ")},  // 6: Ä and ß are sound
        std::string(7, '#'), form);  // a damaged last record: less than half a record
    const std::string file = folder + "/ANZEIGEN.DAT";
    const Outcome check = Run({"check", folder});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out,
              file + ":3:1: Stelle 2: Kleinbuchstabe „u“ in einem Abschnitt für Großbuchstaben (L) (und 2 weitere Stellen)\n" +
              file + ":3:2: Stelle 2: „a“ in einem Zahlenabschnitt (#), der nur Ziffern und das Minuszeichen nimmt\n" +
              file + ":3:3: Stelle 1: „x“ in einem Ja/Nein-Abschnitt (?), der nur J, N und Y nimmt\n" +
              file + ":4:2: Stelle 3: „+“ statt des festen Zeichens „-“ der Maske\n" +
              file + ":5:1: Stelle 1: Kleinbuchstabe „ä“ in einem Abschnitt für Großbuchstaben (L)\n" +
              file + ":5:4: Stelle 2: Steuerzeichen 0x0D (und 2 weitere Stellen)\n" +
              file + ":7: die letzten 7 Bytes der Datei sind kein ganzer Satz (16 Bytes): das Programm zählt sie "
                     "nicht mit und überschreibt sie mit der nächsten neuen Anzeige (Nr. 7)\n");

    // More than half a record: the program counts it as an ad of its own, shown empty.
    const std::string rounded = Reader("rund", {record("AUTO", "12-34", "J", "Text  ")}, std::string(10, 'x'), form);
    const Outcome roundedCheck = Run({"check", rounded});
    EXPECT_EQ(roundedCheck.status, 1);
    EXPECT_EQ(roundedCheck.out, rounded + "/ANZEIGEN.DAT:2: die letzten 10 Bytes der Datei sind kein ganzer Satz "
                                          "(16 Bytes): das Programm zählt sie als Anzeige 2 mit und zeigt diese leer; "
                                          "mit F10 dort gesichert, tritt ein ganzer Satz an ihre Stelle\n");
    EXPECT_EQ(Run({"count", rounded}).out, "2\n");
    EXPECT_EQ(Run({"export", "--format", "csv", rounded}).out,
              "Nr,Rubrik,Nr 2,Ja/Nein,Feld 4\r\n1,AUTO,12-34,J,Text\r\n2,,,,\r\n");
}

// A journal left by an F10 that was cut short, or anything else at the journal's name, is a finding that
// says what the program's next start does with it; check only looks at it and leaves it, and the Ad
// file, as they are.
TEST_F(AdsTest, CheckReportsWhatTheNextStartDoesWithTheJournal) {
    const std::vector<std::string> ads = {Record({"BIETE", "Anna"}), Record({"SUCHE", "Bernd"})};
    const std::string pending = Reader("offen", ads);
    store::FormTemplate form;
    ASSERT_TRUE(store::ReadFormTemplate(pending + "/Sulvara.use", form).ok());
    const std::string entry = store::detail::EncodeEntry({3, 2 * 72, store::detail::LayoutChecksum(form), "", Record({"NEU", "Carla"})});
    testfiles::WriteBytes(pending + "/ANZEIGEN.JNL", entry);
    const Outcome found = Run({"check", pending});
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(found.out, pending + "/ANZEIGEN.DAT:3: die Sicherung (F10) dieser Anzeige wurde abgebrochen; ihr Satz "
                                   "steht vollständig in " + pending + "/ANZEIGEN.JNL, und das Programm schreibt ihn "
                                   "beim nächsten Start in die Anzeigendatei\n");
    EXPECT_EQ(testfiles::ReadBytes(pending + "/ANZEIGEN.JNL"), entry);
    EXPECT_EQ(testfiles::ReadBytes(pending + "/ANZEIGEN.DAT"), ads[0] + ads[1]);

    const std::string torn = Reader("zerrissen", ads);
    testfiles::WriteBytes(torn + "/anzeigen.jnl", entry.substr(0, entry.size() - 5));
    const Outcome tornCheck = Run({"check", torn});
    EXPECT_EQ(tornCheck.status, 1);
    EXPECT_EQ(tornCheck.out, torn + "/anzeigen.jnl: eine abgebrochene Sicherung (F10), die die Anzeigendatei nie "
                                    "erreicht hat; das Programm verwirft sie beim nächsten Start\n");

    const std::string foreign = Reader("fremd", ads);
    testfiles::WriteBytes(foreign + "/ANZEIGEN.JNL", "Notizen\n");
    const Outcome foreignCheck = Run({"check", foreign});
    EXPECT_EQ(foreignCheck.status, 1);
    EXPECT_EQ(foreignCheck.out, foreign + "/ANZEIGEN.JNL: kein brauchbarer Eintrag (es enthält fremde Daten, keinen "
                                          "Eintrag von Sulvara); das Programm legt das Journal beim nächsten Start als " +
                                    foreign + "/ANZEIGEN.JNL.defekt-… beiseite und lässt die Anzeigendatei, wie sie ist\n");
    EXPECT_EQ(testfiles::ReadBytes(foreign + "/ANZEIGEN.JNL"), "Notizen\n");

    const std::string linked = Reader("verknuepft", ads);
    std::filesystem::create_symlink("ANZEIGEN.DAT", linked + "/ANZEIGEN.JNL");
    const Outcome linkCheck = Run({"check", linked});
    EXPECT_EQ(linkCheck.status, 1);
    EXPECT_EQ(linkCheck.out, linked + "/ANZEIGEN.JNL: das Journal ist eine symbolische Verknüpfung; das Programm "
                                      "startet so nicht, bis es umbenannt oder entfernt ist\n");
    EXPECT_TRUE(std::filesystem::is_symlink(linked + "/ANZEIGEN.JNL"));
    EXPECT_EQ(testfiles::ReadBytes(linked + "/ANZEIGEN.DAT"), ads[0] + ads[1]);

    // An empty journal is what a running program leaves between two F10: nothing to report.
    const std::string empty = Reader("leer", ads);
    testfiles::WriteBytes(empty + "/ANZEIGEN.JNL", "");
    const Outcome clean = Run({"check", empty});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "");
}

TEST_F(AdsTest, SeveralReadersFilesNameTheirFileEverywhere) {
    const std::string a = Reader("a", {Record({"BIETE", "Anna"})});
    const std::string b = Reader("b", {Record({"SUCHE", "Bernd"}), Record({"biete", "Bernd"})});
    const std::string fileA = a + "/ANZEIGEN.DAT", fileB = b + "/ANZEIGEN.DAT";

    EXPECT_EQ(Run({"count", a, b}).out, "1 " + fileA + "\n2 " + fileB + "\n3 insgesamt\n");
    EXPECT_EQ(Run({"export", "--format", "csv", a, b}).out,
              "Datei,Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n" + fileA + ",1,BIETE,Anna,,,\r\n" + fileB +
                  ",1,SUCHE,Bernd,,,\r\n" + fileB + ",2,biete,Bernd,,,\r\n");
    const std::string json = Run({"export", "--format", "json", "--to", "1", a, b}).out;
    EXPECT_EQ(LinesOf(json).size(), 2u);
    EXPECT_EQ(json.find("{\"Datei\":\"" + fileB + "\",\"Nr\":1,\"Rubrik\":\"SUCHE\""), json.find('\n') + 1) << json;
    const Outcome check = Run({"check", a, b});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out.rfind(fileB + ":2:1: ", 0), 0u) << check.out;
    const std::string list = Run({"list", a, b}).out;
    EXPECT_EQ(LinesOf(list).at(2), fileB + "  2  biete") << list;

    // A reader whose form has other fields cannot go into the same table.
    const std::string other = Reader("c", {Record({})}, "", "Rubrik: <LLLLLLLLLL>\r\n<xxxx>\r\n");
    const Outcome refused = Run({"export", "--format", "csv", a, other});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "sulvara-ads: " + other + "/ANZEIGEN.DAT: das Formular hat andere Felder als das von " + fileA +
                               " (2 statt 5 Felder); solche Dateien lassen sich nicht in eine Tabelle exportieren\n");
}

TEST_F(AdsTest, ThePlaceIsFoundAsTheProgramFindsItAndTheFormCanBeNamed) {
    const std::string folder = Reader("Leser", {Record({"BIETE"})});
    std::filesystem::rename(folder + "/ANZEIGEN.DAT", folder + "/anzeigen.Dat");
    std::filesystem::rename(folder + "/Sulvara.use", folder + "/SULVARA.USE");
    EXPECT_EQ(Run({"count"}, folder).out, "1\n");                      // the current folder
    EXPECT_EQ(Run({"count", "Leser"}).out, "1\n");                     // a folder
    EXPECT_EQ(Run({"count", "Leser/ANZEIGEN.DAT"}).out, "1\n");        // the file, in another case
    std::filesystem::rename(folder + "/SULVARA.USE", dir / "formular.use");
    EXPECT_EQ(Run({"list", "--form", dir / "formular.use", "Leser"}).out, "1  BIETE\n");
    EXPECT_EQ(Run({"list", "Leser", "--form", "formular.use"}).out, "1  BIETE\n");
}

TEST_F(AdsTest, ItReadsBesideTheProgramsLockAndOnAReadOnlyMedium) {
    const std::string folder = Reader("leser", {Record({"BIETE"}), Record({"SUCHE"})});
    const std::string file = folder + "/ANZEIGEN.DAT";
    // The program holds its file under a lock while it runs; the tool reads it all the same.
    const int held = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Run({"count", folder}).out, "2\n");
    close(held);

    chmod(file.c_str(), 0444);
    chmod(folder.c_str(), 0555);
    chmod(dir.path.c_str(), 0755);  // another user may pass through the test's folder
    // ...and run a copy of the tool from it: the build's own folder may be closed to others (a checkout
    // in a home folder of mode 700).
    const std::string tool = dir / "sulvara-ads";
    std::filesystem::copy_file(ADS_PATH, tool);
    const Outcome readOnly = testfiles::RunProgram(tool, {"export", "--format", "csv", folder}, dir.path, [] {
        return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
    });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(readOnly.status, 0) << readOnly.err;
    EXPECT_EQ(LinesOf(readOnly.out).size(), 3u);
    EXPECT_EQ(testfiles::ReadBytes(file), Record({"BIETE"}) + Record({"SUCHE"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST_F(AdsTest, WhatCannotRunSaysSoOnOneLineWithStatus2) {
    const std::string folder = Reader("leser", {Record({"BIETE"}), Record({"SUCHE"})});
    const std::string empty = dir / "leer";
    std::filesystem::create_directory(empty);
    const std::string broken = Reader("kaputt", {}, "", "Rubrik: >LLL<\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"count", dir / "fehlt.dat"}, "Die Anzeigendatei " + (dir / "fehlt.dat") + " gibt es nicht\n"},
             {{"count", empty}, "im Ordner " + empty + " gibt es keine Anzeigendatei (ANZEIGEN.DAT)"},
             {{"count", folder, "--form", dir / "fehlt.use"}, "Formulardatei " + (dir / "fehlt.use") + ": nicht gefunden."},
             {{"check", broken}, "Formulardatei " + broken + "/Sulvara.use, Zeile 1: \">\" in Spalte 9 steht vor dem \"<\"."},
             {{"export", "--format", "csv", "--from", "3", folder},
              folder + "/ANZEIGEN.DAT: Anzeige 3 gibt es nicht, die Datei hat 2 Anzeigen"},
             {{"list", "--from", "2", "--to", "1", folder}, "--from 2 liegt hinter --to 1"},
             {{"show", "1", "9", folder}, folder + "/ANZEIGEN.DAT: Anzeige 9 gibt es nicht, die Datei hat 2 Anzeigen"},
             {{"show", folder}, "welche Anzeige?"},
             // The command line, in German whatever CLI11 finds.
             {{"exportiere", folder}, "unbekannter Befehl „exportiere“: es gibt count, list, show, export, check und copy"},
             {{"count", "--gibtsnicht"}, "unbekannte Option „--gibtsnicht“"},
             {{}, "welcher Befehl? count, list, show, export, check oder copy"},
             {{"export", folder}, "--format: fehlt"},
             {{"export", "--format", "xml", folder}, "--format: xml ist keiner von csv, json, text"},
             {{"list", folder, "--from"}, "--from: der Wert fehlt"},
             {{"list", "--from", "0", folder}, "--from: 0 liegt nicht zwischen 1 und 2147483647"},
             {{"list", "--to", "99999999999", folder}, "--to: 99999999999 liegt nicht zwischen 1 und 2147483647"},
             {{"list", "--from", "zwei", folder}, "--from: „zwei“ ist keine Zahl"},
             {{"list", "--from", "1", "--from", "2", folder}, "--from: nur einmal erlaubt, nicht 2-mal"},
             {{"export", "--format", "csv", "--bom=vielleicht", folder}, "--bom: „vielleicht“ ist kein gültiger Wert"},
             {{"copy", folder}, "ZIEL: fehlt"},
             {{"copy", folder, dir / "kopie.dat", "mehr"}, "unerwartetes Argument „mehr“"},
             {{"export", "--format", "csv", "--separator", "\"", folder}, "--separator braucht ein einzelnes Zeichen"},
             {{"export", "--format", "json", "--bom", folder}, "--separator und --bom gelten nur für --format csv"},
         }) {
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 2) << c.message;
        EXPECT_EQ(outcome.out, "") << c.message;
        EXPECT_EQ(outcome.err.rfind("sulvara-ads: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(LinesOf(outcome.err).size(), 1u) << outcome.err;
        for (const char* english : {"required", "xpected", " not ", "onvert", "argument", "At Most", "range"}) {
            EXPECT_EQ(outcome.err.find(english), std::string::npos) << outcome.err;
        }
    }
}

TEST_F(AdsTest, OutputThatCannotBeWrittenIsAFailure) {
    const std::string folder = Reader("leser", {Record({"BIETE"})});
    const Outcome full = RunWith({"export", "--format", "json", folder},
                                 [] { return std::freopen("/dev/full", "w", stdout) != nullptr; });
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "sulvara-ads: die Ausgabe l\xC3\xA4sst sich nicht schreiben: Datentr\xC3\xA4ger ist voll\n");
}

TEST_F(AdsTest, HelpAndVersion) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Aufruf: sulvara-ads"), std::string::npos) << help.out;
    for (const char* command : {"count", "list", "show", "export", "check", "copy"}) {
        EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    }
    const Outcome exportHelp = Run({"export", "--help"});
    EXPECT_NE(exportHelp.out.find("--separator"), std::string::npos) << exportHelp.out;
    for (const char* english : {"Usage", "OPTIONS", "SUBCOMMAND", "Positionals", "REQUIRED", "TEXT", "INT"}) {
        EXPECT_EQ((help.out + exportHelp.out).find(english), std::string::npos) << english;
    }
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sulvara-ads " SULVARA_VERSION "\n");
}

// A reader's file big enough that its export does not fit into a pipe.
std::string ManyRecords(int count) {
    std::string bytes;
    for (int n = 0; n < count; ++n) bytes += Record({"BIETE", "Name", "Text " + std::to_string(n)});
    return bytes;
}

TEST_F(AdsTest, ABrokenPipeEndsItQuietly) {
    const std::string folder = Reader("gross", {ManyRecords(100'000)});
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const std::string errPath = dir / ".stderr";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (!freopen(errPath.c_str(), "w", stderr)) _exit(126);
        signal(SIGPIPE, SIG_DFL);
        execl(ADS_PATH, ADS_PATH, "export", "--format", "json", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    char first[64];
    ASSERT_GT(read(pipeEnds[0], first, sizeof first), 0);  // like `head -c 64`: a little, then gone
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(testfiles::ReadBytes(errPath), "");
    EXPECT_EQ(std::string(first, 6), "{\"Nr\":");
}

TEST_F(AdsTest, AListOnATerminalIsCutToItsWidthAndInAPipeItIsNot) {
    const std::string folder = Reader("leser", {Record({"BIETE", "", "Ein ziemlich langer"})});
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = 20;
    size.ws_row = 10;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios modes{};
    tcgetattr(slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // lines end as the program writes them
    tcsetattr(slave, TCSANOW, &modes);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDOUT_FILENO);
        close(master);
        close(slave);
        execl(ADS_PATH, ADS_PATH, "list", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string screen;
    char buffer[256];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(screen, "1  BIETE       Ein z\n");
    EXPECT_EQ(Run({"list", folder}).out, "1  BIETE       Ein ziemlich langer\n");
}

// A lock of the open file description on `length` bytes at `start` of `path` (0: to the end and beyond),
// as the program's F10 or a reader holds one; released when the descriptor is closed.
int HoldRecordLock(const std::string& path, short type, off_t start, off_t length) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0) << std::strerror(errno);
    return fd;
}

// Starts the tool with its output into a pipe; the read end is returned.
pid_t StartTool(const std::vector<std::string>& args, int& output) {
    int pipeEnds[2];
    EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(ADS_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(ADS_PATH, argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    output = pipeEnds[0];
    return pid;
}

bool Exited(pid_t pid, int& status) { return waitpid(pid, &status, WNOHANG) == pid; }

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST_F(AdsTest, AReadWaitsForTheBytesThatAnF10IsWriting) {
    const std::string folder = Reader("leser", {Record({"BIETE"}), Record({"SUCHE"}), Record({"TAUSCHE"})});
    // F10 storing ad 2 holds exactly its bytes.
    const int f10 = HoldRecordLock(folder + "/ANZEIGEN.DAT", F_WRLCK, 72, 72);
    int output = -1;
    const pid_t tool = StartTool({"export", "--format", "csv", folder}, output);
    usleep(300'000);
    int status = 0;
    EXPECT_FALSE(Exited(tool, status)) << "the export must wait for the F10";
    close(f10);
    const std::string csv = ReadAll(output);
    close(output);
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(LinesOf(csv).size(), 4u) << csv;
}

// The program's whole-file lock, as NFS and SMB show it to every other descriptor: a write lock from the
// start to the end and beyond, held as long as the program runs. A reader that waited for it would wait
// until the program ends; it reads on without record locks, as on a file system that has none.
TEST_F(AdsTest, AWholeFileWriteLockIsNoF10AndIsNotWaitedFor) {
    const std::string folder = Reader("leser", {Record({"BIETE"}), Record({"SUCHE"})});
    const int program = HoldRecordLock(folder + "/ANZEIGEN.DAT", F_WRLCK, 0, 0);
    const auto started = std::chrono::steady_clock::now();
    const Outcome csv = Run({"export", "--format", "csv", folder});
    const Outcome copy = Run({"copy", folder, dir / "kopie.dat"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "a reader waits 10 s for F10";
    close(program);
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(LinesOf(csv.out).size(), 3u);
    EXPECT_EQ(copy.status, 0) << copy.err;
    EXPECT_EQ(testfiles::ReadBytes(dir / "kopie.dat"), Record({"BIETE"}) + Record({"SUCHE"}));
}

// The read lock covers reading, never writing the output: an export that waits for its reader (a full
// pipe) keeps no F10 waiting.
TEST_F(AdsTest, NoLockIsHeldWhileTheOutputIsWritten) {
    const std::string folder = Reader("gross", {ManyRecords(100'000)});
    int output = -1;
    const pid_t tool = StartTool({"export", "--format", "json", folder}, output);
    char first[64];
    ASSERT_GT(read(output, first, sizeof first), 0);  // it has begun, and the pipe is full again soon
    usleep(200'000);
    int status = 0;
    ASSERT_FALSE(Exited(tool, status)) << "the export waits for its pipe";
    // Blocked on its output, it holds no lock; should it still be reading a piece (a slow machine), a
    // moment later it is not.
    const int fd = open((folder + "/ANZEIGEN.DAT").c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    for (int look = 0; look < 20; ++look) {
        lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &lock), 0);
        if (lock.l_type == F_UNLCK) break;
        usleep(50'000);
    }
    EXPECT_EQ(lock.l_type, F_UNLCK) << "a lock from " << lock.l_start << ", " << lock.l_len << " bytes";
    close(fd);
    kill(tool, SIGKILL);
    close(output);
    waitpid(tool, &status, 0);
}

TEST_F(AdsTest, CopyWritesTheAdFileAsTheNextStartLeavesItAndNothingElse) {
    const std::vector<std::string> ads = {Record({"BIETE", "Anna"}), Record({"SUCHE", "Bernd"})};
    const std::string tail = "ein Rest";  // a damaged last record: copied as it is
    struct Case {
        const char* what;
        std::string journal;  // beside the Ad file
        std::string copy;     // what the copy holds
    };
    store::FormTemplate form;
    ASSERT_TRUE(store::ReadFormTemplate(Reader("formular", {}) + "/Sulvara.use", form).ok());
    const std::uint32_t layout = store::detail::LayoutChecksum(form);
    // Each entry with the bytes it overwrites: old ad 2, and the rest, where the new ad 3 begins.
    const std::string entry = store::detail::EncodeEntry({2, 2 * 72 + 8, layout, ads[1], Record({"NEU", "Carla"})});
    const std::string appended = store::detail::EncodeEntry({3, 2 * 72 + 8, layout, tail, Record({"NEU", "Dora"})});
    for (const Case& c : std::vector<Case>{
             {"no journal", "", ads[0] + ads[1] + tail},
             {"an F10 of ad 2 cut short", entry, ads[0] + Record({"NEU", "Carla"}) + tail},
             {"an F10 of a new ad over the rest cut short", appended, ads[0] + ads[1] + Record({"NEU", "Dora"})},
             {"a torn entry", entry.substr(0, entry.size() - 1), ads[0] + ads[1] + tail},
         }) {
        const std::string folder = Reader("leser", ads, tail);
        if (!c.journal.empty()) testfiles::WriteBytes(folder + "/ANZEIGEN.JNL", c.journal);
        const std::string target = dir / "sicherung";
        std::filesystem::create_directory(target);
        const Outcome copied = Run({"copy", folder, target + "/ANZEIGEN.DAT"});
        EXPECT_EQ(copied.status, 0) << c.what << ": " << copied.err;
        EXPECT_EQ(copied.out + copied.err, "") << c.what;
        EXPECT_EQ(testfiles::ReadBytes(target + "/ANZEIGEN.DAT"), c.copy) << c.what;
        // Only the copy: no journal, no temporary file; and the reader's folder as it was.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), std::filesystem::directory_iterator()), 1)
            << c.what;
        EXPECT_EQ(testfiles::ReadBytes(folder + "/ANZEIGEN.DAT"), ads[0] + ads[1] + tail) << c.what;
        if (!c.journal.empty()) {
            EXPECT_EQ(testfiles::ReadBytes(folder + "/ANZEIGEN.JNL"), c.journal) << c.what;
        }
        std::filesystem::remove_all(target);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(AdsTest, CopyOverwritesNothingAndNeverNamesTheAdFileOrItsJournal) {
    const std::string folder = Reader("leser", {Record({"BIETE"})});
    testfiles::WriteBytes(dir / "alt.dat", "meine alte Sicherung");
    std::filesystem::create_directory(dir / "ordner");
    std::filesystem::create_symlink(dir / "fehlt", dir / "link.dat");
    struct Case {
        std::string destination;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {dir / "alt.dat", "„" + (dir / "alt.dat") + "“ gibt es schon (eine Datei); copy überschreibt nichts"},
             {dir / "link.dat", "„" + (dir / "link.dat") + "“ gibt es schon (ein symbolischer Link)"},
             {"/dev/null", "„/dev/null“ gibt es schon (ein Gerät)"},
             {dir / "ordner", "ist ein Ordner; copy braucht den Namen einer neuen Datei, etwa " + (dir / "ordner/ANZEIGEN.DAT")},
             {folder + "/anzeigen.dat", "ist der Name der Anzeigendatei selbst"},
             {folder + "/../leser/Anzeigen.Dat", "ist der Name der Anzeigendatei selbst"},
             {folder + "/anzeigen.JNL", "ist der Name des Journals der Anzeigendatei"},
             {dir / "fehlt/kopie.dat", "den Ordner „" + (dir / "fehlt/") + "“ für die Kopie gibt es nicht"},
         }) {
        const Outcome refused = Run({"copy", folder, c.destination});
        EXPECT_EQ(refused.status, 2) << c.destination;
        EXPECT_EQ(refused.out, "") << c.destination;
        EXPECT_EQ(refused.err.rfind("sulvara-ads: ", 0), 0u) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(LinesOf(refused.err).size(), 1u) << refused.err;
    }
    EXPECT_EQ(testfiles::ReadBytes(dir / "alt.dat"), "meine alte Sicherung");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "fehlt"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

}  // namespace
