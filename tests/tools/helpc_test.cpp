// sulvara-helpc as its users run it: the real program on real files, its exit status, its messages and
// the files it writes or leaves alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "help/help_file.h"
#include "helpc/helpc.h"
#include "test_files.h"
#include "sulvara_version.h"

namespace {

using testfiles::LinesOf;

// The shipped help source and the compiled file it must give back byte for byte; the round-trip,
// command-line and standard-input tests below all start from these two.
const std::string kShippedSource = SULVARA_SOURCE_DIR "/help/sulvara-hilfe.txt";
const std::string kShippedHelp = SULVARA_DIST_DIR "/sulvara.qxh";

using Outcome = testfiles::ProgramRun;

// Each test gets its own scratch folder, so outputs such as out.qxh and quelle.txt never carry
// over from one test to the next.
struct HelpcTest : ::testing::Test {
    testfiles::TempDir dir{"sulvara-helpc"};

    Outcome Run(const std::vector<std::string>& args) { return testfiles::RunProgram(HELPC_PATH, args, dir.path); }

    // Every call writes the source to the same quelle.txt, so a second Compile in one test
    // replaces the first source, and messages always name dir/quelle.txt.
    Outcome Compile(const std::string& source, const std::string& output = "out.qxh") {
        testfiles::WriteBytes(dir / "quelle.txt", source);
        return Run({dir / "quelle.txt", "-o", dir / output});
    }

    // Used after a failed run to show that no output file was created at all.
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
};

// Lines of a source with the numbers of the lines that are to be reported.
struct Source {
    std::string text;
    int lines = 0;
    std::vector<std::pair<int, std::string>> expected;  // line, part of the message

    void Add(const std::string& line, const std::string& message = "") {
        text += line + "\n";
        ++lines;
        if (!message.empty()) expected.emplace_back(lines, message);
    }
};

// Concatenates `piece` `times` times; zero or fewer times gives an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Each limit is broken on exactly one line, and no other line is meant to be wrong. The size check
// at the end therefore also catches any message the compiler should not have given.
TEST_F(HelpcTest, EveryBrokenLimitIsReportedAtItsLineAndNothingIsWritten) {
    Source source;
    source.Add("# Jede Grenze einmal verletzt");
    source.Add("@Breite 60");
    source.Add("@Thema");
    source.Add("@Titel Index");
    source.Add("[Zweites]");
    source.Add("@Thema Fehlt");
    source.Add("@Titel Fehlt");
    source.Add("@Thema " + std::string(68, 'N'), "der Name hat 68 Bytes, erlaubt sind höchstens 67");
    source.Add("@Titel " + std::string(81, 'T'), "der Titel hat 81 Bytes, erlaubt sind höchstens 80");
    source.Add("@Thema zweites");
    // With tab stops every 8 columns, X then eight tabs reach column 64, and Y makes the 65
    // columns the message names.
    source.Add("@Titel X" + Repeat("\t", 8) + "Y", "der Titel ist 65 Spalten breit, erlaubt sind höchstens 61");
    source.Add(std::string(61, 'a'), "die Zeile ist 61 Spalten breit, erlaubt sind höchstens 60");
    // Seventeen pieces of 5 bytes make 85 bytes, the count the message expects. The line is short
    // on screen, so only the byte limit is broken.
    source.Add(Repeat("[a|x]", 17), "die Zeile braucht 85 Bytes, erlaubt sind höchstens 80");
    source.Add("ein~Tilde", "eine Tilde ~ kann nur in Linktext stehen");
    source.Add("Preis 5 €", "das Zeichen „€“ (U+20AC) gibt es in Codepage 437 nicht");
    source.Add("[weg|Nirgendwo]", "das Linkziel „NIRGENDWO“ gibt es nicht");
    source.Add("@Thema X");
    // No message is expected here: brackets and asterisks in a title are not reported.
    source.Add("@Titel [Zweites] *wörtlich*");
    // Nine lines of 20 links each make the 180 links. The message is expected only at the ninth
    // line, i == 8.
    for (int i = 0; i < 9; ++i) {
        source.Add(Repeat("[|x]", 20), i == 8 ? "180 Links auf 11 aufeinanderfolgenden Zeilen" : "");
    }
    source.Add("@Thema Drucken");
    // Names clash without regard to case: "Drucken" two lines up and "DRUCKEN" are the same name.
    source.Add("@Thema DRUCKEN", "den Namen „DRUCKEN“ hat schon das Thema in Zeile");
    source.Add("@Thema Lang");
    // A topic's 250th line is the first over the limit, so only the last of these lines (i == 249)
    // is expected in the report.
    for (int i = 0; i < 250; ++i) source.Add("Zeile", i == 249 ? "das Thema hat 250 Zeilen, erlaubt sind höchstens 249" : "");

    // An older output is written first, so the test can show that a failed compile leaves it
    // untouched rather than truncated or removed.
    testfiles::WriteBytes(dir / "out.qxh", "alt");
    const Outcome outcome = Compile(source.text);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(testfiles::ReadBytes(dir / "out.qxh"), "alt");  // an old output stays as it was
    const std::string file = dir / "quelle.txt";
    std::vector<std::string> reported = LinesOf(outcome.err);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), "sulvara-helpc: 12 Fehler, " + (dir / "out.qxh") + " wurde nicht geschrieben");
    reported.pop_back();
    EXPECT_EQ(reported.size(), source.expected.size() + 1) << outcome.err;  // + the title's columns on line 9
    for (const auto& [line, message] : source.expected) {
        const std::string prefix = file + ":" + std::to_string(line) + ": " + message;
        bool found = false;
        // rfind(prefix, 0) == 0 is a starts-with test. Messages such as the duplicate name's go on
        // past the expected part, for example with the other topic's line number.
        for (const std::string& r : reported) found = found || r.rfind(prefix, 0) == 0;
        EXPECT_TRUE(found) << prefix << "\n" << outcome.err;
    }
}

