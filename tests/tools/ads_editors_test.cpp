// sulvara-ads for the editors' real work: many readers' folders at once (some of them bad), a spreadsheet
// that keeps every ad exactly, readers whose forms differ, an F10 cut short, and only the ads that are new.
// The real program on real files; the xlsx read back with openpyxl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ads_fixture.h"
#include "store/internal.h"

namespace {

using namespace adstest;

// The files in a folder, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator yields entries in no fixed order and does not descend into subfolders, so
    // the names are sorted to compare against a literal list; folders and FIFOs count as names
    // too.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the tool as another user when the test runs as root (which may read every folder), else as itself.
bool AsAnotherUser() { return geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0); }

// ---------------------------------------------------------------------------------------------------------
// Many places, the Unix way

TEST_F(AdsTest, ABadPlaceIsSaidOnStandardErrorAndTheOthersGoOn) {
    const std::string a = Reader("leser1", {Record({"BIETE", "Anna"})});
    const std::string b = Reader("leser2", {Record({"SUCHE", "Bernd"}), Record({"TAUSCHE", "Cem"})});
    const std::string fileA = a + "/ANZEIGEN.DAT", fileB = b + "/ANZEIGEN.DAT";
    // An empty folder holds no ad file, so each command below reports it as a bad place.
    const std::string empty = dir / "leer";
    std::filesystem::create_directory(empty);
    const std::string noForm = Reader("ohneformular", {Record({"BIETE"})});
    // Without its form file this place can still be counted, but it cannot be exported; that is
    // why it appears only in the export case.
    std::filesystem::remove(noForm + "/Sulvara.use");
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string said;  // the one line on standard error
    };
    // Each case mixes good places with one bad one. The good places' output still appears in the
    // order given, the bad one costs exactly one line on standard error, and the exit status is 2
    // all the same.
    for (const Case& c : std::vector<Case>{
             {{"count", a, empty, b}, "1 " + fileA + "\n2 " + fileB + "\n3 insgesamt\n",
              "im Ordner " + empty + " gibt es keine Anzeigendatei"},
             {{"export", "--format", "csv", a, noForm, b},
              "Datei,Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n" + fileA + ",1,BIETE,Anna,,,\r\n" + fileB +
                  ",1,SUCHE,Bernd,,,\r\n" + fileB + ",2,TAUSCHE,Cem,,,\r\n",
              "Formulardatei " + noForm + "/Sulvara.use: nicht gefunden"},
             {{"list", empty, a}, "1  BIETE\n", "im Ordner " + empty},
             {{"check", a, dir / "fehlt", b}, "", "Die Anzeigendatei " + (dir / "fehlt") + " gibt es nicht"},
             // An ad number or range that one place lacks leaves out that place (or ad), not the others.
             {{"export", "--format", "csv", "--from", "2", a, b},
              "Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n2,TAUSCHE,Cem,,,\r\n",
              fileA + ": Anzeige 2 gibt es nicht, die Datei hat eine Anzeige"},
             {{"show", "2", a, b}, fileB + ", Anzeige 2\nRubrik:  TAUSCHE\nName:  Cem\n\n\nPLZ, Ort:\n",
              fileA + ": Anzeige 2 gibt es nicht, die Datei hat eine Anzeige"},
         }) {
        const Outcome run = Run(c.args);
        // Status 2 even though the other places were read in full: one bad place is enough.
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(LinesOf(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // Only bad places: nothing on standard output, every one said.
    const Outcome none = Run({"export", "--format", "csv", empty, noForm});
    // Both places fail on their own, so there are two lines on standard error and still no header
    // on standard output.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(LinesOf(none.err).size(), 2u) << none.err;
}

TEST_F(AdsTest, AFormThatDoesNotFitTheFileIsAWarningAndChecksFirstFinding) {
    // Ten ads of the small form (72 bytes), read with a form of 70 bytes: the fields come out shifted.
    std::vector<std::string> ads(10, Record({"BIETE", "Anna", "Text"}));
    const std::string folder = Reader("leser", ads);
    // A form of two fields, 60 and 10 characters wide, gives 70 bytes a record against the file's
    // 72. For example, 10 ads × 72 = 720 bytes; 720 / 70 leaves 20 bytes over.
    const std::string otherForm = std::string(1, '<').append(60, 'x').append(">\r\n<xxxxxxxxxx>\r\n");
    testfiles::WriteBytes(dir / "anderes.use", otherForm);
    const std::string warning = "sulvara-ads: " + folder + "/ANZEIGEN.DAT: Warnung: die Datei ist 720 Bytes lang, kein "
                                "Vielfaches der 70 Bytes eines Satzes nach dem Formular; ist es nicht das Formular, mit "
                                "dem sie geschrieben wurde, stehen die Felder verschoben\n";
    // Every reading command prints the same one warning but still exits 0, so scripts go on.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"count", folder}, {"list", folder}, {"show", "1", folder}, {"export", "--format", "json", folder}}) {
        std::vector<std::string> withForm = args;
        withForm.insert(withForm.begin(), {"--form", dir / "anderes.use"});
        const Outcome run = Run(withForm);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.err, warning) << args[0];
    }
    // 720 bytes hold 10 whole records of 70 bytes; the 20 bytes over are not counted as an ad.
    EXPECT_EQ(Run({"--form", dir / "anderes.use", "count", folder}).out, "10\n");
    // check reports no warning on standard error; it reports the mismatch as a finding of its own
    // on standard output.
    const Outcome check = Run({"--form", dir / "anderes.use", "check", folder});
    EXPECT_EQ(check.err, "");
    // rfind(..., 0) == 0 tests for a prefix. Record 11 is the first one that starts after the ten
    // whole 70-byte records and does not fit.
    EXPECT_EQ(check.out.rfind(folder + "/ANZEIGEN.DAT:11: die Datei ist kein Vielfaches der Satzlänge des Formulars "
                                       "(passt es zu ihr?)", 0), 0u) << check.out;
    // With its own form, not a word.
    EXPECT_EQ(Run({"count", folder}).err, "");
}

