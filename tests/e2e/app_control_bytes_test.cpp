// Nothing from a file reaches the terminal as a control byte: ESC, the C1 bytes 0x80 to 0x9F, NUL and the
// other control bytes in the form's text lines, in ad records and in help topics are drawn as their code
// page 437 glyphs. Checked twice: on the screen, cell by cell, and on the raw bytes the program wrote, which
// hold no control character but those of the program's own control sequences.
#include <cstdint>
#include <string>
#include <vector>

#include "app_test.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// Sequences a file could hold that a terminal would obey: clear the screen, set the window title, reset the
// terminal, and a C1 CSI that sets a colour.
const std::string kTerminalCommands = "\x1b[2J\x1b]0;Titel\x07\x1b" "c\x9b" "31m";

// The first offence against the rule in the program's output: any C0 byte but ESC and CR, ESC not starting
// a control sequence (CSI, or ESC = and ESC > for the keypad), any byte that is not part of valid UTF-8, and
// a C1 control character (U+0080 to U+009F) however encoded. Empty when there is none.
std::string ControlBytesIn(const std::string& output) {
    auto offence = [&](std::size_t at, const std::string& what) {
        const std::size_t from = at < 20 ? 0 : at - 20;
        return what + " at byte " + std::to_string(at) + ": ..." + e2e::Escaped(output.substr(from, 40)) + "...";
    };
    for (std::size_t i = 0; i < output.size();) {
        const auto b = static_cast<std::uint8_t>(output[i]);
        if (b == 0x1B) {
            if (i + 1 < output.size() && (output[i + 1] == '=' || output[i + 1] == '>')) {
                i += 2;
                continue;
            }
            if (i + 1 >= output.size() || output[i + 1] != '[') return offence(i, "ESC without a control sequence");
            std::size_t j = i + 2;
            while (j < output.size() && output[j] >= 0x30 && output[j] <= 0x3F) ++j;
            while (j < output.size() && output[j] >= 0x20 && output[j] <= 0x2F) ++j;
            if (j >= output.size() || output[j] < 0x40 || output[j] > 0x7E) return offence(i, "a broken control sequence");
            i = j + 1;
            continue;
        }
        if (b == '\r') {  // the cursor to column 1
            ++i;
            continue;
        }
        if (b < 0x20 || b == 0x7F) return offence(i, "a control byte");
        if (b < 0x80) {
            ++i;
            continue;
        }
        // UTF-8: the length from the first byte, then continuation bytes.
        const int length = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > output.size()) return offence(i, "not UTF-8");
        char32_t ch = b & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(output[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) return offence(i, "not UTF-8");
            ch = (ch << 6) | (next & 0x3F);
        }
        if (ch >= 0x80 && ch <= 0x9F) return offence(i, "a C1 control character");
        i += static_cast<std::size_t>(length);
    }
    return "";
}

// The cells from (row, col) on show `bytes` as their CP437 glyphs (NUL as a blank); empty when they do, else
// the first few differences.
std::string GlyphDifferences(const Session& s, int row, int col, std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && out.size() < 400; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        const char32_t shown = s.CellAt(row, col + static_cast<int>(i)).ch;
        if (shown != sys::Cp437ToUnicode(byte)) {
            out += "byte " + e2e::Escaped(std::string(1, static_cast<char>(byte))) + " at column " +
                   std::to_string(col + static_cast<int>(i)) + " shows U+" + std::to_string(shown) + "\n";
        }
    }
    return out;
}

// Every byte value from `first` to `last`, less those given.
std::string ByteRange(int first, int last, std::string_view except = {}) {
    std::string bytes;
    for (int b = first; b <= last; ++b)
        if (except.find(static_cast<char>(b)) == std::string_view::npos) bytes += static_cast<char>(b);
    return bytes;
}

// ---- The form's text lines