// The width is tried just below and just above 37..75 and as a word; topic count and a second
// @Breite are tried too. Every case must fail with status 1 and write no file.
TEST_F(HelpcTest, WidthAndTopicCountOutsideTheWindowsLimits) {
    struct Case {
        std::string source;
        std::string message;
    };
    const std::string topics = "@Thema\n@Titel I\n@Thema F\n@Titel F\n";
    for (const Case& c : std::vector<Case>{
             {"@Breite 36\n" + topics, ":1: die Breite muss eine Zahl von 37 bis 75 sein"},
             {"@Breite 76\n" + topics, ":1: die Breite muss eine Zahl von 37 bis 75 sein"},
             {"@Breite sechzig\n" + topics, ":1: die Breite muss eine Zahl von 37 bis 75 sein"},
             {topics, ":1: die Breite fehlt"},
             {"@Breite 60\n@Thema\n@Titel I\n", ":3: es braucht mindestens 2 Themen"},
             {"@Breite 60\n@Thema\n@Breite 61\n@Thema F\n", ":3: @Breite steht schon in Zeile 1"},
         }) {
        // Compile always writes to out.qxh, so the Exists check below also shows that no earlier
        // case left a file behind.
        const Outcome outcome = Compile(c.source);
        EXPECT_EQ(outcome.status, 1) << c.source;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_FALSE(Exists("out.qxh"));
    }
}

TEST_F(HelpcTest, SyntaxMistakesAreReportedAtTheirLines) {
    const Outcome outcome = Compile("@Breite 60\n"
                                    "Text vor dem ersten Thema\n"
                                    "@Thema\n"
                                    "ein [offener Link\n"
                                    "C:\\Daten\n"
                                    "@Tema F\n"
                                    "@Titel zu spät\n"
                                    "[]\n"
                                    "\xE4rger\n");  // Latin-1, not UTF-8
    EXPECT_EQ(outcome.status, 1);
    const std::string file = dir / "quelle.txt";
    // The escape case expects the source's C:\Daten to be reported as the unknown escape \D.
    for (const std::string expected : {":2: Text vor dem ersten @Thema", ":4: dem Link fehlt die schließende ]",
                                       ":5: unbekannte Maskierung „\\D“", ":6: unbekannte Anweisung „@Tema“",
                                       ":7: @Titel gehört direkt unter sein @Thema", ":8: leerer Link []",
                                       ":9: kein gültiges UTF-8 (Byte 0xE4)"}) {
        EXPECT_NE(outcome.err.find(file + expected), std::string::npos) << expected << "\n" << outcome.err;
    }
}