TEST_F(AdsTest, AFolderTheUserMayNotReadIsAccessDenied) {
    const std::string folder = Reader("geheim", {Record({"BIETE"})});
    // The temporary folder is opened to others so that another user can reach the folder inside it
    // at all.
    chmod(dir.path.c_str(), 0755);
    // Mode 0 on the reader's folder itself, so listing it is refused to everyone but root.
    chmod(folder.c_str(), 0);
    const std::string tool = dir / "sulvara-ads";
    std::filesystem::copy_file(ADS_PATH, tool);
    // AsAnotherUser runs in the child just before exec. As root it switches to group and user
    // 65534, because root could read the mode-0 folder; if that switch fails, RunProgram's setup
    // rule gives exit status 125.
    const Outcome run = testfiles::RunProgram(tool, {"count", folder}, dir.path, AsAnotherUser);
    // Permissions are restored before the expectations so that the folder can be listed and
    // removed again afterwards.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "sulvara-ads: den Ordner „" + folder + "/“ darf sulvara-ads nicht lesen: Zugriff verweigert\n");
}

TEST_F(AdsTest, ShowTakesANumberForAPlaceWhereOneOfThatNameExistsAndEverythingAfterTheDoubleDash) {
    // The folder names 7 and -x are chosen to look like an ad number and an option.
    Reader("7", {Record({"SIEBEN"}), Record({"ZWEI"})});
    Reader("-x", {Record({"STRICH"})});
    Reader("leser", {Record({"LESER"}), Record({"LESER2"})});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rubrics;  // the second line of each ad shown
    };
    // "7" is a place only where a folder of that name exists. After "--" everything is a place,
    // even "-x". Before "--", every number is an ad number, so "1 2 -- 7" shows ads 1 and 2.
    for (const Case& c : std::vector<Case>{
             {{"show", "1", "7"}, {"Rubrik:  SIEBEN"}},              // the folder 7
             {{"show", "1", "2", "--", "7"}, {"Rubrik:  SIEBEN", "Rubrik:  ZWEI"}},
             {{"show", "1", "--", "-x"}, {"Rubrik:  STRICH"}},       // a place that looks like an option
             {{"show", "2", "leser"}, {"Rubrik:  LESER2"}},
         }) {
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> rubrics;
        // Only the rubric line of each shown ad is kept, which makes the order of the shown ads
        // visible.
        for (const std::string& line : LinesOf(run.out)) {
            if (line.rfind("Rubrik:", 0) == 0) rubrics.push_back(line);
        }
        EXPECT_EQ(rubrics, c.rubrics) << c.args[1] << " " << c.args[2];
    }
}

TEST_F(AdsTest, AnAdFileOnStandardInputWithItsForm) {
    const std::string folder = Reader("leser", {Record({"BIETE", "Anna"}), Record({"SUCHE", "Bernd"})});
    const std::string bytes = testfiles::ReadBytes(folder + "/ANZEIGEN.DAT");
    const std::string form = folder + "/Sulvara.use";
    // From a file (a redirection) and from a pipe.
    const Outcome redirected = RunWith({"count", "--form", form, "-"}, [&] {
        return std::freopen((folder + "/ANZEIGEN.DAT").c_str(), "r", stdin) != nullptr;
    });
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out, "2\n");
    // Here stdin is a pipe instead of a seekable file, and it is read after a folder. The setup
    // forks a writer that sends all of the bytes and exits.
    const Outcome piped = RunWith({"--form", form, "list", folder, "-"}, [&] {
        int ends[2];
        if (pipe(ends) != 0) return false;
        if (fork() == 0) {
            close(ends[0]);
            (void)!write(ends[1], bytes.data(), bytes.size());
            _exit(0);
        }
        // The setup closes its own write end, so the program sees end of file once the writer has
        // exited.
        close(ends[1]);
        // dup2 returns the new descriptor on success, so the comparison is its success check.
        return dup2(ends[0], STDIN_FILENO) == STDIN_FILENO;
    });
    EXPECT_EQ(piped.status, 0) << piped.err;
    // "(Standardeingabe)" is 17 characters long and is padded with blanks to the length of the
    // file path. For example, a path of 40 characters gets 23 blanks, so list keeps its columns
    // aligned for both sources.
    const std::string file = folder + "/ANZEIGEN.DAT", input = "(Standardeingabe)" + std::string(file.size() - 17, ' ');
    EXPECT_EQ(piped.out, file + "  1  BIETE\n" + file + "  2  SUCHE\n" + input + "  1  BIETE\n" + input + "  2  SUCHE\n");
}

TEST_F(AdsTest, NamesOutsideCodePage437AreWholeInEveryMessage) {
    // The folder name holds characters that CP437 lacks. The form's one line is one that the tool
    // rejects, so an error message must carry the path.
    const std::string folder = Reader("Łukasz €uro", {Record({"BIETE"})}, "", "Rubrik: >LLL<\r\n");
    const Outcome broken = Run({"count", folder});
    EXPECT_EQ(broken.status, 2);
    EXPECT_NE(broken.err.find("Formulardatei " + folder + "/Sulvara.use, Zeile 1"), std::string::npos) << broken.err;
    const Outcome missing = Run({"count", folder + "/fehlt.dat"});
    EXPECT_NE(missing.err.find(folder + "/fehlt.dat"), std::string::npos) << missing.err;
    std::filesystem::create_directory(folder + "/Ordner");
    // With a trailing slash, a folder inside the odd-named folder is given where a file belongs,
    // which gives a third kind of message with the name in it.
    const Outcome notAFile = Run({"count", "--form", kShippedForm, folder + "/Ordner/"});
    EXPECT_NE(notAFile.err.find("Łukasz €uro/Ordner"), std::string::npos) << notAFile.err;
}

