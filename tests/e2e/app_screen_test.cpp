// The whole program's screens: the first screen in both colour schemes, the position bar's slider, the
// end of the program with its exit screen, and embedded mode.
#include <cstdlib>
#include <functional>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

const std::string kTitle = "          Novarelikta Sulvara            -          INSERATORENHAUS 1.0         ";
const std::string kStatus = "    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr.";

struct ButtonLook {
    int col;
    const char* label;
    const char* caption;
};
constexpr ButtonLook kButtons[] = {
    {10, " F1 ", "   Hilfe   "},
    {25, " F5 ", "  Drucken  "},
    {40, " ESC ", "    Ende   "},
    {55, " F10 ", "  Sichern  "},
};

// Every SGR sequence's parameters (the program sends only ECMA-48 CSI ... m).
std::vector<std::vector<int>> SgrParameters(const std::string& output) {
    std::vector<std::vector<int>> all;
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
        if (end >= output.size() || output[end] != 'm') continue;
        std::vector<int> params;
        std::string body = output.substr(at + 2, end - at - 2);
        std::size_t pos = 0;
        for (;;) {
            std::size_t semi = body.find(';', pos);
            params.push_back(std::atoi(body.substr(pos, semi - pos).c_str()));
            if (semi == std::string::npos) break;
            pos = semi + 1;
        }
        all.push_back(params);
    }
    return all;
}

// True when some SGR sequence switches blinking on (parameter 5 outside a 38/48 colour selection).
bool SendsBlink(const std::string& output) {
    for (const auto& params : SgrParameters(output)) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i] == 38 || params[i] == 48) {
                i += (i + 1 < params.size() && params[i + 1] == 5) ? 2 : 4;
                continue;
            }
            if (params[i] == 5) return true;
        }
    }
    return false;
}

void ExpectCell(const Session& s, int row, int col, char32_t ch, int attr) {
    e2e::ScreenCell cell = s.CellAt(row, col);
    EXPECT_EQ(cell.ch, ch) << "row " << row << ", column " << col;
    EXPECT_EQ(cell.Attr(), attr) << "row " << row << ", column " << col;
}

// Column 79, rows 3 to 23: up arrow, track, slider, down arrow.
void ExpectPositionBar(const Session& s, int sliderRow) {
    ExpectCell(s, 3, 79, U'\u2191', 15);
    for (int row = 4; row <= 22; ++row) {
        if (row == sliderRow) ExpectCell(s, row, 79, U'\u2195', 79);
        else ExpectCell(s, row, 79, U'\u2591', 15);
    }
    ExpectCell(s, 23, 79, U'\u2193', 15);
}

void ExpectStatusLine(const Session& s, int adNumber, int barColour) {
    std::string expected = kStatus + " " + std::to_string(adNumber) + " ";
    expected.resize(80, ' ');
    EXPECT_EQ(s.RowText(25), expected);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.CellAt(25, col).Attr(), barColour) << "row 25, column " << col;
}

struct SchemeCase {
    const char* name;
    const char* configuration;  // nullptr: no SULVARA.QXI
    Scheme colours;
};
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class FirstScreen : public testing::TestWithParam<SchemeCase> {};

TEST_P(FirstScreen, TitleBarButtonsAndStatusLineCellByCell) {
    const SchemeCase& c = GetParam();
    ProgramDir dir;
    if (c.configuration) dir.Write("SULVARA.QXI", c.configuration);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    const Scheme& k = c.colours;

    // Row 1: the title from column 1 to 80 in the bar colour.
    EXPECT_EQ(s.RowText(1), kTitle);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.CellAt(1, col).Attr(), k.bar) << "row 1, column " << col;

    // The form: its text in the form text colour, its fields in the field colour, the rest field colour.
    EXPECT_EQ(s.Text(3, 1, 7), "Rubrik:");
    EXPECT_EQ(s.CellAt(3, 1).Attr(), k.formText);
    EXPECT_EQ(s.CellAt(6, 1).Attr(), k.formText);
    for (int col = kRubricCol; col < kRubricCol + kRubricWidth; ++col)
        ExpectCell(s, kRubricRow, col, U' ', k.field);
    for (int col = kTextCol; col < kTextCol + kTextWidth; ++col) ExpectCell(s, kTextRow + 11, col, U' ', k.field);
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(s.CellAt(row, 80).Attr(), k.field) << "row " << row;
        if (row != 3 && row != 4 && row != 6 && row != 20 && row < 22) ExpectCell(s, row, 1, U' ', k.field);
    }
    ExpectCell(s, 24, 79, U' ', k.field);

    // The position bar with the slider at the top: ad 1 of an empty Ad file.
    ExpectPositionBar(s, 4);

    // The four buttons: frame, label on the top edge, caption in the middle row, all in the field colour.
    for (const ButtonLook& b : kButtons) {
        SCOPED_TRACE(b.label);
        std::u32string top = U"\u250C", middle = U"\u2502", bottom = U"\u2558";
        std::string label = b.label, caption = b.caption;
        for (int i = 0; i < 11; ++i) {
            top += i < static_cast<int>(label.size()) ? static_cast<char32_t>(label[static_cast<std::size_t>(i)])
                                                      : U'\u2500';
            middle += static_cast<char32_t>(caption[static_cast<std::size_t>(i)]);
            bottom += U'\u2550';
        }
        top += U'\u2556';
        middle += U'\u2551';
        bottom += U'\u255D';
        const std::u32string rows[3] = {top, middle, bottom};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 13; ++i) ExpectCell(s, 22 + r, b.col + i, rows[r][static_cast<std::size_t>(i)], k.field);
        // The blank between two buttons and left of the first carries the field colour too.
        ExpectCell(s, 23, b.col - 1, U' ', k.field);
    }

    ExpectStatusLine(s, 1, k.bar);

    // Bright backgrounds are never blinking: no blinking cell, and no SGR 5 sent on this terminal.
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) EXPECT_FALSE(s.CellAt(row, col).blink) << row << "," << col;
    EXPECT_FALSE(SendsBlink(s.Output())) << e2e::Escaped(s.Output().substr(0, 300));
    EXPECT_FALSE(s.AltScreen());
}

