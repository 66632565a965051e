// The print dialog and the printed mail-in form, headless, printing into real files and commands.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "print/print.h"
#include "test_support.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

using printtest::ReadAll;
using printtest::ScopedEnv;
using printtest::TempDir;

constexpr ui::Attr kDialog = 79;

std::string Pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// A form with fields of these widths; only the widths and the count matter for printing.
store::FormTemplate MakeForm(const std::vector<int>& widths) {
    store::FormTemplate form;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        form.FormLines.emplace_back();
        form.Fields.push_back({static_cast<int>(i) + 1, 1, std::string(static_cast<std::size_t>(widths[i]), 'X')});
    }
    return form;
}

std::string Crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

const std::string kHeading = " --- Anzeige f\x81r das QX-Sulvara --- Rubrik: ";
const std::string kSeparator = " " + std::string(76, '=');
const std::string kSignature = " Datum / Unterschrift:  ___.___.___  /  ___________________";
const std::string kClosing = " " + std::string(76, '\xCD');

// What the user sees and does: at each wait for a key the idle hook takes a picture of the screen and
// types the next keys of the script. A wait with no keys left ends the test (HeadlessStarved).
struct Session {
    std::vector<std::vector<ui::KeyPair>> keysAtWait;
    std::vector<std::vector<ui::Cell>> screens;
};
Session* session = nullptr;

std::vector<ui::Cell> Screen() {
    std::vector<ui::Cell> cells;
    for (int row = 1; row <= ui::kRows; ++row) {
        for (int col = 1; col <= ui::kCols; ++col) cells.push_back(ui::ReadCell(row, col));
    }
    return cells;
}

std::string RowOf(const std::vector<ui::Cell>& screen, int row) {
    std::string text;
    for (int col = 1; col <= ui::kCols; ++col)
        text.push_back(static_cast<char>(screen[(row - 1) * 80 + col - 1].ch));
    return text;
}

ui::Cell CellOf(const std::vector<ui::Cell>& screen, int row, int col) {
    return screen[(row - 1) * 80 + col - 1];
}

void OnIdle() {
    std::size_t wait = session->screens.size();
    session->screens.push_back(Screen());
    if (wait < session->keysAtWait.size()) {
        for (ui::KeyPair key : session->keysAtWait[wait]) ui::test::PushKey(key);
    }
}

// A main screen to print over: every cell different, in many colours.
void DrawBackground() {
    for (int row = 1; row <= ui::kRows; ++row) {
        for (int col = 1; col <= ui::kCols; ++col) {
            ui::WriteCell(row, col,
                          ui::Cell{static_cast<std::uint8_t>(33 + (row * 7 + col) % 200),
                                   static_cast<ui::Attr>((row + col) % 128)});
        }
    }
}

class PrintAdTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string printout = dir / "printout.prn";
    Session script;
    std::vector<ui::Cell> before;

    void SetUp() override {
        ui::InitHeadless();
        DrawBackground();
        before = Screen();
        session = &script;
        ui::SetIdleHook(OnIdle);
        setenv("SULVARA_LPT1", printout.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SULVARA_LPT1");
        session = nullptr;
    }

    // Prints with these keys typed at the waits; checks that the screen is as before afterwards.
    void Print(const store::FormTemplate& form, const store::FieldValues& values,
               std::vector<std::vector<ui::KeyPair>> keys, const store::FileIdentity& adFile = {}) {
        script.keysAtWait = std::move(keys);
        const store::FieldValues copy = values;
        print::PrintAd(form, values, adFile);
        EXPECT_EQ(values, copy);
        EXPECT_EQ(ui::WindowCount(), 0);
        EXPECT_TRUE(Screen() == before) << "the screen under the dialog was not put back";
    }
};