TEST_F(AdsTest, TwoFilesThatDifferOnlyInCaseAreNeverASilentChoice) {
    const std::string ads = Reader("zwei", {Record({"BIETE"})});
    // On a case-sensitive file system both spellings exist side by side; the tool must refuse
    // them, not pick one.
    testfiles::WriteBytes(ads + "/anzeigen.dat", Record({"SUCHE"}));
    const std::string forms = Reader("formulare", {Record({"BIETE"})});
    // Reader writes Sulvara.use (see 463), so this adds a second form that differs only in case.
    testfiles::WriteBytes(forms + "/SULVARA.USE", kSmallForm);
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    for (const Case& c : std::vector<Case>{
             {{"count", ads}, "zwei Anzeigendateien: „" + ads + "/ANZEIGEN.DAT“ und „" + ads + "/anzeigen.dat“ unterscheiden "
                                                                                                "sich nur in Groß- und Kleinschreibung"},
             {{"list", ads + "/ANZEIGEN.DAT"}, "„" + ads + "/ANZEIGEN.DAT“ und „" + ads + "/anzeigen.dat“"},
             {{"export", "--format", "json", forms}, "zwei Formulare: „" + forms + "/SULVARA.USE“ und „" + forms + "/Sulvara.use“"},
         }) {
        const Outcome run = Run(c.args);
        // The refusal comes before any output: status 2 and nothing on standard output.
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // A folder of that name beside the file is no second file.
    const std::string one = Reader("eine", {Record({"BIETE"})});
    // Only a file counts as a second ad file; a folder with the lower-case name is ignored.
    std::filesystem::create_directory(one + "/anzeigen.dat");
    EXPECT_EQ(Run({"count", one}).out, "1\n");
}

TEST_F(AdsTest, ASlotOfNulBytesIsBlank) {
    // Five 72-byte slots: all NUL, all blanks, and blanks followed by NULs all count as blank.
    // Only slots 1 and 3 hold text.
    const std::string folder = Reader("leser", {Record({"BIETE", "Anna"}), std::string(72, '\0'), Record({"SUCHE"}),
                                                std::string(72, ' '), std::string(30, ' ') + std::string(42, '\0')});
    // Without --skip-blank, every slot is an ad, blank or not.
    EXPECT_EQ(Run({"count", folder}).out, "5\n");
    EXPECT_EQ(Run({"count", "--skip-blank", folder}).out, "2\n");
    EXPECT_EQ(Run({"list", "--skip-blank", folder}).out, "1  BIETE\n3  SUCHE\n");
    // Three lines: the header plus ads 1 and 3.
    EXPECT_EQ(LinesOf(Run({"export", "--format", "csv", "--skip-blank", folder}).out).size(), 3u);
    EXPECT_EQ(Run({"check", folder}).out, "");  // a field never entered, whatever its blanks are
}

// ---------------------------------------------------------------------------------------------------------
// The spreadsheet

// What openpyxl finds in an xlsx file: its sheets, the frozen cell, the header's cells (value, bold), each
// column's width, and every row's cells as value and type, one line each.
std::string SheetReport(AdsTest& test, const std::string& path) {
    // The script prints one line per fact, in a fixed order: sheet names, frozen cell, one line
    // per header cell, one per column width, then one per data row. Tests index these lines.
    const Outcome read = test.Python(R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print('sheets', book.sheetnames)
sheet = book.active
print('frozen', sheet.freeze_panes)
for cell in next(sheet.iter_rows()):
    print('header', repr(cell.value), cell.font.b)
for letter, dimension in sorted(sheet.column_dimensions.items()):
    print('width', letter, round(dimension.width))
for row in list(sheet.iter_rows())[1:]:
    print('row', [(c.value, c.data_type, bool(c.alignment.wrap_text)) for c in row])
)", {path});
    EXPECT_EQ(read.status, 0) << read.err;
    return read.out;
}

TEST_F(AdsTest, TheXlsxKeepsEveryFieldAsItWasTyped) {
    // What a German spreadsheet turns into numbers, dates and formulas when it opens a CSV.
    const std::string folder =
        Reader("leser", {Record({"BIETE", "M\x81ller", "01711234567", "20,50", "1E5"}),
                         Record({"=== ANGEB", "Stra\xE1" "e", "=SUMME(1;2)", "12.03.", "\x15 3 \x1B\x0D\x01\xB0"}),
                         Record({})});
    const std::string sheet = dir / "anzeigen.xlsx";
    const Outcome exported = Run({"export", "--format", "xlsx", "-o", sheet, folder});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // A successful xlsx export writes nothing to either stream.
    EXPECT_EQ(exported.out + exported.err, "");
    // Every value stays a string (type 's'), even those that look like numbers, dates or formulas.
    // Only Nr is numeric. The empty ad 3 gives empty cells (None) rather than blank strings.
    EXPECT_EQ(SheetReport(*this, sheet),
              "sheets ['Anzeigen']\n"
              "frozen A2\n"
              "header 'Nr' True\nheader 'Rubrik' True\nheader 'Name' True\nheader 'Feld 3' True\nheader 'Feld 4' True\n"
              "header 'PLZ, Ort' True\n"
              // As wide as the widest text (bold headers a little wider) and a little room.
              "width A 5\nwidth B 12\nwidth C 9\nwidth D 14\nwidth E 9\nwidth F 12\n"
              "row [(1, 'n', False), ('BIETE', 's', False), ('Müller', 's', False), ('01711234567', 's', False), "
              "('20,50', 's', False), ('1E5', 's', False)]\n"
              "row [(2, 'n', False), ('=== ANGEB', 's', False), ('Straße', 's', False), ('=SUMME(1;2)', 's', False), "
              "('12.03.', 's', False), ('§ 3 ←♪☺░', 's', False)]\n"
              "row [(3, 'n', False), (None, 'n', False), (None, 'n', False), (None, 'n', False), (None, 'n', False), "
              "(None, 'n', False)]\n");
    // The same columns and names as the CSV.
    const std::string csv = Run({"export", "--format", "csv", folder}).out;
    // The header up to the first CRLF must match the xlsx header cells above.
    EXPECT_EQ(csv.substr(0, csv.find('\r')), "Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"");
    // Besides the workbook and the reader's folder there is only script.py, which appears after
    // the Python check has run. The export leaves no temporary file behind.
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"anzeigen.xlsx", "leser", "script.py"}));
}

