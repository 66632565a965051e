// What the shipped help tells a reader, met as the reader meets it, where no other test does: the commands it
// shows work when typed as shown; the mask examples and the upper-case rule; where the cursor and the edit
// mode go with the keys it names; paging by key and by mouse; the buttons and which windows a click counts
// in; the help's own keys and mouse; and the Configuration file's rules with the file found in any case.
#include <filesystem>
#include <string>
#include <vector>

#include "app_test.h"
#include "test_files.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The help window of the shipped help (68 columns): its title and text rows, the scroll bar's down arrow.
constexpr int kHelpTitleRow = 5, kHelpTitleCol = 7, kHelpTextTop = 7, kHelpTextLeft = 6, kHelpWidth = 68;
constexpr int kHelpPageHeight = 11;
constexpr int kHelpScrollDownRow = 20, kHelpScrollCol = 75;
constexpr int kHelpCloseRow = 4, kHelpCloseCol = 4;

std::string HelpTitle(const Session& s) { return e2e::TrimRight(s.Text(kHelpTitleRow, kHelpTitleCol, kHelpWidth)); }
std::string HelpRow(const Session& s, int i) {
    return e2e::TrimRight(s.Text(kHelpTextTop + i, kHelpTextLeft, kHelpWidth));
}

std::string FieldText(const Session& s, int row, int col, int width) { return e2e::TrimRight(s.Text(row, col, width)); }

::testing::AssertionResult CursorAt(const Session& s, int row, int col) {
    const e2e::CursorState cursor = s.Cursor();
    if (cursor.visible && cursor.row == row && cursor.col == col) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cursor at " << cursor.row << "," << cursor.col << ", expected " << row
                                         << "," << col << "\n" << s.Dump();
}

// The line of the help topic `topic` (found by the search for its whole name) that holds `start`, from
// there to its end, as a reader of the program in `dir` sees it; empty when the topic does not show it.
std::string ShownLine(const ProgramDir& dir, const std::u32string& topic, const std::string& start) {
    Session s(e2e::ProgramOptions(dir));
    std::string line;
    if (!s.Settle() || !s.Key(e2e::FunctionKey(1)).Settle() || !s.Char(U' ').Text(topic).Key(VTERM_KEY_ENTER).Settle())
        return "";
    for (int page = 0; page < 4 && line.empty(); ++page) {
        for (int i = 0; i < kHelpPageHeight && line.empty(); ++i) {
            const std::string row = HelpRow(s, i);
            if (const std::size_t at = row.find(start); at != std::string::npos) line = row.substr(at);
        }
        if (line.empty() && !s.Key(VTERM_KEY_PAGEDOWN).Settle()) return "";
    }
    if (!s.Key(VTERM_KEY_ESCAPE).Settle()) return "";  // the help closes
    return s.Key(VTERM_KEY_ESCAPE).WaitExit() ? line : "";
}

// A home folder whose "sulvara" is the program directory, as the help's examples have it ($HOME/sulvara).
struct Home {
    ProgramDir folder{""};
    explicit Home(const ProgramDir& program) {
        std::filesystem::create_directory_symlink(program.Path(), folder.File("sulvara"));
    }
    std::string Env() const { return "HOME=" + folder.Path(); }
};

void Quit(Session& s) {
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
}

// ---------------------------------------------------------------------------------------------------------
// The commands the help shows

// "So entsteht die Datei richtig: printf 'PALETTE=7\r\n' > $HOME/sulvara/SULVARA.QXI": run in a shell as
// shown, the next start shows colour scheme 2.
TEST(HelpClaims, TheConfigurationCommandShownSelectsSchemeTwo) {
    ProgramDir dir;
    const Home home(dir);
    const std::string command = ShownLine(dir, U"sulvara.qxi", "printf ");
    ASSERT_EQ(command, "printf 'PALETTE=7\\r\\n' > $HOME/sulvara/SULVARA.QXI");
    e2e::Options options =
        e2e::ProgramOptions(dir, {"-c", command + " && exec \"$HOME/sulvara/sulvara\""}, {home.Env()});
    options.program = "/bin/sh";
    Session s(options);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("SULVARA.QXI")), "PALETTE=7\\x0D\\x0A");
    EXPECT_EQ(s.CellAt(25, 1).Attr(), kScheme2.bar) << s.Dump();
    EXPECT_EQ(s.CellAt(3, 1).Attr(), kScheme2.formText);
    Quit(s);
}