// Both are warnings only: the run still ends with status 0 and writes all three topics.
TEST_F(HelpcTest, ANamedIndexAndAnUnnamedTopicAreWarnings) {
    const Outcome outcome = Compile("@Breite 60\n@Thema Inhalt\n@Titel I\n@Thema F\n@Thema\n");
    EXPECT_EQ(outcome.status, 0);
    const std::string file = dir / "quelle.txt";
    EXPECT_NE(outcome.err.find(file + ":2: Warnung: Thema 0, der Index, sollte keinen Namen haben"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(file + ":5: Warnung: Thema 2 hat keinen Namen"), std::string::npos) << outcome.err;
    help::HelpFile written;
    ASSERT_EQ(help::OpenHelpFile(dir / "out.qxh", written), 0);
    EXPECT_EQ(written.topicCount, 3);
}

// The fallback topic, like the index, is only ever shown by its number: both go without a name, so that no
// search ends on either, and that is no mistake. A third topic without a name still is one.
TEST_F(HelpcTest, ANamelessFallbackBesideTheNamelessIndexIsNoMistake) {
    const std::string source = "@Breite 40\n"
                               "@Thema\n@Titel Inhalt\n[Start]\n"
                               "@Thema\n@Titel Thema fehlt\n[Zum Inhalt|]\n"
                               "@Thema Start\n@Titel Los\nText\n";
    const Outcome compiled = Compile(source);
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.err, "");
    const Outcome decompiled = Run({"--decompile", dir / "out.qxh", "-o", dir / "zurueck.txt"});
    EXPECT_EQ(decompiled.status, 0) << decompiled.err;
    EXPECT_EQ(Run({dir / "zurueck.txt", "-o", dir / "wieder.qxh"}).status, 0);
    EXPECT_EQ(testfiles::ReadBytes(dir / "wieder.qxh"), testfiles::ReadBytes(dir / "out.qxh"));

    const Outcome third = Compile(source + "@Thema\n@Titel Ohne Namen\n", "third.qxh");
    EXPECT_EQ(third.status, 1);
    EXPECT_NE(third.err.find(dir / "quelle.txt" + ":11: den Namen „“ hat schon das Thema in Zeile 2"), std::string::npos)
        << third.err;
}

TEST_F(HelpcTest, TheShippedHelpCompilesWithoutAWordAndComesBackByteForByte) {
    const Outcome compiled = Run({kShippedSource, "-o", dir / "a.qxh"});
    EXPECT_EQ(compiled.status, 0);
    EXPECT_EQ(compiled.err, "");
    // The shipped source must compile, with no warning, to exactly the file shipped beside it.
    EXPECT_EQ(testfiles::ReadBytes(dir / "a.qxh"), testfiles::ReadBytes(kShippedHelp));

    const Outcome decompiled = Run({"--decompile", dir / "a.qxh", "-o", dir / "zurueck.txt"});
    EXPECT_EQ(decompiled.status, 0) << decompiled.err;
    EXPECT_EQ(Run({dir / "zurueck.txt", "-o", dir / "b.qxh"}).status, 0);
    EXPECT_EQ(testfiles::ReadBytes(dir / "b.qxh"), testfiles::ReadBytes(dir / "a.qxh"));
    // Names starting with '.' are taken to be temporary files, and none may remain once the runs
    // have finished.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        EXPECT_NE(entry.path().filename().string().front(), '.') << "left behind: " << entry.path();
    }
}