TEST_F(AdsTest, JoinPutsTheTextLinesIntoOneWrappedCell) {
    const std::string a = Reader("a", {Record({"BIETE", "Anna", "  Erste Zeile  ", "Zweite", "12345 Ulm"}),
                                       Record({"SUCHE", "Bernd", "", "Nur eine", "54321 Hof"})});
    const std::string b = Reader("b", {Record({"TAUSCHE", "Cem", "Dritte", "", "11111 Ort"})});
    const std::string sheet = dir / "text.xlsx";
    // --join 3-4 merges fields 3 and 4 into one "Text" column. With two places, a "Datei" column
    // comes first.
    ASSERT_EQ(Run({"export", "--format", "xlsx", "--join", "3-4", "-o", sheet, a, b}).status, 0);
    const std::vector<std::string> lines = LinesOf(SheetReport(*this, sheet));
    EXPECT_EQ(lines.at(2), "header 'Datei' True");
    EXPECT_EQ(lines.at(6), "header 'Text' True");
    // Blanks at both ends of each field are trimmed, and the fields are joined by a line break.
    // Only a cell that contains a break is set to wrap.
    EXPECT_NE(lines.at(14).find("('Erste Zeile\\nZweite', 's', True)"), std::string::npos) << lines.at(14);
    // An empty field 3 adds no leading line break, so the single remaining line is not wrapped.
    EXPECT_NE(lines.at(15).find("('Nur eine', 's', False)"), std::string::npos) << lines.at(15);
    // An empty field 4 after the text adds no trailing line break either.
    EXPECT_NE(lines.at(16).find("('Dritte', 's', False)"), std::string::npos) << lines.at(16);
    // In CSV an embedded line break, in JSON "\n".
    const Outcome csv = Run({"export", "--format", "csv", "--join", "3-4", "--quote-all", a});
    EXPECT_EQ(csv.out, "\"Nr\",\"Rubrik\",\"Name\",\"Text\",\"PLZ, Ort\"\r\n"
                       "\"1\",\"BIETE\",\"Anna\",\"Erste Zeile\nZweite\",\"12345 Ulm\"\r\n"
                       "\"2\",\"SUCHE\",\"Bernd\",\"Nur eine\",\"54321 Hof\"\r\n");
    // --to 1 stops after ad 1, so there is a single JSON line.
    const Outcome json = Run({"export", "--format", "json", "--join", "3-4", "--to", "1", a});
    EXPECT_EQ(json.out, "{\"Nr\":1,\"Rubrik\":\"BIETE\",\"Name\":\"Anna\",\"Text\":\"Erste Zeile\\nZweite\",\"PLZ, Ort\":\"12345 Ulm\"}\n");
}

TEST_F(AdsTest, TheXlsxGoesOnlyIntoARegularFileAndReplacesItWhole) {
    const std::string folder = Reader("leser", {Record({"BIETE"})});
    std::filesystem::create_directory(dir / "ordner");
    ASSERT_EQ(mkfifo((dir / "rohr").c_str(), 0600), 0);
    struct Case {
        std::string target;
        std::string said;
    };
    // Each target that is not a regular file, or whose folder is missing, is refused with one line
    // and status 2.
    for (const Case& c : std::vector<Case>{
             {"-", "xlsx kann nicht in die Standardausgabe"},
             {dir / "rohr", "„" + (dir / "rohr") + "“ ist eine benannte Pipe (FIFO)"},
             {dir / "ordner", "„" + (dir / "ordner") + "“ ist ein Ordner"},
             {"/dev/null", "„/dev/null“ ist keine Datei"},
             {dir / "fehlt/a.xlsx", "den Ordner „" + (dir / "fehlt/") + "“ für „" + (dir / "fehlt/a.xlsx") + "“ gibt es nicht"},
         }) {
        const Outcome run = Run({"export", "--format", "xlsx", "-o", c.target, folder});
        EXPECT_EQ(run.status, 2) << c.target;
        EXPECT_EQ(LinesOf(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // None of the refused targets left a file or temporary file behind.
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"leser", "ordner", "rohr"}));
    // An old file is replaced and keeps its permissions; a link is followed and stays a link.
    testfiles::WriteBytes(dir / "alt.xlsx", "alt");
    chmod((dir / "alt.xlsx").c_str(), 0640);
    std::filesystem::create_symlink("alt.xlsx", dir / "link.xlsx");
    // The link is written through: the link itself stays, and its target gets the new contents.
    ASSERT_EQ(Run({"export", "--format", "xlsx", "-o", dir / "link.xlsx", folder}).status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xlsx"));
    // "PK" starts every zip archive, which an xlsx file is, so the old text "alt" was replaced.
    EXPECT_EQ(testfiles::ReadBytes(dir / "alt.xlsx").substr(0, 2), "PK");
    struct stat st {};
    stat((dir / "alt.xlsx").c_str(), &st);
    // The replacement keeps the old file's mode, 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AdsTest, AWriteThatFailsLeavesNothingAndTheOldFileAsItWas) {
    std::vector<std::string> ads;
    // 3000 ads with letters varied by a formula. For example, n = 0, k = 1 gives (0 + 13) % 26 =
    // 13, the letter 'n'. The workbook grows past the 100,000-byte limit set below.
    for (int n = 0; n < 3000; ++n) {
        std::string text;
        for (int k = 0; k < 20; ++k) text += static_cast<char>('a' + (n * 7 + k * k * 13) % 26);
        ads.push_back(Record({"BIETE", std::to_string(n), text, text, std::to_string(n * 31)}));
    }
    const std::string folder = Reader("leser", ads);
    const std::string sheet = dir / "alt.xlsx";
    testfiles::WriteBytes(sheet, "die alte Tabelle");
    const Outcome run = RunWith({"export", "--format", "xlsx", "-o", sheet, folder}, [] {
        // Setup runs in the child before exec. With SIGXFSZ ignored, a write past RLIMIT_FSIZE
        // returns EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG, as on a full disk
        const rlimit limit{100'000, 100'000};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    EXPECT_EQ(run.status, 2);
    // The failure is on the temporary file, so the target itself is never opened for writing.
    EXPECT_EQ(run.err, "sulvara-ads: „" + sheet + "“: eine vorläufige Datei lässt sich nicht schreiben (Datei zu groß)\n");
    EXPECT_EQ(testfiles::ReadBytes(sheet), "die alte Tabelle");
    // The failed temporary file is gone too; the folder holds exactly what it held before.
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"alt.xlsx", "leser"}));

    // Killed while it writes: the old file, or the whole new one, and nothing beside it.
    for (const int after : {20'000, 80'000, 200'000}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // Output and error go to /dev/null, because only the files are checked.
            execl(ADS_PATH, ADS_PATH, "export", "--format", "xlsx", "-o", sheet.c_str(), folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(after);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Even after SIGKILL no temporary file may remain beside the target.
        EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"alt.xlsx", "leser"})) << after;
        const std::string bytes = testfiles::ReadBytes(sheet);
        // WIFEXITED is true only if the export finished before the kill. In every other case the
        // target must still hold the old text byte for byte.
        EXPECT_TRUE(bytes == "die alte Tabelle" || WIFEXITED(status)) << after << " µs: " << bytes.size() << " bytes";
    }
}