// The printer command of the topic "Drucker" ("|iconv -f CP437 -t UTF-8 >> $HOME/formulare.txt") as
// SULVARA_LPT1: the form arrives as UTF-8 text, umlauts whole, one printout after the other.
TEST(HelpClaims, ThePrinterCommandShownWritesReadableText) {
    ProgramDir dir;
    const Home home(dir);
    const std::string command = ShownLine(dir, U"drucker", "|iconv");
    ASSERT_EQ(command, "|iconv -f CP437 -t UTF-8 >> $HOME/formulare.txt");
    Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1=" + command, home.Env()}));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"gr\u00fc\u00dfe").Settle());
    for (int printout = 0; printout < 2; ++printout) {
        ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
        ASSERT_TRUE(s.Char('j').Settle());
        ASSERT_NE(ScreenText(s).find("FERTIG!"), std::string::npos) << s.Dump();
        ASSERT_TRUE(s.Char(' ').Settle());
    }
    Quit(s);
    const std::string text = testfiles::ReadBytes(home.folder.File("formulare.txt"));
    const std::string heading = " --- Anzeige f\u00fcr das QX-Sulvara --- Rubrik: GR\u00dc\u00dfE";
    const std::size_t first = text.find(heading);
    ASSERT_NE(first, std::string::npos) << e2e::Escaped(text);
    EXPECT_NE(text.find(heading, first + 1), std::string::npos) << "the second printout is appended";
    EXPECT_NE(text.find("\u2550\u2550\u2550\r\n"), std::string::npos) << e2e::Escaped(text);
}

// ---------------------------------------------------------------------------------------------------------
// Fields

// The topic "Masken": each example of its table typed into a field of that mask and left with Enter; "?"
// takes only J, N, Y and raises at once; the upper-case masks raise a to z, ä, ö, ü, é, å, ç, æ, not ß, ñ, à.
TEST(HelpClaims, TheMaskExamplesComeOutAsTheHelpShowsThem) {
    struct Case {
        const char* label;  // the form line's text before the field
        const char* mask;
        std::u32string typed;
        std::string shown;  // UTF-8, the field's whole width
    };
    const std::vector<Case> cases = {
        {"Zahl: ", "#####", U"42", "   42"},
        {"Nullen: ", "@@@@", U"12", "1200"},
        {"Rubrik: ", "LLLLLL", U"biete", "BIETE "},
        {"Mitte: ", "ccccccc", U"ja", "  ja   "},
        {"Ja/Nein: ", "?", U"xj", "J"},
        {"Gross: ", "XXXXXXXXXXXX", U"\u00f1\u00e0\u00e9\u00e7\u00e6\u00e5\u00e4\u00f6\u00fc\u00dfz",
         "\u00f1\u00e0\u00c9\u00c7\u00c6\u00c5\u00c4\u00d6\u00dc\u00dfZ "},
    };
    ProgramDir dir;
    std::string form;
    for (const Case& c : cases) form += std::string(c.label) + "<" + c.mask + ">\r\n";
    dir.Write("Sulvara.use", form);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const int row = 3 + static_cast<int>(i);
        const int col = static_cast<int>(std::string(c.label).size()) + 2;
        const int width = static_cast<int>(std::string(c.mask).size());
        ASSERT_TRUE(s.Text(c.typed).Settle());
        if (std::string(c.mask) == "?") {
            EXPECT_EQ(s.Text(row, col, width), c.shown) << "raised while typing, x refused";
            EXPECT_TRUE(CursorAt(s, row, col)) << "still in the field";
        }
        ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
        EXPECT_EQ(s.Text(row, col, width), c.shown) << c.mask << "\n" << s.Dump();
    }
    Quit(s);
}

