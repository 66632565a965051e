// Shared pieces of the end-to-end tests of the whole program: starting it in its own program directory,
// the shipped form's geometry and record layout, and reading the main screen back.
#pragma once

#include <sys/wait.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace apptest {

// The shipped form: field 1 the rubric, field 2 name and street, fields 3 to 14 the twelve text lines,
// field 15 postcode and town.
constexpr int kFieldCount = 15;
constexpr int kRubricRow = 3, kRubricCol = 10, kRubricWidth = 25;
constexpr int kNameRow = 4, kNameCol = 16, kNameWidth = 60;
constexpr int kTextRow = 7, kTextCol = 2, kTextWidth = 76;  // text line i (1..12) on row 6 + i
constexpr int kTownRow = 20, kTownCol = 12, kTownWidth = 46;  // "#####" then a blank, then the town
constexpr int kRecordLength = kRubricWidth + kNameWidth + 12 * kTextWidth + kTownWidth;  // 1043

// The colours of the two schemes.
struct Scheme {
    int formText, field, bar;
};
constexpr Scheme kScheme1{26, 31, 207};
constexpr Scheme kScheme2{14, 7, 116};

inline std::string Pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// One record of the shipped form from CP437 values (each padded with blanks to its width).
inline std::string Record(const std::string& rubric, const std::string& name = "",
                          const std::vector<std::string>& lines = {}, const std::string& town = "") {
    std::string record = Pad(rubric, kRubricWidth) + Pad(name, kNameWidth);
    for (std::size_t i = 0; i < 12; ++i) record += Pad(i < lines.size() ? lines[i] : "", kTextWidth);
    return record + Pad(town, kTownWidth);
}

// An Ad file of `count` ads whose rubrics are "ANZEIGE 1", "ANZEIGE 2", ... and whose first text lines
// are "Text von Anzeige n".
inline std::string NumberedAds(int count) {
    std::string file;
    for (int n = 1; n <= count; ++n) {
        std::string number = std::to_string(n);
        file += Record("ANZEIGE " + number, "Name " + number, {"Text von Anzeige " + number}, "1000" + number);
    }
    return file;
}

// The bytes of `count` presses of one key, to send as one burst.
inline std::string Repeated(e2e::Session& s, VTermKey key, int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += s.KeyBytes(key);
    return bytes;
}

// The ad number after "Kleinanzeige Nr." on the status line, -1 when there is none.
inline int StatusAdNumber(const e2e::Session& s) {
    std::string row = s.RowText(25);
    std::size_t at = row.find("Kleinanzeige Nr.");
    if (at == std::string::npos) return -1;
    return std::atoi(row.c_str() + at + 16);
}

// The row of the position bar's slider (column 79, rows 4 to 22), 0 when there is none.
inline int SliderRow(const e2e::Session& s) {
    for (int row = 4; row <= 22; ++row)
        if (s.CellAt(row, 79).ch == U'\u2195') return row;
    return 0;
}

// A copy of all cells, to compare the screen before and after a window.
struct ScreenCopy {
    std::vector<e2e::ScreenCell> cells;
};
inline ScreenCopy CopyScreen(const e2e::Session& s) {
    ScreenCopy copy;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) copy.cells.push_back(s.CellAt(row, col));
    return copy;
}
// The cells that differ, as "row,col" with both characters and colours; empty when the screens match.
inline std::string ScreenDifferences(const ScreenCopy& before, const e2e::Session& s) {
    std::string out;
    int shown = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const e2e::ScreenCell& a = before.cells[static_cast<std::size_t>((row - 1) * 80 + col - 1)];
            e2e::ScreenCell b = s.CellAt(row, col);
            if (a.ch == b.ch && a.fg == b.fg && a.bg == b.bg) continue;
            if (shown++ < 12) {
                out += std::to_string(row) + "," + std::to_string(col) + ": U+" + std::to_string(a.ch) + "/" +
                       std::to_string(a.Attr()) + " -> U+" + std::to_string(b.ch) + "/" +
                       std::to_string(b.Attr()) + "\n";
            }
        }
    }
    if (shown > 12) out += "... " + std::to_string(shown) + " cells differ\n";
    return out;
}

inline bool ExitedWith(const e2e::Session& s, int code) {
    return s.Exited() && WIFEXITED(s.ExitStatus()) && WEXITSTATUS(s.ExitStatus()) == code;
}

// All rows of the screen as one UTF-8 string, rows separated by "|".
inline std::string ScreenText(const e2e::Session& s) {
    std::string text;
    for (int row = 1; row <= s.Rows(); ++row) text += e2e::TrimRight(s.RowText(row)) + "|";
    return text;
}

// The last colour sequence (SGR) the program wrote, empty when there is none.
inline std::string LastSgr(const std::string& output) {
    for (std::size_t at = output.rfind("\x1b["); at != std::string::npos;
         at = at == 0 ? std::string::npos : output.rfind("\x1b[", at - 1)) {
        std::size_t end = at + 2;
        while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) ++end;
        if (end < output.size() && output[end] == 'm') return output.substr(at, end + 1 - at);
    }
    return "";
}

// The terminal exactly as before the program: the termios settings, mouse reports off, the cursor shown,
// autowrap on, the colours reset as the last word, cursor keys and keypad back in normal mode.
inline void ExpectTerminalRestored(e2e::Session& s, std::size_t outputBefore = 0) {
    const termios now = s.SlaveTermios(), before = s.InitialTermios();
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc), 0) << "control characters";
    EXPECT_EQ(cfgetispeed(&now), cfgetispeed(&before));
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before));
    EXPECT_EQ(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_TRUE(s.Cursor().visible);
    const std::string tail = s.OutputSince(outputBefore);
    for (const char* reset : {"?1000l", "?1002l", "?1006l", "?7h", "?25h"})
        EXPECT_NE(tail.find(reset), std::string::npos) << reset << " missing in " << e2e::Escaped(tail);
    // A cursor shape that the program set goes back to the terminal's own, after the last one it set.
    std::size_t lastShape = std::string::npos;
    for (const char* shape : {"\x1b[4 q", "\x1b[2 q"}) {
        const std::size_t at = s.Output().rfind(shape);
        if (at != std::string::npos && (lastShape == std::string::npos || at > lastShape)) lastShape = at;
    }
    if (lastShape != std::string::npos) {
        EXPECT_NE(s.Output().find("\x1b[0 q", lastShape), std::string::npos) << "the cursor's shape is not reset";
    }
    const std::string sgr = LastSgr(s.Output());
    EXPECT_TRUE(sgr == "\x1b[0m" || sgr == "\x1b[m") << "last colour sequence " << e2e::Escaped(sgr);
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_UP), "\x1b[A");  // cursor keys back in normal mode
    EXPECT_EQ(s.KeyBytes(VTERM_KEY_KP_5), "5");     // keypad back in numeric mode
}

}  // namespace apptest