TEST(ControlBytes, InTheFormsTextLinesAreDrawnAsGlyphs) {
    // The two blank lines of the shipped form (lines 3 and 17) become lines of control bytes: all C0 bytes but
    // CR and Ctrl-Z, which end a line, then DEL and the C1 range, then sequences a terminal would obey.
    const std::string lineA = ByteRange(0x00, 0x1F, std::string_view("\r\x1a", 2)) + "\x7f" + kTerminalCommands;
    const std::string lineB = ByteRange(0x80, 0x9F) + kTerminalCommands + "\x1b";
    ASSERT_LE(lineA.size(), 78u);
    ASSERT_LE(lineB.size(), 78u);
    ProgramDir dir;
    std::string form = dir.Read("Sulvara.use");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < form.size();) {
        const std::size_t end = form.find("\r\n", at);
        lines.push_back(form.substr(at, end - at));
        at = end == std::string::npos ? form.size() : end + 2;
    }
    ASSERT_GE(lines.size(), 18u);
    ASSERT_EQ(lines[2], "");
    ASSERT_EQ(lines[16], "");
    lines[2] = lineA;
    lines[16] = lineB;
    form.clear();
    for (const std::string& line : lines) form += line + "\r\n";
    dir.Write("Sulvara.use", form);

    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(GlyphDifferences(s, 5, 1, lineA), "") << s.Dump();
    EXPECT_EQ(GlyphDifferences(s, 19, 1, lineB), "") << s.Dump();
    EXPECT_EQ(ControlBytesIn(s.Output()), "");
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

// ---- Ad records

TEST(ControlBytes, InAdRecordsAreDrawnAsGlyphs) {
    // Every byte value over the first four text lines, terminal commands in the rubric, the name and line 5.
    std::vector<std::string> textLines;
    for (int line = 0; line < 4; ++line) textLines.push_back(ByteRange(64 * line, 64 * line + 63));
    textLines.push_back(kTerminalCommands + std::string("\x00\x1b\x9b\x85", 4) + kTerminalCommands);
    const std::string rubric = std::string("\x1b[5m\x00\x9b", 5) + "\x07\x1b";
    const std::string name = kTerminalCommands + std::string(1, '\x00') + "\x1b[?1049h\x1b[?25h";
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", Record(rubric, name, textLines, "\x1b[6n"));

    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(GlyphDifferences(s, kRubricRow, kRubricCol, rubric), "") << s.Dump();
    EXPECT_EQ(GlyphDifferences(s, kNameRow, kNameCol, name), "") << s.Dump();
    for (int line = 0; line < 5; ++line) {
        EXPECT_EQ(GlyphDifferences(s, kTextRow + line, kTextCol, textLines[static_cast<std::size_t>(line)]), "")
            << "text line " << line + 1 << "\n" << s.Dump();
    }
    EXPECT_EQ(ControlBytesIn(s.Output()), "");
    EXPECT_FALSE(s.AltScreen());

    // Shown again after a move to another ad and back, and through the field editor's own drawing.
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEDOWN).Key(VTERM_KEY_PAGEUP).Settle());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_ENTER, 2)).Key(VTERM_KEY_END).Key(VTERM_KEY_BACKSPACE).Settle());
    EXPECT_EQ(GlyphDifferences(s, kTextRow, kTextCol, textLines[0].substr(0, 63)), "") << s.Dump();
    EXPECT_EQ(ControlBytesIn(s.Output()), "");
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

// ---- Help topics