// "In einem Zahlenteil ... springen Komma, Punkt, Schrägstrich und Klammern": from the postcode to the town.
// "Ende ... aus der Postleitzahl bringt Ende Sie erst zum Ort"; Pos1 goes to the start of the field.
TEST(HelpClaims, PostcodeAndTownKeysGoWhereTheHelpSays) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", Record("BIETE", "Hans", {"Text"}, "12345 Berlin"));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    constexpr int kTown = kTownCol + 6;
    struct Step {
        VTermKey key;
        int col;
    };
    ASSERT_TRUE(s.Key(VTERM_KEY_UP).Settle());
    ASSERT_TRUE(CursorAt(s, kTownRow, kTown));
    for (const Step& step : {Step{VTERM_KEY_HOME, kTownCol}, Step{VTERM_KEY_END, kTown}, Step{VTERM_KEY_END, kTown + 6},
                             Step{VTERM_KEY_HOME, kTownCol}}) {
        ASSERT_TRUE(s.Key(step.key).Settle());
        EXPECT_TRUE(CursorAt(s, kTownRow, step.col));
    }
    EXPECT_EQ(FieldText(s, kTownRow, kTownCol, kTownWidth), "12345 Berlin");

    // Entered anew, a new postcode ended by a comma: right-justified, and the town follows.
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Key(VTERM_KEY_UP).Settle());
    ASSERT_TRUE(s.Text(U"12,").Settle());
    EXPECT_TRUE(CursorAt(s, kTownRow, kTown));
    ASSERT_TRUE(s.Text(U"Bonn").Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(FieldText(s, kTownRow, kTownCol, kTownWidth), "   12 Bonn");
    Quit(s);
}

std::vector<VTermKey> RightsThenLeft(std::size_t rights) {
    std::vector<VTermKey> keys(rights, VTERM_KEY_RIGHT);
    keys.push_back(VTERM_KEY_LEFT);
    return keys;
}

// The topic "Ändern": after Einfg a character overwrites; Pos1, a click, and the cursor pushing past the start
// or the end of the field part bring back insert mode (the cursor an underline), a move inside it does not.
TEST(HelpClaims, InsertModeComesBackWhereTheHelpSays) {
    struct Case {
        const char* name;
        std::vector<VTermKey> keys;  // after Pos1 and Einfg, with the cursor on the first position
        int clickOffset;             // a click on this position of the rubric after the keys; -1: none
        bool inserting;
        const char* rubric;  // after typing z
    };
    const std::vector<Case> cases = {
        {"Right inside the part", {VTERM_KEY_RIGHT}, -1, false, "AZCDEFGHIJKLMNOPQRSTUVWXY"},
        {"Left at the start", {VTERM_KEY_LEFT}, -1, true, "ZABCDEFGHIJKLMNOPQRSTUVWX"},
        {"Home", {VTERM_KEY_RIGHT, VTERM_KEY_HOME}, -1, true, "ZABCDEFGHIJKLMNOPQRSTUVWX"},
        {"a click in the field", {}, 5, true, "ABCDEZFGHIJKLMNOPQRSTUVWX"},
        // 24 steps reach the last position, the 25th pushes past the end; Left then moves inside the part.
        {"Right past the end", RightsThenLeft(25), -1, true, "ABCDEFGHIJKLMNOPQRSTUVWZX"},
        {"Right to the last position", RightsThenLeft(24), -1, false, "ABCDEFGHIJKLMNOPQRSTUVWZY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDir dir;
        dir.Write("ANZEIGEN.DAT", Record("ABCDEFGHIJKLMNOPQRSTUVWXY"));
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        ASSERT_TRUE(s.Key(VTERM_KEY_HOME).Key(VTERM_KEY_INS).Settle());
        ASSERT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
        std::string keys;
        for (VTermKey key : c.keys) keys += s.KeyBytes(key);
        ASSERT_TRUE(s.Send(keys).Settle());
        if (c.clickOffset >= 0) {
            ASSERT_TRUE(s.Click(kRubricRow, kRubricCol + c.clickOffset).Settle());
        }
        EXPECT_EQ(s.CursorShape(),
                  c.inserting ? VTERM_PROP_CURSORSHAPE_UNDERLINE : VTERM_PROP_CURSORSHAPE_BLOCK);
        ASSERT_TRUE(s.Text(U"z").Settle());
        EXPECT_EQ(FieldText(s, kRubricRow, kRubricCol, kRubricWidth), c.rubric);
        Quit(s);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Paging, buttons, dialogs

// The topic "Blättern": after PgUp and PgDn the cursor is in the rubric; paging with the mouse keeps the
// field. PgDn on the empty form keeps what was typed there.
TEST(HelpClaims, PagingByKeyStartsInTheRubricByMouseKeepsTheField) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(3));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_ENTER, 2)).Settle());
    ASSERT_TRUE(CursorAt(s, kTextRow, kTextCol + 18));  // behind "Text von Anzeige 1"

    // A click in the middle of the track: p = 50 of 3 ads, 2.5, ad 2.
    ASSERT_TRUE(s.Click(13, 79).Settle());
    EXPECT_EQ(StatusAdNumber(s), 2);
    EXPECT_TRUE(CursorAt(s, kTextRow, kTextCol + 18));
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), 3);
    EXPECT_TRUE(CursorAt(s, kRubricRow, kRubricCol + 9));

    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    ASSERT_EQ(StatusAdNumber(s), 4);
    ASSERT_TRUE(s.Text(U"neu").Key(VTERM_KEY_ENTER).Text(U"Erika").Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), 4);
    EXPECT_EQ(FieldText(s, kRubricRow, kRubricCol, kRubricWidth), "NEU");
    EXPECT_EQ(FieldText(s, kNameRow, kNameCol, kNameWidth), "Erika");
    EXPECT_TRUE(CursorAt(s, kRubricRow, kRubricCol + 3));
    Quit(s);
}