TEST_F(AdsTest, MoreAdsThanASheetTakesAreRefusedBeforeAnythingIsWritten) {
    // A form of one character: 1,048,576 ads in 1 MiB, one more than a sheet takes under its header.
    const std::string folder = Reader("viele", {std::string(1'048'576, 'A')}, "", "<x>\r\n");
    const Outcome run = Run({"export", "--format", "xlsx", "-o", dir / "viele.xlsx", folder});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "sulvara-ads: 1048576 Anzeigen sind zu viele für ein Tabellenblatt (höchstens 1048575 unter der "
                       "Kopfzeile); mit --from/--to, --match oder --skip-blank weniger wählen oder in Teilen exportieren\n");
    // The count is checked before the target or any temporary file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "viele.xlsx"));
    EXPECT_EQ(FilesIn(dir.path), (std::vector<std::string>{"viele"}));
    // What a filter leaves is counted first: three ads fit.
    std::string mostlyBlank(1'048'576, ' ');
    // X at offsets 0, 500,000 and 1,048,575 makes ads 1, 500,001 and 1,048,576 non-blank;
    // --skip-blank leaves just these three.
    mostlyBlank[0] = mostlyBlank[500'000] = mostlyBlank[1'048'575] = 'X';
    testfiles::WriteBytes(folder + "/ANZEIGEN.DAT", mostlyBlank);
    const Outcome filtered = Run({"export", "--format", "xlsx", "--skip-blank", "-o", dir / "drei.xlsx", folder});
    EXPECT_EQ(filtered.status, 0) << filtered.err;
    // 2 + 2 + 2 + 3 = 9 report lines: sheets and frozen cell, the Nr and field headers, their two
    // widths, and the three rows.
    EXPECT_EQ(LinesOf(SheetReport(*this, dir / "drei.xlsx")).size(), 2u + 2 + 2 + 3);  // sheets, frozen; 2 headers, 2 widths; 3 rows
}

// LibreOffice reads the workbook as the people who lay out the section do: every field as its text.
TEST_F(AdsTest, LibreOfficeReadsTheXlsxAsTyped) {
    // "command -v" exits non-zero when soffice is not on PATH; the test is then skipped rather
    // than failed.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the workbook is checked with openpyxl only";
    }
    const std::string folder = Reader("leser", {Record({"BIETE", "M\x81ller", "01711234567", "=SUMME(1;2)", "12.03."})});
    ASSERT_EQ(Run({"export", "--format", "xlsx", "-o", dir / "lo.xlsx", folder}).status, 0);
    // HOME is pointed into the temporary folder, so LibreOffice's profile is created and removed
    // there. The conversion writes lo.csv beside lo.xlsx.
    const std::string command = "cd " + dir.path + " && HOME=" + dir.path + " soffice --headless --convert-to "
                                "'csv:Text - txt - csv (StarCalc):44,34,76' lo.xlsx >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // LibreOffice ends lines with LF, unlike the tool's CRLF. Leading zeros, the formula text and
    // the date text survive as typed.
    EXPECT_EQ(testfiles::ReadBytes(dir / "lo.csv"), "Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\n"
                                                    "1,BIETE,Müller,01711234567,=SUMME(1;2),12.03.\n");
}

// ---------------------------------------------------------------------------------------------------------
// An F10 cut short