TEST_F(PrintAdTest, AskingDialogCells) {
    Print(MakeForm({10, 10, 76, 10}), {Pad("a", 10), Pad("b", 10), Pad("c", 76), Pad("d", 10)},
          {{ui::keys::Esc}});
    ASSERT_EQ(script.screens.size(), 1u);
    const std::vector<ui::Cell>& s = script.screens[0];
    // Frame: double lines above and below, single at the sides, corners of the mixed style.
    EXPECT_EQ(CellOf(s, 10, 10), (ui::Cell{0xD5, kDialog}));
    EXPECT_EQ(CellOf(s, 10, 69), (ui::Cell{0xB8, kDialog}));
    EXPECT_EQ(CellOf(s, 18, 10), (ui::Cell{0xD4, kDialog}));
    EXPECT_EQ(CellOf(s, 18, 69), (ui::Cell{0xBE, kDialog}));
    for (int col = 11; col <= 68; ++col) {
        EXPECT_EQ(CellOf(s, 10, col), (ui::Cell{0xCD, kDialog})) << col;
        EXPECT_EQ(CellOf(s, 18, col), (ui::Cell{0xCD, kDialog})) << col;
    }
    for (int row = 11; row <= 17; ++row) {
        EXPECT_EQ(CellOf(s, row, 10), (ui::Cell{0xB3, kDialog})) << row;
        EXPECT_EQ(CellOf(s, row, 69), (ui::Cell{0xB3, kDialog})) << row;
    }
    // Shadow: columns 70 and 71 on rows 11 to 19, row 19 from column 12: attribute 7, characters kept.
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            bool inDialog = row >= 10 && row <= 18 && col >= 10 && col <= 69;
            bool inShadow =
                (row >= 11 && row <= 19 && (col == 70 || col == 71)) || (row == 19 && col >= 12 && col <= 71);
            ui::Cell old = CellOf(before, row, col);
            if (inShadow) {
                EXPECT_EQ(CellOf(s, row, col), (ui::Cell{old.ch, 7})) << row << "," << col;
            } else if (!inDialog) {
                EXPECT_EQ(CellOf(s, row, col), old) << row << "," << col;
            } else if (row > 10 && row < 18 && col > 10 && col < 69) {
                EXPECT_EQ(CellOf(s, row, col).attr, kDialog) << row << "," << col;
            }
        }
    }
    auto interior = [&](int row) { return RowOf(s, row).substr(10, 58); };
    EXPECT_EQ(interior(13), Pad(std::string(13, ' ') + "Die Anzeige soll gedruckt werden!", 58));
    EXPECT_EQ(interior(14), Pad(std::string(15, ' ') + "Der Drucker mu\xE1 bereit sein!", 58));
    EXPECT_EQ(interior(16), Pad(std::string(6, ' ') + "Zum Drucken irgendeine Taste!  ESC = Abbrechen", 58));
    for (int row : {11, 12, 15, 17}) EXPECT_EQ(interior(row), std::string(58, ' ')) << row;
}

// ESC prints nothing and opens nothing; keys typed before the question are discarded.
TEST_F(PrintAdTest, EscSendsNothing) {
    ui::test::PushKey(ui::keys::F1);  // typed ahead: must not start printing
    Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{ui::keys::Esc}});
    EXPECT_EQ(script.screens.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(printout));
}

// Any other key prints, F1 included; an ESC typed ahead of the question does not cancel.
TEST_F(PrintAdTest, AnyOtherKeyPrints) {
    for (ui::KeyPair key : {ui::keys::F1, ui::keys::Enter, ui::keys::Space, ui::KeyPair{'j', 36}}) {
        std::filesystem::remove(printout);
        script.screens.clear();
        ui::test::PushKey(ui::keys::Esc);
        Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{key}, {ui::keys::Esc}});
        EXPECT_TRUE(std::filesystem::exists(printout)) << int(key.ch) << "," << int(key.scan);
        ASSERT_EQ(script.screens.size(), 2u);
        EXPECT_EQ(RowOf(script.screens[1], 14).substr(36, 7), "FERTIG!");
        EXPECT_EQ(RowOf(script.screens[1], 14).substr(10, 58), Pad(std::string(26, ' ') + "FERTIG!", 58));
        EXPECT_EQ(CellOf(script.screens[1], 14, 37).attr, kDialog);
    }
}

// An ad with umlauts and box characters, a text line of 76 blanks left out, one of 75 blanks kept.
TEST_F(PrintAdTest, PrintoutMatchesFixture) {
    store::FormTemplate form = MakeForm({20, 40, 76, 75, 76, 76, 30});
    store::FieldValues values = {
        Pad("Verk\x84ufe: M\x94" "bel", 20),
        Pad("J\x81rgen M\x81\xE1ig, Hauptstra\xE1" "e 5", 40),
        Pad("Biete \xDA\xC4\xC4\xBF K\x84sten \xB3 mit W\x81rfeln \xCD\xCD\xCD \x99l & \x8Erger \xAB Preis",
            76),
        std::string(75, ' '),
        std::string(76, ' '),
        Pad("Zustand: sehr gut, kaum ben\x81tzt. Abholung in D\x81sseldorf.", 76),
        Pad("Tel. 0211/123456 ab 18 Uhr", 30),
    };
    printtest::WriteAll(printout, "earlier printout\r\n");
    Print(form, values, {{ui::keys::Enter}, {ui::keys::Enter}});
    EXPECT_EQ(ReadAll(printout),
              "earlier printout\r\n" + ReadAll(SULVARA_SOURCE_DIR "/tests/fixtures/printout_umlauts.bin"));
}