// "Drücken Sie F5 oder den Knopf »F5 Drucken«", "ein Mausklick zählt hier nicht", and "Im Druckfenster und in
// Meldungen zählt nur die Tastatur": a click neither answers the print dialog, nor closes it after
// "FERTIG!", nor closes the message of an F10 that could not store; a key does each.
TEST(HelpClaims, TheF5ButtonPrintsAndOnlyKeysAnswerItsDialogAndMessages) {
    {
        ProgramDir dir;
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        ASSERT_TRUE(s.Text(U"gruss").Settle());
        const ScreenCopy form = CopyScreen(s);
        ASSERT_TRUE(s.Click(23, 30).Settle());
        EXPECT_NE(ScreenText(s).find("Die Anzeige soll gedruckt werden!"), std::string::npos) << s.Dump();
        ASSERT_TRUE(s.Click(14, 40).Settle());
        EXPECT_NE(ScreenText(s).find("Die Anzeige soll gedruckt werden!"), std::string::npos) << s.Dump();
        EXPECT_FALSE(std::filesystem::exists(dir.File("LPT1.out"))) << "a click prints nothing";
        ASSERT_TRUE(s.Char('j').Settle());
        EXPECT_NE(ScreenText(s).find("FERTIG!"), std::string::npos) << s.Dump();
        ASSERT_TRUE(s.Click(14, 40).Settle());
        EXPECT_NE(ScreenText(s).find("FERTIG!"), std::string::npos) << "a click does not close it";
        ASSERT_TRUE(s.Char(' ').Settle());
        EXPECT_EQ(ScreenDifferences(form, s), "");
        EXPECT_NE(dir.Read("LPT1.out").find("Rubrik: GRUSS"), std::string::npos);
        Quit(s);
    }
    ProgramDir dir;
    const std::string file = NumberedAds(1);
    dir.Write("ANZEIGEN.DAT", file);
    const auto started = StartWithFileSizeLimit(e2e::ProgramOptions(dir), file.size());  // no room for ad 2
    ASSERT_TRUE(started);
    Session& s = *started;
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    ASSERT_TRUE(s.Text(U"neu").Key(e2e::FunctionKey(10)).Settle());
    ASSERT_NE(ScreenText(s).find("Die Anzeige wurde NICHT gesichert!"), std::string::npos) << s.Dump();
    ASSERT_TRUE(s.Click(12, 40).Settle());
    EXPECT_NE(ScreenText(s).find("Die Anzeige wurde NICHT gesichert!"), std::string::npos)
        << "a click does not close it";
    ASSERT_TRUE(s.Char(' ').Settle());
    EXPECT_EQ(ScreenText(s).find("NICHT gesichert"), std::string::npos) << s.Dump();
    EXPECT_EQ(FieldText(s, kRubricRow, kRubricCol, kRubricWidth), "NEU");
    Quit(s);
}