TEST_F(AdsTest, AnAdOfAnF10CutShortIsShownAsTheNextStartWillHaveIt) {
    const std::vector<std::string> ads = {Record({"BIETE", "Anna"}), Record({"SUCHE", "Bernd"})};
    const std::string folder = Reader("offen", ads);
    store::FormTemplate form;
    ASSERT_TRUE(store::ReadFormTemplate(folder + "/Sulvara.use", form).ok());
    // The entry carries the checksum of this form's layout; the value is computed from the same
    // form the folder holds.
    const std::uint32_t layout = store::detail::LayoutChecksum(form);
    const std::string file = folder + "/ANZEIGEN.DAT";
    const std::string note = "sulvara-ads: " + file + ": Hinweis: Anzeige 3 steht hier, wie Sulvara sie beim nächsten "
                             "Start aus dem Journal übernimmt: ihre Sicherung (F10) wurde abgebrochen\n";
    // A new ad 3.
    const std::string entry = store::detail::EncodeEntry({3, 2 * 72, layout, "", Record({"NEU", "Carla"})});
    testfiles::WriteBytes(folder + "/ANZEIGEN.JNL", entry);
    const Outcome count = Run({"count", folder});
    EXPECT_EQ(count.out, "3\n");
    // Each command that reads ads prints the note once on standard error; the output already
    // includes ad 3.
    EXPECT_EQ(count.err, note);
    EXPECT_EQ(Run({"list", folder}).out, "1  BIETE\n2  SUCHE\n3  NEU\n");
    EXPECT_NE(Run({"show", "3", folder}).out.find("Name:  Carla"), std::string::npos);
    const Outcome csv = Run({"export", "--format", "csv", folder});
    EXPECT_EQ(csv.status, 0);
    EXPECT_EQ(LinesOf(csv.out).back(), "3,NEU,Carla,,,\r");
    EXPECT_EQ(csv.err, note);
    // check exits 1, not 0, while the journal holds an entry.
    EXPECT_EQ(Run({"check", folder}).status, 1);  // check still says what is pending
    // Reading never applies the journal: the ad file and the journal are left byte for byte as
    // they were.
    EXPECT_EQ(testfiles::ReadBytes(file), ads[0] + ads[1]);
    EXPECT_EQ(testfiles::ReadBytes(folder + "/ANZEIGEN.JNL"), entry);

    // Ad 2 stored anew.
    testfiles::WriteBytes(folder + "/ANZEIGEN.JNL", store::detail::EncodeEntry({2, 2 * 72, layout, ads[1], Record({"NEU", "Dora"})}));
    const Outcome replaced = Run({"export", "--format", "json", folder});
    // Two lines, not three: the entry replaces ad 2 instead of adding an ad.
    EXPECT_EQ(LinesOf(replaced.out).size(), 2u);
    EXPECT_NE(replaced.out.find("\"Nr\":2,\"Rubrik\":\"NEU\",\"Name\":\"Dora\""), std::string::npos) << replaced.out;

    // A torn entry never reached the file: the program drops it, and so does the tool, without a word.
    testfiles::WriteBytes(folder + "/ANZEIGEN.JNL", entry.substr(0, entry.size() - 5));
    const Outcome torn = Run({"list", folder});
    EXPECT_EQ(torn.out, "1  BIETE\n2  SUCHE\n");
    EXPECT_EQ(torn.err, "");
}

// ---------------------------------------------------------------------------------------------------------
// Only what is new

TEST_F(AdsTest, UniqueLeavesOutAnAdEqualToAnEarlierOneAcrossPlaces) {
    const std::string a = Reader("a", {Record({"BIETE", "Anna", "Golf, rot"}), Record({"SUCHE", "Bernd"})});
    // b's ad 1 equals a's ad 1 once case and blanks at the ends are ignored. Ad 2 differs in field
    // 3, and ads 3 and 4 are both blank.
    const std::string b = Reader("b", {Record({"biete", "  ANNA", "golf, ROT  "}), Record({"BIETE", "Anna", "Golf, blau"}),
                                       Record({}), Record({})});
    const Outcome unique = Run({"export", "--format", "csv", "--unique", a, b});
    // The first occurrence across places is kept. b's ad 1 is dropped as equal to a's ad 1, and
    // b's ad 4 as equal to its blank ad 3, which stays.
    EXPECT_EQ(unique.out, "Datei,Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n" + a + "/ANZEIGEN.DAT,1,BIETE,Anna,\"Golf, rot\",,\r\n" +
                              a + "/ANZEIGEN.DAT,2,SUCHE,Bernd,,,\r\n" + b + "/ANZEIGEN.DAT,2,BIETE,Anna,\"Golf, blau\",,\r\n" +
                              b + "/ANZEIGEN.DAT,3,,,,,\r\n");
    // --skip-blank also removes b's ad 3, so the counts are 2 + 1 = 3.
    EXPECT_EQ(Run({"count", "--unique", "--skip-blank", a, b}).out, "2 " + a + "/ANZEIGEN.DAT\n1 " + b + "/ANZEIGEN.DAT\n3 insgesamt\n");
}