// Which lines the form has for 1, 2, 3 and 4 fields, and a rubric that makes line 2 exactly 80 long.
TEST_F(PrintAdTest, LinesForFieldCounts) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        store::FieldValues values;
        std::vector<std::string> lines;
    };
    const std::string r36 = Pad("Rubrik sechsunddrei\xE1ig breit", 36);
    const std::vector<Case> cases = {
        {"one field: no line of field 2; the last field, here the rubric, has its line",
         {8},
         {"Rubrik 1"},
         {" ", kHeading + "Rubrik 1", " ", kSeparator, " Rubrik 1", " ", kSignature, kClosing}},
        {"two fields: field 2 twice",
         {4, 6},
         {"Rub ", "Name 2"},
         {" ", kHeading + "Rub ", " ", kSeparator, " Name 2", " Name 2", " ", kSignature, kClosing}},
        {"three fields: no text line",
         {4, 6, 5},
         {"Rub ", "Name 2", "Tel 3"},
         {" ", kHeading + "Rub ", " ", kSeparator, " Name 2", " Tel 3", " ", kSignature, kClosing}},
        {"a blank 76-wide text line is left out, the next follows directly",
         {4, 6, 76, 76, 76, 5},
         {"Rub ", "Name 2", std::string(76, ' '), Pad("zweite", 76), std::string(76, ' '), "Tel 6"},
         {" ", kHeading + "Rub ", " ", Pad(" zweite", 77), kSeparator, " Name 2", " Tel 6", " ", kSignature,
          kClosing}},
        {"blank field 2 and last field are printed",
         {4, 6, 5},
         {"Rub ", "      ", "     "},
         {" ", kHeading + "Rub ", " ", kSeparator, "       ", "      ", " ", kSignature, kClosing}},
        {"rubric 36 wide: line 2 is 80 long and followed by an empty line",
         {36, 6, 5},
         {r36, "Name 2", "Tel 3"},
         {" ", kHeading + r36, "", " ", kSeparator, " Name 2", " Tel 3", " ", kSignature, kClosing}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(printout);
        Print(MakeForm(c.widths), c.values, {{ui::keys::Enter}, {ui::keys::Enter}});
        EXPECT_EQ(ReadAll(printout), Crlf(c.lines)) << c.name;
        script.screens.clear();
    }
}

// Keys typed while the form is sent are kept: the first ends the "FERTIG!" wait at once.
TEST_F(PrintAdTest, KeyTypedWhilePrintingEndsTheLastWait) {
    Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{ui::keys::Enter, ui::KeyPair{'x', 45}}});
    EXPECT_EQ(script.screens.size(), 1u);  // no second wait
    EXPECT_TRUE(std::filesystem::exists(printout));
    EXPECT_FALSE(ui::PollInput(0));
}

// "Bin beschäftigt!" is on screen while the printer works: the command holds the printout until the test
// has looked at the screen.
TEST_F(PrintAdTest, BusyWhilePrinting) {
    std::string ready = dir / "ready", go = dir / "go", out = dir / "out";
    ASSERT_EQ(mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    setenv("SULVARA_LPT1", ("|cat > '" + out + "'; echo > '" + ready + "'; read line < '" + go + "'").c_str(),
           1);
    std::string busyRow;
    ui::Cell busyCell{};
    std::thread observer([&] {
        int fd = open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 20000) == 1) {
            busyRow = ui::test::RowText(14);
            busyCell = ui::ReadCell(14, 32);
        }
        close(fd);
        int writer = open(go.c_str(), O_WRONLY | O_CLOEXEC);
        ssize_t ignored = write(writer, "\n", 1);
        (void)ignored;
        close(writer);
    });
    Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{ui::keys::Enter}, {ui::keys::Enter}});
    observer.join();
    EXPECT_EQ(busyRow.substr(10, 58), Pad(std::string(21, ' ') + "Bin besch\x84" "ftigt!", 58));
    EXPECT_EQ(busyCell, (ui::Cell{'B', kDialog}));
    EXPECT_EQ(ReadAll(out).substr(0, 3), " \r\n");
}

