// The Form template file reader: fields taken out of the form's lines, and every form it refuses.
#include <string>
#include <vector>

#include "store_test_support.h"

namespace {

using store_test::StoreTest;
using FormTemplateTest = StoreTest;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// "<" mask ">" (built by appending: prepending to a string trips a false warning of g++ 12).
std::string Field(const std::string& mask) {
    std::string field = "<";
    field += mask;
    field += '>';
    return field;
}

TEST_F(FormTemplateTest, TwoFieldsOnOneLine) {
    // Characters 1-8 text, "<" at 9, a mask of 20 at 10-29, ">" at 30, text at 31-40, "<##>" at 41-44.
    ASSERT_TRUE(Load("Anzeige:<" + std::string(20, 'x') + "> Seite Nr.<##>\r\n").ok());
    ASSERT_EQ(form.FieldCount(), 2);
    EXPECT_EQ(form.Fields, (std::vector<store::Field>{{1, 10, std::string(20, 'x')}, {1, 42, "##"}}));
    ASSERT_EQ(form.LineCount(), 1);
    EXPECT_EQ(form.FormLines[0], "Anzeige:" + std::string(22, ' ') + " Seite Nr.");
    EXPECT_EQ(form.RecordLength(), 22);
}

TEST_F(FormTemplateTest, MarkerPositionsAndMasksThatHoldMarkers) {
    ASSERT_TRUE(Load("<LL>text\r\n"         // "<" as the first character
                     "a<<b>\r\n"            // the second "<" is the first mask character
                     "<x<y>z>\r\n"          // the ">" after the pair stays as text
                     "only < one\r\n"       // a single marker makes no field
                     "p <> q\r\n"           // width 0, kept
                     "<-/->\r\n")           // no placeholder at all, kept
                    .ok());
    EXPECT_EQ(form.Fields,
              (std::vector<store::Field>{{1, 2, "LL"}, {2, 3, "<b"}, {3, 2, "x<y"}, {5, 4, ""}, {6, 2, "-/-"}}));
    EXPECT_EQ(form.FormLines,
              (std::vector<std::string>{"    text", "a", "     z>", "only < one", "p    q", ""}));
    EXPECT_EQ(form.RecordLength(), 2 + 2 + 3 + 0 + 3);
}

TEST_F(FormTemplateTest, LinesAsDosTextWithRowsCounted) {
    // Widths 20, 2 and 76; a line of only a field, an empty line and a line of spaces all count as lines;
    // leading spaces and tabs stay; a lone LF stays in its line; the last line has no CR.
    ASSERT_TRUE(Load("Rubrik: <" + std::string(20, 'L') + ">   \r\n"
                     "\r\n"
                     "   \r\n"
                     "  \tEinr\x81" "ckung\r\n"
                     "x\ny <##>\r\n"
                     "<" + std::string(76, 'x') + ">")
                    .ok());
    EXPECT_EQ(form.LineCount(), 6);
    EXPECT_EQ(form.FormLines,
              (std::vector<std::string>{"Rubrik:", "", "", "  \tEinr\x81" "ckung", "x\ny", ""}));
    EXPECT_EQ(form.Fields, (std::vector<store::Field>{{1, 10, std::string(20, 'L')},
                                                       {5, 6, "##"},  // the LF takes a column
                                                       {6, 2, std::string(76, 'x')}}));
    EXPECT_EQ(form.RecordLength(), 98);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], std::string(20, ' '));
    EXPECT_EQ(values[1], "  ");
    EXPECT_EQ(values[2], std::string(76, ' '));
}

TEST_F(FormTemplateTest, CtrlZEndsTheForm) {
    ASSERT_TRUE(Load("A <x>\r\nB <yy>\x1A" "C <zzz>\r\nD <w>\r\n").ok());
    EXPECT_EQ(form.LineCount(), 2);
    EXPECT_EQ(form.Fields, (std::vector<store::Field>{{1, 4, "x"}, {2, 4, "yy"}}));
}

TEST_F(FormTemplateTest, LimitsThemselvesAreAccepted) {
    // 50 lines, 50 fields, a mask as wide as the form area (columns 2 to 78) and one of 15 segments, a
    // field ending in column 78 and one on line 19, the last line of the area; text lines beyond the area
    // are kept (they are clipped when drawn).
    std::string bytes = Field(std::string(77, 'x')) + "\r\n" + Field(Repeat("#-", 14) + "#") + "\r\n" +
                        Repeat("<x>", 26) + "\r\n";
    for (int line = 4; line <= 18; ++line) bytes += "\r\n";
    bytes += Repeat("<x>", 22) + "\r\n";
    for (int line = 20; line <= 50; ++line) bytes += std::string(100, 't') + "\r\n";
    store::Outcome outcome = Load(bytes);
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(form.LineCount(), 50);
    EXPECT_EQ(form.FieldCount(), 50);
    EXPECT_EQ(form.Fields[27].Column, 77);
    EXPECT_EQ(form.Fields[49].Row, 19);
    EXPECT_EQ(form.RecordLength(), 77 + 29 + 48);
}