// ---------------------------------------------------------------------------------------------------------
// The help

// The topic "Hilfe" and the help's part of "Maus": Ende and Pos1 choose the last and the first link shown,
// Alt+F1 steps back, a letter searches whatever the case of an umlaut, the scroll bar's arrow and "-" move a
// line, and the mark ■ at the top left closes the help, leaving the form as it was.
TEST(HelpClaims, TheHelpsKeysAndMouseDoWhatTheTopicHilfeSays) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const ScreenCopy form = CopyScreen(s);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    const std::string start = HelpTitle(s);
    ASSERT_EQ(start, "Willkommen bei Sulvara");

    ASSERT_TRUE(s.Key(VTERM_KEY_END).Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(HelpTitle(s), "Das Einsendeformular drucken mit F5");
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1), VTERM_MOD_ALT).Settle());
    EXPECT_EQ(HelpTitle(s), start);
    ASSERT_TRUE(s.Key(VTERM_KEY_HOME).Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(HelpTitle(s), "Von Anzeige zu Anzeige bl\u00e4ttern");

    ASSERT_TRUE(s.Text(U"\u00c4nd").Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(HelpTitle(s), "Text in einem Feld \u00e4ndern");

    const std::string firstRow = HelpRow(s, 0), secondRow = HelpRow(s, 1);
    ASSERT_TRUE(s.Click(kHelpScrollDownRow, kHelpScrollCol).Settle());
    EXPECT_EQ(HelpRow(s, 0), secondRow);
    ASSERT_TRUE(s.Char('-').Settle());
    EXPECT_EQ(HelpRow(s, 0), firstRow);

    ASSERT_TRUE(s.Click(kHelpCloseRow, kHelpCloseCol).Settle());
    EXPECT_EQ(ScreenDifferences(form, s), "");
    Quit(s);
}

// ---------------------------------------------------------------------------------------------------------
// Files

// The topics "SULVARA.QXI" and "Dateien": the file is found whatever the case of its name; blanks and the
// case of the key do not count; only the last character counts; a line ended by LF alone, or by nothing,
// keeps scheme 1, one followed by the DOS end-of-file mark does not; only the first line counts. Each start
// in a folder without an Ad file creates an empty one.
TEST(HelpClaims, TheConfigurationFileAsTheHelpDescribesIt) {
    struct Case {
        const char* name;
        const char* bytes;
        Scheme scheme;
    };
    const Case cases[] = {
        {"sulvara.qxi", "PALETTE=7\r\n", kScheme2},    {"Sulvara.Qxi", "palette = 8\r\n", kScheme2},
        {"SULVARA.QXI", "PALETTE=17\r\n", kScheme2},   {"SULVARA.QXI", "PALETTE=7\n", kScheme1},
        {"SULVARA.QXI", "PALETTE=7", kScheme1},        {"SULVARA.QXI", "PALETTE=7\x1A", kScheme2},
        {"SULVARA.QXI", "PALETTE=1\r\nPALETTE=7\r\n", kScheme1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " holding " + e2e::Escaped(c.bytes));
        ProgramDir dir;
        ASSERT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.DAT")));
        dir.Write(c.name, c.bytes);
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        EXPECT_EQ(s.CellAt(25, 1).Attr(), c.scheme.bar);
        EXPECT_EQ(s.CellAt(3, 1).Attr(), c.scheme.formText);
        EXPECT_TRUE(std::filesystem::exists(dir.File("ANZEIGEN.DAT")));
        EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");
        Quit(s);
    }
}

}  // namespace