// A printer failure is shown in the dialog with its number and reason; keys pressed meanwhile do not
// close it unseen; afterwards the screen and the values are as before.
TEST_F(PrintAdTest, FailureIsShownInTheDialog) {
    struct Case {
        std::string target;
        std::vector<std::string> rows;  // rows 12 to 16, centred texts
    };
    const std::string missing = dir / "no/such/folder/out.prn";
    const std::vector<Case> cases = {
        {missing,
         {"Drucken fehlgeschlagen (Fehler 57)", "Nicht zu \x94" "ffnen: Datei nicht gefunden", missing, "",
          "Weiter mit irgendeiner Taste!"}},
        {"|cat >/dev/null; echo 'Drucker hat kein Papier' >&2; exit 1",
         {"Drucken fehlgeschlagen (Fehler 57)", "Befehl endete mit Status 1", "Drucker hat kein Papier", "",
          "Weiter mit irgendeiner Taste!"}},
        {"/dev/full",
         {"Drucken fehlgeschlagen (Fehler 27)", "Datentr\x84ger ist voll", "/dev/full", "",
          "Weiter mit irgendeiner Taste!"}},
    };
    for (const Case& c : cases) {
        setenv("SULVARA_LPT1", c.target.c_str(), 1);
        script.screens.clear();
        printtest::OutputCapture capture;
        Print(MakeForm({10, 10, 76}), {Pad("a", 10), Pad("b", 10), Pad("c", 76)},
              {{ui::keys::Enter, ui::KeyPair{'x', 45}}, {ui::keys::Enter}});
        EXPECT_EQ(capture.Text(), "");
        ASSERT_EQ(script.screens.size(), 2u) << c.target;
        const std::vector<ui::Cell>& s = script.screens[1];
        for (int i = 0; i < 5; ++i) {
            const std::string& text = c.rows[static_cast<std::size_t>(i)];
            std::string expected = std::string((79 - text.size()) / 2 - 10, ' ') + text;
            EXPECT_EQ(RowOf(s, 12 + i).substr(10, 58), Pad(expected, 58)) << c.target << " row " << 12 + i;
        }
        EXPECT_EQ(CellOf(s, 12, 30).attr, kDialog);
        EXPECT_EQ(CellOf(s, 10, 10).ch, 0xD5);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

// A long reason or detail is broken into rows that stay inside the frame.
TEST_F(PrintAdTest, LongFailureTextStaysInsideTheDialog) {
    setenv("SULVARA_LPT1",
           "|cat >/dev/null; echo 'eins zwei drei vier fuenf sechs sieben acht neun zehn elf zwoelf dreizehn "
           "vierzehn' >&2; exit 3",
           1);
    Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{ui::keys::Enter}, {ui::keys::Esc}});
    ASSERT_EQ(script.screens.size(), 2u);
    const std::vector<ui::Cell>& s = script.screens[1];
    EXPECT_EQ(RowOf(s, 13).substr(10, 58), Pad(std::string(16, ' ') + "Befehl endete mit Status 3", 58));
    EXPECT_EQ(RowOf(s, 14).substr(10, 58),
              Pad("   eins zwei drei vier fuenf sechs sieben acht neun zehn", 58));
    EXPECT_EQ(RowOf(s, 15).substr(10, 58), Pad(std::string(15, ' ') + "elf zwoelf dreizehn vierzehn", 58));
    for (int row = 11; row <= 17; ++row) {
        EXPECT_EQ(CellOf(s, row, 10).ch, 0xB3);
        EXPECT_EQ(CellOf(s, row, 69).ch, 0xB3);
    }
}

// A reason longer than the dialog's three rows: the window grows downwards to show all of it, and near
// the bottom of the screen upwards; only a text longer than the screen is cut, marked with "...".
TEST_F(PrintAdTest, TheFailureWindowGrowsToShowTheWholeReason) {
    struct Case {
        int words;
        int top, bottom;  // the window's frame rows
        bool cut;
    };
    for (const Case& c : {Case{40, 10, 21, false}, Case{200, 2, 24, true}}) {
        std::string line;
        for (int i = 1; i <= c.words; ++i) line += "wort" + std::to_string(i) + " ";
        line.pop_back();
        setenv("SULVARA_LPT1", ("|cat >/dev/null; echo '" + line + "' >&2; exit 3").c_str(), 1);
        script.screens.clear();
        Print(MakeForm({10, 10}), {Pad("a", 10), Pad("b", 10)}, {{ui::keys::Enter}, {ui::keys::Esc}});
        ASSERT_EQ(script.screens.size(), 2u) << c.words;
        const std::vector<ui::Cell>& s = script.screens[1];
        EXPECT_EQ(CellOf(s, c.top, 10).ch, sys::cp437::HDoubleTopLeft) << c.words;
        EXPECT_EQ(CellOf(s, c.bottom, 10).ch, sys::cp437::HDoubleBottomLeft) << c.words;
        EXPECT_EQ(CellOf(s, c.bottom + 1, 12).attr, ui::kPlainAttr) << "the shadow below, " << c.words;
        std::string shown;
        for (int row = c.top + 3; row <= c.bottom - 3; ++row) {
            std::string text = RowOf(s, row).substr(10, 58);
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            shown += (shown.empty() ? "" : " ") + text;
        }
        EXPECT_EQ(RowOf(s, c.bottom - 2).find("Weiter mit irgendeiner Taste!"), 25u) << c.words;
        if (c.cut) {
            EXPECT_EQ(shown.rfind("Befehl endete mit Status 3 " + line.substr(0, 40), 0), 0u) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
        } else {
            EXPECT_EQ(shown, "Befehl endete mit Status 3 " + line);
        }
    }
}

}  // namespace