INSTANTIATE_TEST_SUITE_P(Schemes, FirstScreen,
                         testing::Values(SchemeCase{"Scheme1", nullptr, kScheme1},
                                         SchemeCase{"Scheme1ByPalette5", "PALETTE=5\r\n", kScheme1},
                                         SchemeCase{"Scheme2", "PALETTE=9\r\n", kScheme2}),
                         [](const auto& info) { return std::string(info.param.name); });

// 8 ads and ad 2 current: p = 12.5 rounds to 12, the slider stands on row 4 + 2.
TEST(PositionBar, EightAdsWithAdTwoCurrentPutTheSliderOnRowSix) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(8));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ExpectPositionBar(s, 4);
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Settle());
    EXPECT_EQ(StatusAdNumber(s), 2);
    ExpectPositionBar(s, 6);
    // The empty slot after the last ad puts it at the bottom of the track.
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, 7)).Settle());
    EXPECT_EQ(StatusAdNumber(s), 9);
    ExpectPositionBar(s, 22);
}

// ESC, F2 and a click on the button " ESC " all end the program with the exit screen.
struct EndCase {
    const char* name;
    std::function<void(Session&)> press;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class EndOfProgram : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfProgram, ShowsTheExitScreenAndRestoresTheTerminal) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    GetParam().press(s);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();

    const std::string credits = e2e::TrimRight(s.RowText(6));
    for (int row = 1; row <= 25; ++row) {
        std::string text = e2e::TrimRight(s.RowText(row));
        if (row == 4) EXPECT_EQ(text, "Novarelikta Sulvara - Inseratorenhaus 1.1");
        else if (row == 6) EXPECT_FALSE(text.empty()) << "the credits line";
        else if (row == 9) EXPECT_EQ(s.Text(9, 1, 36), "Tsch\u00fcssi, schau mal wieder 'rein !  ");
        else EXPECT_EQ(text, "") << "row " << row;
    }
    e2e::CursorState cursor = s.Cursor();
    EXPECT_EQ(cursor.row, 11);
    EXPECT_EQ(cursor.col, 1);
    EXPECT_TRUE(cursor.visible);

    // The terminal as it was: line discipline back, mouse reports off, autowrap on.
    termios now = s.SlaveTermios(), before = s.InitialTermios();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(s.MouseMode(), 0);
    EXPECT_NE(s.Output().rfind("\x1b[?7h"), std::string::npos);
    // Nothing was stored.
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT"), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, EndOfProgram,
                         testing::Values(EndCase{"Esc", [](Session& s) { s.Key(VTERM_KEY_ESCAPE); }},
                                         EndCase{"F2", [](Session& s) { s.Key(e2e::FunctionKey(2)); }},
                                         EndCase{"EscButton", [](Session& s) { s.Click(23, 45); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every cursor position sequence (CUP, HVP) with its row, 1 when the row is left out.
std::vector<int> CursorMoveRows(const std::string& output) {
    std::vector<int> rows;
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
        if (end >= output.size() || (output[end] != 'H' && output[end] != 'f')) continue;
        rows.push_back(std::max(1, std::atoi(output.c_str() + at + 2)));
    }
    return rows;
}

// Embedded mode: started by the menu shell, whose line stays on row 1; no exit screen at the end.
TEST(EmbeddedMode, NeverWritesRowOneAndLeavesTheLastScreen) {
    ProgramDir dir;
    e2e::Options options =
        e2e::ProgramOptions(dir, {"-c", "printf 'MENUE DER DISKETTE'; exec \"$0\" /svshell", dir.Executable()});
    options.program = "/bin/sh";
    Session s(options);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(e2e::TrimRight(s.RowText(1)), "MENUE DER DISKETTE");
    EXPECT_EQ(s.CellAt(1, 1).Attr(), -1) << "row 1 keeps the shell's colours";
    for (int row = 2; row <= 24; ++row) EXPECT_EQ(s.CellAt(row, 80).Attr(), kScheme1.field) << "row " << row;
    EXPECT_EQ(s.Text(3, 1, 7), "Rubrik:");
    ExpectStatusLine(s, 1, kScheme1.bar);

    s.Text(U"biete drucker");
    ASSERT_TRUE(s.Key(VTERM_KEY_ENTER).Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "BIETE DRUCKER");
    ScreenCopy last = CopyScreen(s);

    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();
    EXPECT_EQ(ScreenDifferences(last, s), "") << s.Dump();
    const std::vector<int> moves = CursorMoveRows(s.Output());
    EXPECT_FALSE(moves.empty()) << "the program places the cursor with CUP";
    for (int row : moves) EXPECT_NE(row, 1) << e2e::Escaped(s.Output());
    EXPECT_EQ(s.Output().find("\x1b[2J"), std::string::npos) << "the screen is never cleared";
    EXPECT_EQ(s.MouseMode(), 0);
    EXPECT_TRUE(s.Cursor().visible);
}

}  // namespace