void AppendWord(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
void AppendLong(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

struct HelpTopic {
    std::string name;  // normalised
    std::string title;
    std::vector<std::string> lines;  // line bytes, markup included
};

// A Help file of the layout the viewer reads, made byte by byte.
std::string HelpFile(int width, const std::vector<HelpTopic>& topics) {
    std::string file = "MORVELIN-TEXTBANK  KENNSATZ DER INFODATEI  \r\n\x07\x1a";
    file += static_cast<char>(width);
    AppendWord(file, static_cast<unsigned>(topics.size() - 1));
    std::size_t directorySize = 0;
    for (const HelpTopic& topic : topics) directorySize += 1 + topic.name.size() + 4 + 1;
    std::string blocks;
    std::uint32_t offset = static_cast<std::uint32_t>(file.size() + directorySize);
    for (const HelpTopic& topic : topics) {
        file += static_cast<char>(topic.name.size());
        file += topic.name;
        AppendLong(file, offset + static_cast<std::uint32_t>(blocks.size()));
        file += static_cast<char>(topic.lines.size());
        blocks += static_cast<char>(topic.title.size());
        blocks += topic.title;
        for (const std::string& line : topic.lines) {
            blocks += static_cast<char>(line.size());
            blocks += line;
        }
    }
    return file + blocks;
}

TEST(ControlBytes, InHelpTopicsAreDrawnAsGlyphs) {
    constexpr int kWidth = 68;  // the shipped help's width: the window from column 4, its text from row 7, column 6
    constexpr int kTitleRow = 5, kTitleCol = 7, kTextTop = 7, kTextLeft = 6, kSearchRow = 21;
    // Every byte but the three of the markup (NUL begins a link, TAB, the tilde) as characters, 60 a line;
    // then a link whose text holds them all, which shows them as characters.
    const std::string characters = ByteRange(0x01, 0xFF, "\t~");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < characters.size(); at += 60) lines.push_back(characters.substr(at, 60));
    lines.push_back(kTerminalCommands);
    const std::string linkText = std::string("\x00\x1b\x09~\x9b", 5) + kTerminalCommands;
    std::string linkLine = std::string(1, '\x00') + static_cast<char>(linkText.size()) + linkText;
    AppendWord(linkLine, 0);
    lines.push_back(linkLine);
    const std::string title = std::string("Titel \x1b[2J") + '\0' + "\x9b" "31m\x07\x85";

    ProgramDir dir;
    dir.Write("sulvara.qxh", HelpFile(kWidth, {{"", "Inhalt", {"Index"}},
                                                {"THEMA FEHLT", "Fehlt", {"Fehlt"}},
                                                {"INSERATORENHAUS", title, lines}}));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    EXPECT_EQ(GlyphDifferences(s, kTitleRow, kTitleCol, title), "") << s.Dump();
    for (std::size_t line = 0; line + 1 < lines.size(); ++line) {
        EXPECT_EQ(GlyphDifferences(s, kTextTop + static_cast<int>(line), kTextLeft, lines[line]), "")
            << "line " << line << "\n" << s.Dump();
    }
    const int linkRow = kTextTop + static_cast<int>(lines.size()) - 1;
    EXPECT_EQ(s.CellAt(linkRow, kTextLeft).ch, U' ') << "the link's first column";
    EXPECT_EQ(GlyphDifferences(s, linkRow, kTextLeft + 1, linkText), "") << s.Dump();
    EXPECT_EQ(ControlBytesIn(s.Output()), "");

    // Typed into the search: ← is the character 0x1B, Ç the character 0x80.
    ASSERT_TRUE(s.Char(' ').Text(U"\u2190\u00c7").Settle());
    EXPECT_NE(s.RowText(kSearchRow).find("Suche: \u2190\u00c7"), std::string::npos) << s.Dump();
    EXPECT_EQ(ControlBytesIn(s.Output()), "");
}

// The checker itself finds what it is meant to find.
TEST(ControlBytes, TheOutputCheckFindsEveryKindOfControlByte) {
    EXPECT_EQ(ControlBytesIn("\x1b[0m\x1b[?25l\x1b[2;5H\x1b=\x1b>ab\r\xe2\x86\x90\xc3\x87"), "");
    for (const std::string& bad : {std::string("a\x1b]0;x\x07"), std::string("\x1b" "c"), std::string(1, '\x00'),
                                  std::string("\n"), std::string("\x9b" "31m"), std::string("\xc2\x9b"),
                                  std::string("\xc2\x85"), std::string("\x7f"), std::string("\x1b[2")}) {
        EXPECT_NE(ControlBytesIn(bad), "") << e2e::Escaped(bad);
    }
}

}  // namespace