TEST_F(AdsTest, NotInLeavesOutWhatAPreviousExportHeld) {
    const std::vector<std::string> first = {Record({"BIETE", "Anna", "Golf"}), Record({"SUCHE", "Bernd", "Drucker"})};
    const std::string a = Reader("a", first);
    // Last issue's exports, in every form the tool writes.
    struct Previous {
        std::string name;
        std::vector<std::string> options;
    };
    const std::vector<Previous> previous = {{"komma.csv", {"--format", "csv"}},
                                            {"deutsch.csv", {"--format", "csv", "--separator", ";", "--bom"}},
                                            {"alle.csv", {"--format", "csv", "--quote-all", "--separator", "§"}},
                                            {"zeilen.jsonl", {"--format", "json"}}};
    // Each of the four formats is written from a's first two ads; each must be readable as a
    // previous export.
    for (const Previous& p : previous) {
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), p.options.begin(), p.options.end());
        args.push_back(a);
        testfiles::WriteBytes(dir / p.name, Run(args).out);
    }
    // The reader sends the file again, grown; and a second reader has one of the same ads.
    Reader("a", {first[0], first[1], Record({"TAUSCHE", "Cem"}), Record({"biete", "anna", " golf"})});
    const std::string b = Reader("b", {Record({"SUCHE", "Bernd", "Drucker"}), Record({"BIETE", "Dora"})});
    for (const Previous& p : previous) {
        const Outcome run = Run({"export", "--format", "csv", "--not-in", dir / p.name, a, b});
        EXPECT_EQ(run.status, 0) << p.name << ": " << run.err;
        // Only a's ad 3 and b's ad 2 are new. a's ad 4 matches a's ad 1, and b's ad 1 matches a's
        // ad 2 in the previous export.
        EXPECT_EQ(run.out, "Datei,Nr,Rubrik,Name,Feld 3,Feld 4,\"PLZ, Ort\"\r\n" + a + "/ANZEIGEN.DAT,3,TAUSCHE,Cem,,,\r\n" + b +
                               "/ANZEIGEN.DAT,2,BIETE,Dora,,,\r\n")
            << p.name;
    }
    // Several previous exports, and the filters of every command that reads ads.
    EXPECT_EQ(Run({"count", "--not-in", dir / "komma.csv", "--not-in", dir / "zeilen.jsonl", a}).out, "1\n");
    // b's ad 1 is in deutsch.csv, so only ad 2 is listed.
    EXPECT_EQ(Run({"list", "--not-in", dir / "deutsch.csv", b}).out, "2  BIETE\n");

    // A previous export with a column no form has: an error, naming it.
    testfiles::WriteBytes(dir / "fremd.csv", "Nr,Rubrik,Farbe\r\n1,BIETE,rot\r\n");
    testfiles::WriteBytes(dir / "notizen.txt", "Notizen\n");
    testfiles::WriteBytes(dir / "kaputt.jsonl", "{\"Nr\":1,\"Rubrik\":\"BIETE\"}\n{\"Nr\":2,\n");
    const std::string joined = dir / "text.csv";
    testfiles::WriteBytes(joined, Run({"export", "--format", "csv", "--join", "3-4", a}).out);
    struct Case {
        std::string file;
        std::string said;
    };
    for (const Case& c : std::vector<Case>{
             {dir / "fremd.csv", "--not-in " + (dir / "fremd.csv") + ": die Spalte „Farbe“ hat kein Formular der Orte"},
             {dir / "notizen.txt", "keine CSV und kein JSON von sulvara-ads"},
             {dir / "kaputt.jsonl", "Zeile 2 ist kein JSON-Objekt"},
             {joined, "die Spalte „Text“ hat kein Formular der Orte (mit --join exportiert? Dann hier dasselbe --join)"},
             {dir / "fehlt.csv", "lässt sich nicht lesen: Datei nicht gefunden"},
         }) {
        // Each unusable --not-in file stops the export with status 2 before any output.
        const Outcome run = Run({"export", "--format", "json", "--not-in", c.file, a});
        EXPECT_EQ(run.status, 2) << c.file;
        EXPECT_EQ(run.out, "") << c.file;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // With the same --join, the joined export is a previous export like any other: it holds every ad of a.
    EXPECT_EQ(Run({"export", "--format", "csv", "--join", "3-4", "--not-in", joined, a}).out, "Nr,Rubrik,Name,Text,\"PLZ, Ort\"\r\n");
}

TEST_F(AdsTest, MatchTakesTheAdsWhoseFieldsFitEveryPattern) {
    const std::string a = Reader("a", {Record({"BIETE HW", "Anna", "Golf"}), Record({"SUCHE", "Bernd"}),
                                       Record({"biete", "\x8E" "rni", "  Drucker"}), Record({"BIETE", "Berta"})});
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Patterns ignore the case of the field name and of the text, and trim blanks at a field's
    // ends. * and ? are wildcards, [..] is a set, and all --match options must hold. Cases:
    // "BIETE*" matches ads 1, 3 and 4; an empty pattern matches ads 2 and 4, whose field 3 is
    // empty; "?e*a" matches only Berta.
    for (const Case& c : std::vector<Case>{
             {{"count", "--match", "Rubrik=BIETE*", a}, "3\n"},
             {{"count", "--match", "rubrik=biete*", "--match", "Name=[AÄ]*", a}, "2\n"},
             {{"list", "--match", "Name=äRNI", a}, "3  biete       Drucker\n"},
             {{"list", "--match", "Feld 3=drucker", a}, "3  biete       Drucker\n"},  // blanks at either end trimmed
             {{"list", "--match", "Feld 3=", a}, "2  SUCHE\n4  BIETE\n"},
             {{"list", "--match", "Name=?e*a", a}, "4  BIETE\n"},
             {{"export", "--format", "json", "--match", "Rubrik=*HW", a},
              "{\"Nr\":1,\"Rubrik\":\"BIETE HW\",\"Name\":\"Anna\",\"Feld 3\":\"Golf\",\"Feld 4\":\"\",\"PLZ, Ort\":\"\"}\n"},
             {{"show", "1", "2", "--match", "Rubrik=SUCHE", a}, "Anzeige 2\nRubrik:  SUCHE\nName:  Bernd\n\n\nPLZ, Ort:\n"},
         }) {
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[2];
    }
}


// ---------------------------------------------------------------------------------------------------------
// The README's workflow, run exactly as written

// An ad of the shipped form (rubric 25, name 60, twelve text lines of 76, postcode and town 46).
std::string ShippedFormAd(const std::string& rubric, const std::string& name, const std::vector<std::string>& lines,
                          const std::string& town) {
    // Fixed offsets: rubric 0–24, name 25–84, twelve text lines of 76 bytes from 85 (85 + 12 × 76
    // = 997), and town 997–1042, making 1043 bytes. Callers keep each value within its width.
    std::string record(1043, ' ');
    record.replace(0, rubric.size(), rubric);
    record.replace(25, name.size(), name);
    for (std::size_t i = 0; i < lines.size(); ++i) record.replace(85 + 76 * i, lines[i].size(), lines[i]);
    record.replace(997, town.size(), town);
    return record;
}

// The shell block of the README's section for the editors.
std::string ReadmeWorkflow() {
    const std::string readme = testfiles::ReadBytes(SULVARA_SOURCE_DIR "/README.md");
    const std::size_t section = readme.find("## For the magazine's editors");
    // The first shell block after the section heading. If the section is missing, find from npos
    // also yields npos.
    const std::size_t start = readme.find("```sh\n", section);
    if (section == std::string::npos || start == std::string::npos) return "";
    const std::size_t end = readme.find("\n```", start);
    // +6 skips the 6 characters of "```sh\n". The block ends just before the newline that precedes
    // the closing fence.
    return readme.substr(start + 6, end - start - 6);
}