TEST_F(FormTemplateTest, FileNameMatchedWithoutRegardToCase) {
    WriteTemplate("<x>\r\n", "SULVARA.USE");
    store::Outcome outcome =
        store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat", form, adFile, values);
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    EXPECT_EQ(form.FieldCount(), 1);
}

struct Refusal {
    const char* name;
    std::string bytes;
    std::string problem;  // after "Formulardatei <path>"
};

TEST_F(FormTemplateTest, UnusableFormsAreRefusedBeforeTheAdFileIsMade) {
    const std::string tooManyLines = "<x>" + Repeat("\r\n", 51);
    const std::string tooManyFields = Repeat("<x>", 26) + "\r\n" + Repeat("<x>", 25) + "\r\n";
    const std::vector<Refusal> cases = {
        {"empty file", "", ": die Datei ist leer."},
        {"only ctrl-z", "\x1A<x>\r\n", ": die Datei ist leer."},
        {"no field", "Rubrik:\r\nText\r\n", ": kein Eingabefeld (\"<\" Maske \">\") gefunden."},
        {"record length 0", "a <>\r\nb <>\r\n", ": alle Eingabefelder haben die Breite 0."},
        {"more than 50 lines", tooManyLines, ", Zeile 51: mehr als 50 Zeilen."},
        {"more than 50 fields", tooManyFields, ", Zeile 2: mehr als 50 Eingabefelder."},
        {"> before <", "<x>\r\nab > <x>\r\n", ", Zeile 2: \">\" in Spalte 4 steht vor dem \"<\"."},
        {"> before the second <", "<a> > <b>\r\n", ", Zeile 1: \">\" in Spalte 5 steht vor dem \"<\"."},
        {"mask over 255", "\r\nAb " + Field(std::string(256, 'x')) + "\r\n",
         ", Zeile 2: die Feldmaske ab Spalte 5 ist l\x84nger als 255 Zeichen."},
        {"16 segments", Field(Repeat("x ", 15) + "x") + "\r\n",
         ", Zeile 1: die Feldmaske ab Spalte 2 hat mehr als 15 Eingabeabschnitte."},
        // The form area is 19 lines of 78 columns.
        {"field beyond column 78", "<x>\r\n" + std::string(76, ' ') + "<xx>\r\n",
         ", Zeile 2: das Eingabefeld ab Spalte 78 liegt au\xE1" "erhalb der 19 Zeilen zu 78 Spalten des Formulars."},
        {"width 0 in column 79", "<x>\r\n" + std::string(77, ' ') + "<>\r\n",
         ", Zeile 2: das Eingabefeld ab Spalte 79 liegt au\xE1" "erhalb der 19 Zeilen zu 78 Spalten des Formulars."},
        {"field on line 20", "<x>" + Repeat("\r\n", 19) + "<x>\r\n",
         ", Zeile 20: das Eingabefeld ab Spalte 2 liegt au\xE1" "erhalb der 19 Zeilen zu 78 Spalten des Formulars."},
        // Saved with Unix line ends, the whole file is one line.
        {"unix line ends", "Rubrik: <LLLLLLLLLL>\nName: <" + std::string(60, 'x') + ">\n",
         ", Zeile 1: das Eingabefeld ab Spalte 29 liegt au\xE1" "erhalb der 19 Zeilen zu 78 Spalten des Formulars. "
         "Die Zeile enth\x84lt LF ohne CR: die Datei braucht DOS-Zeilenenden (CR LF)."},
    };
    for (const Refusal& c : cases) {
        store::Outcome outcome = Load(c.bytes);
        EXPECT_EQ(outcome.message, "Formulardatei " + dir + "Sulvara.use" + c.problem) << c.name;
        EXPECT_EQ(adFile.fd, -1) << c.name;
        EXPECT_EQ(form.FieldCount(), 0) << c.name;
        EXPECT_TRUE(values.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir + "ANZEIGEN.DAT")) << c.name;
    }
}

TEST_F(FormTemplateTest, MissingFormIsRefused) {
    std::filesystem::create_directory(dir + "sulvara.use");  // not a file
    store::Outcome outcome =
        store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat", form, adFile, values);
    EXPECT_EQ(outcome.message, "Formulardatei " + dir + "Sulvara.use: nicht gefunden.");
    EXPECT_EQ(adFile.fd, -1);
    EXPECT_FALSE(std::filesystem::exists(dir + "ANZEIGEN.DAT"));
}

TEST_F(FormTemplateTest, AdFileProblemIsPassedOn) {
    std::filesystem::create_directory(dir + "anzeigen.dat");
    store::Outcome outcome = Load("<x>\r\n");
    EXPECT_EQ(outcome.message, "Die Anzeigendatei " + dir +
                                   "anzeigen.dat ist ein Verzeichnis, keine Datei. Bitte umbenennen oder "
                                   "entfernen; dann legt Sulvara dort eine neue Anzeigendatei an.");
    EXPECT_EQ(form.FieldCount(), 0);
}

}  // namespace