// Everything the source has to escape or keep, laid out byte by byte as the compiler would write it.
TEST_F(HelpcTest, AByteBuiltFileInTheCompilersLayoutComesBackByteForByte) {
    const std::string tab = "\t";
    helpc::HelpImage image{40, {}};
    image.topics.push_back({"", "Inhalt\tmit Tab ~ und * und [", {"# keine Kommentarzeile", "@ keine Anweisung"}});
    image.topics.push_back({"FEHLT", "", {}});
    image.topics.push_back({"\x01 GLYPH \x8E", "\x0D\x7F",
                            {"St \\* [ \\ ] | ~hell~ E ~",
                             "endet mit Blanks   ",
                             "endet mit Tab\t",
                             helpc::LinkRecord("FEHLT", 1) + helpc::LinkRecord("anders", 1) +
                                 helpc::LinkRecord("", 1) + helpc::LinkRecord("zum Index", 0),
                             helpc::LinkRecord("a|b]c\\d~e\tf*g[h", 2) + "\x01\x19\xFF",
                             "",
                             "",
                             "   "}});
    image.topics.push_back({"\x8E" "RGER|]", "Leer", {"", "Mitte", "", ""}});
    image.topics.push_back({"VERWEIS", "", {helpc::LinkRecord("ziel", 3)}});
    const std::string bytes = helpc::LayOutHelpFile(image);
    testfiles::WriteBytes(dir / "gebaut.qxh", bytes);

    const Outcome decompiled = Run({"--decompile", dir / "gebaut.qxh"});
    ASSERT_EQ(decompiled.status, 0) << decompiled.err;
    testfiles::WriteBytes(dir / "quelle.txt", decompiled.out);
    const Outcome compiled = Run({dir / "quelle.txt", "-o", dir / "wieder.qxh"});
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    EXPECT_EQ(compiled.err, "");
    EXPECT_EQ(testfiles::ReadBytes(dir / "wieder.qxh"), bytes) << decompiled.out;
}

TEST_F(HelpcTest, AFileTheCompilerCouldNotHaveWrittenIsReportedNotMangled) {
    // Two topics whose blocks have the same size, so that swapping their offsets puts them out of order.
    const helpc::HelpImage good{40, {{"", "AAA", {}}, {"F", "BBB", {}}, {"C", "CCC", {}}}};
    std::string swapped = helpc::LayOutHelpFile(good);
    // With kHeaderSize as h, topic 0's offset starts at h + 1. Topic 1's offset starts 7 bytes
    // later, at h + 8: 4 offset bytes, 1 count byte, and 2 bytes for the name "F".
    const std::size_t first = help::kHeaderSize + 1;            // topic 0's offset, after its empty name
    const std::size_t second = first + 4 + 1 + 1 + 1;           // topic 1's, after its count and name "F"
    for (int i = 0; i < 4; ++i) std::swap(swapped[first + i], swapped[second + i]);

    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    // Takes the image by value, so each case can pass a braced image inline.
    const auto layOut = [](helpc::HelpImage image) { return helpc::LayOutHelpFile(image); };
    for (const Case& c : std::vector<Case>{
             {"swapped", swapped, "Thema 0: der Block steht nicht direkt hinter dem vorigen"},
             {"lower", layOut({40, {{"", "", {}}, {"klein", "", {}}}}),
              "Thema 1 (klein): der Name ist nicht in Großbuchstaben gespeichert"},
             {"wide", layOut({40, {{"", "", {std::string(41, 'w')}}, {"F", "", {}}}}),
              "Thema 0, Zeile 1: breiter als 40 Spalten"},
             {"target", layOut({40, {{"", "", {helpc::LinkRecord("x", 7)}}, {"F", "", {}}}}),
              "Thema 0, Zeile 1: ein Link zeigt auf Thema 7, das es nicht gibt"},
             {"tail", layOut({40, {{"", "", {}}, {"F", "", {}}}}) + "xyz", "nach dem letzten Thema folgen noch 3 Bytes"},
             {"blank", layOut({40, {{"", "", {}}, {" F", "", {}}}}), "Thema 1 ( F): der Name beginnt mit einem Leerzeichen"},
             {"foreign", "kein Hilfetext", "keine Hilfedatei"},
         }) {
        testfiles::WriteBytes(dir / (c.name + ".qxh"), c.bytes);
        const Outcome outcome = Run({"--decompile", dir / (c.name + ".qxh"), "-o", dir / (c.name + ".txt")});
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_NE(outcome.err.find(dir / (c.name + ".qxh") + ": " + c.message), std::string::npos)
            << c.name << "\n" << outcome.err;
        EXPECT_FALSE(Exists(c.name + ".txt")) << c.name;
    }
}