TEST_F(AdsTest, TheReadmesWorkflowGivesOnlyTheNewAdsInAWorkbook) {
    const std::string block = ReadmeWorkflow();
    // An empty string from ReadmeWorkflow, meaning the section or block was not found, fails here.
    ASSERT_NE(block.find("sulvara-ads copy"), std::string::npos) << block;
    const std::string form = testfiles::ReadBytes(kShippedForm);
    const std::string anna = ShippedFormAd("BIETE HARDWARE", "Anna Meier", {"Verkaufe Festplatte,", "20 MB, 150 DM"}, "12345 Ulm");
    const std::string bernd = ShippedFormAd("SUCHE SOFTWARE", "Bernd", {"Suche =SUMME(1;2)"}, "54321 Hof");
    const std::string cem = ShippedFormAd("KONTAKTE", "Cem", {"Tel. 01711234567"}, "11111 Ort");
    const std::string dora = ShippedFormAd("BIETE SOFTWARE", "Dora", {"Spiele", "", "Preis 20,50"}, "22222 Au");
    const std::string emil = ShippedFormAd("VERSCHIEDENES", "Emil M\x81ller", {"Gr\x81\xE1" "e"}, "33333 Bad");
    const std::string frieda = ShippedFormAd("SUCHE HARDWARE", "Frieda", {"Drucker"}, "44444 Tal");
    const std::string blank(1043, ' ');
    // Issue 11: what the two readers had sent then, exported as the block exports an issue.
    const auto folder = [&](const std::string& path, const std::vector<std::string>& ads) {
        std::filesystem::create_directories(dir / path);
        testfiles::WriteBytes(dir / path + "/Sulvara.use", form);
        std::string bytes;
        for (const std::string& ad : ads) bytes += ad;
        testfiles::WriteBytes(dir / path + "/ANZEIGEN.DAT", bytes);
        return dir / path;
    };
    // Fields 3–14 are the twelve text lines joined into one; --skip-blank matches how issue 12's
    // kept export is counted at 1029.
    const Outcome last = Run({"export", "--format", "csv", "--join", "3-14", "--skip-blank",
                              folder("heft-11/leser1", {anna, bernd}), folder("heft-11/leser2", {cem})});
    ASSERT_EQ(last.status, 0) << last.err;
    testfiles::WriteBytes(dir / "heft-11.csv", last.out);
    // Only the CSV of issue 11 remains, as it would between two issues.
    std::filesystem::remove_all(dir / "heft-11");
    // Issue 12: the same readers again, their files grown; leser1 with an F10 cut short (Frieda), leser2
    // with Anna's ad once more, in other letters.
    const std::string leser1 = folder("eingang/leser1", {anna, bernd, blank, dora});
    store::FormTemplate shipped;
    ASSERT_TRUE(store::ReadFormTemplate(kShippedForm, shipped).ok());
    // Frieda's ad is pending in the journal as ad 5, after the 4 × 1043 bytes of the four slots.
    testfiles::WriteBytes(leser1 + "/ANZEIGEN.JNL",
                          store::detail::EncodeEntry({5, 4 * 1043, store::detail::LayoutChecksum(shipped), "", frieda}));
    folder("eingang/leser2", {cem, emil, ShippedFormAd("biete hardware", "ANNA MEIER", {"  verkaufe festplatte,", "20 mb, 150 dm"}, "12345 ulm")});

    const std::string tools = std::filesystem::path(ADS_PATH).parent_path().string();
    // bash with -euo pipefail fails the run on any failing command or unset variable. The setup
    // puts the tools' folder first on PATH, and the block runs inside the temporary folder.
    const Outcome run = testfiles::RunProgram("/bin/bash", {"-euo", "pipefail", "-c", block}, dir.path, [&] {
        return setenv("PATH", (tools + ":" + std::getenv("PATH")).c_str(), 1) == 0;
    }, dir.path);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    // The workbook: the new ads only, their text in one cell.
    const Outcome sheet = Python(R"(
import sys, openpyxl
for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):
    print(row[0].split('/')[-2] if row[0] != 'Datei' else row[0], *row[1:], sep='|')
)", {dir / "heft-12-neu.xlsx"});
    // Dora, Frieda (from the journal) and Emil are new. Anna, Bernd and Cem were in issue 11, and
    // leser2's Anna differs only in case and blanks. Dora's inner empty line is kept.
    EXPECT_EQ(sheet.out, "Datei|Nr|Rubrik|Name, Straße|Text|PLZ, Ort\n"
                         "leser1|4|BIETE SOFTWARE|Dora|Spiele\n\nPreis 20,50|22222 Au\n"
                         "leser1|5|SUCHE HARDWARE|Frieda|Drucker|44444 Tal\n"
                         "leser2|2|VERSCHIEDENES|Emil Müller|Grüße|33333 Bad\n") << sheet.err;
    // Issue 12's ads kept for the next time: all of them, the blank slot left out.
    const std::string kept = testfiles::ReadBytes(dir / "heft-12.csv");
    std::size_t rows = 0;
    for (std::size_t at = 0; (at = kept.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    // Header + leser1's Anna, Bernd, Dora and Frieda (the blank slot left out) + leser2's three
    // ads = 8 rows.
    EXPECT_EQ(rows, 1u + 4 + 3) << kept;
    // The readers' own folders as they came in, the journal too.
    EXPECT_EQ(FilesIn(leser1), (std::vector<std::string>{"ANZEIGEN.DAT", "ANZEIGEN.JNL", "Sulvara.use"}));
    // The copy under heft-12 holds no journal file, only the ad file and the form.
    EXPECT_EQ(FilesIn(dir / "heft-12/leser1"), (std::vector<std::string>{"ANZEIGEN.DAT", "Sulvara.use"}));
}

}  // namespace