// --help and --version end with status 0 on standard output. Every command-line mistake ends with
// status 2, as one German line on standard error.
TEST_F(HelpcTest, CommandLineAsUsersExpectIt) {
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Aufruf: sulvara-helpc"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--decompile"), std::string::npos);

    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "sulvara-helpc " SULVARA_VERSION "\n");

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{kShippedSource}, "sulvara-helpc: wohin? Geben Sie die Ausgabedatei mit -o an"},
             {{dir / "fehlt.txt", "-o", dir / "x.qxh"}, "sulvara-helpc: " + (dir / "fehlt.txt") + " kann nicht gelesen"},
             {{"--decompile", dir / "fehlt.qxh"}, "sulvara-helpc: " + (dir / "fehlt.qxh") + " kann nicht gelesen"},
             {{kShippedSource, "-o", dir / "kein/ordner.qxh"},
              "kein/ordner.qxh kann nicht geschrieben werden: Datei nicht gefunden"},
             // The command line, in German whatever CLI11 finds.
             {{"--gibtsnicht"}, "sulvara-helpc: unbekannte Option „--gibtsnicht“ (mehr mit: sulvara-helpc --help)"},
             {{}, "sulvara-helpc: EINGABE: fehlt"},
             {{kShippedSource, "zweite.txt"}, "sulvara-helpc: unerwartetes Argument „zweite.txt“"},
             {{kShippedSource, "-o"}, "sulvara-helpc: --output: der Wert fehlt"},
             {{kShippedSource, "-o", "a.qxh", "-o", "b.qxh"}, "sulvara-helpc: --output: nur einmal erlaubt, nicht 2-mal"},
             {{"--decompile=vielleicht", kShippedHelp}, "sulvara-helpc: --decompile: „vielleicht“ ist kein gültiger Wert"},
         }) {
        const Outcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(LinesOf(outcome.err).size(), 1u) << outcome.err;
        // Fragments of English messages; "xpected" covers both "Expected" and "expected". No case
        // may let any of them through.
        for (const char* english : {"required", "xpected", " not ", "onvert", "argument", "At Most", "such file"}) {
            EXPECT_EQ(outcome.err.find(english), std::string::npos) << outcome.err;
        }
    }
}

TEST_F(HelpcTest, DecompilesToStandardOutputAndReadsTheSourceFromStandardInput) {
    const Outcome decompiled = Run({"--decompile", kShippedHelp});
    ASSERT_EQ(decompiled.status, 0);
    EXPECT_NE(decompiled.out.find("@Thema INSERATORENHAUS\n"), std::string::npos);
    testfiles::WriteBytes(dir / "quelle.txt", decompiled.out);
    // The child reads the source through standard input, given as "-". Exit codes 126 and 127 mark
    // a failed redirect or exec, so either fails the status check.
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen((dir / "quelle.txt").c_str(), "r", stdin)) _exit(126);
        execl(HELPC_PATH, HELPC_PATH, "-", "-o", (dir / "aus.qxh").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Source fed through standard input must compile to exactly the shipped file.
    EXPECT_EQ(testfiles::ReadBytes(dir / "aus.qxh"), testfiles::ReadBytes(kShippedHelp));
}

}  // namespace
