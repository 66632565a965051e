// The terminal's flush: exact bytes for the common cases, and a small terminal model that checks that
// whatever the flush sends brings the terminal to the video memory. Then the restore after SIGTERM in a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "ui/flush.h"

namespace ui::detail {
namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // its own inverse
// The VGA palette's colours, and their nearest entries in the 256-colour palette (light grey #AAAAAA is the
// grey #A8A8A8, dark grey #555555 the grey #585858, brown #AA5500 the cube's #AF5F00).
constexpr std::array<int, 3> kVga[16] = {
    {0, 0, 0},    {0, 0, 170},    {0, 170, 0},    {0, 170, 170},   {170, 0, 0},    {170, 0, 170},
    {170, 85, 0}, {170, 170, 170}, {85, 85, 85},  {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
constexpr int kNearestEntries[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// A terminal as the flush may assume it: autowrap off, the sequences the flush uses, nothing else. Any
// other control byte or sequence is a failure.
struct TerminalModel {
    struct Shown {
        char32_t ch = U'?';
        int fg = -1, bg = -1;  // -1: the terminal's default colour
    };
    int rows = 25, cols = 80;
    std::vector<Shown> cells;
    int row = 1, col = 1;
    bool cursorVisible = true;
    int fg = -1, bg = -1;
    bool bold = false, blink = false;  // Linux console: bright text and bright background
    bool linuxConsole = false;
    int shape = -1;  // the cursor's shape as an EditMode; -1: the terminal's own

    explicit TerminalModel(int width = 80, bool linux = false, int height = 25)
        : rows(height), cols(width), cells(std::size_t(height * width)), linuxConsole(linux) {}

    Shown& At(int r, int c) { return cells[std::size_t((r - 1) * cols + (c - 1))]; }

    // The DOS colour that an extended colour (38 or 48, then 5;entry or 2;r;g;b) stands for.
    static int ExtendedColour(const std::vector<int>& params, std::size_t& i) {
        if (i + 1 < params.size() && params[i + 1] == 5 && i + 2 < params.size()) {
            const int entry = params[i + 2];
            i += 2;
            for (int colour = 0; colour < 16; ++colour)
                if (kNearestEntries[colour] == entry) return colour;
            ADD_FAILURE() << "palette entry " << entry;
            return -1;
        }
        if (i + 4 < params.size() && params[i + 1] == 2) {
            const std::array<int, 3> rgb{params[i + 2], params[i + 3], params[i + 4]};
            i += 4;
            for (int colour = 0; colour < 16; ++colour)
                if (kVga[colour] == rgb) return colour;
            ADD_FAILURE() << "RGB " << rgb[0] << ";" << rgb[1] << ";" << rgb[2];
            return -1;
        }
        ADD_FAILURE() << "extended colour without its values";
        return -1;
    }

    void Sgr(const std::vector<int>& params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int p = params[i];
            if (p == 38) fg = ExtendedColour(params, i);
            else if (p == 48) bg = ExtendedColour(params, i);
            else if (p == 0) fg = bg = -1, bold = blink = false;
            else if (linuxConsole && p == 1) bold = true;
            else if (linuxConsole && p == 22) bold = false;
            else if (linuxConsole && p == 5) blink = true;
            else if (linuxConsole && p == 25) blink = false;
            else if (p >= 30 && p <= 37) fg = kAnsiColour[p - 30];
            else if (p >= 40 && p <= 47) bg = kAnsiColour[p - 40];
            else if (!linuxConsole && p >= 90 && p <= 97) fg = 8 + kAnsiColour[p - 90];
            else if (!linuxConsole && p >= 100 && p <= 107) bg = 8 + kAnsiColour[p - 100];
            else ADD_FAILURE() << "SGR " << p;
        }
    }

    void Csi(std::string_view params, char final) {
        const bool privateMode = !params.empty() && params[0] == '?';
        std::vector<int> n;
        if (!params.empty()) {
            std::string text(params.substr(privateMode ? 1 : 0));
            std::size_t pos = 0;
            while (true) {
                const std::size_t end = text.find(';', pos);
                const std::string part = text.substr(pos, end - pos);
                n.push_back(part.empty() ? -1 : std::stoi(part));
                if (end == std::string::npos) break;
                pos = end + 1;
            }
        }
        auto arg = [&](std::size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
        if (final == 'q' && !params.empty() && params.back() == ' ') {  // the cursor's shape
            shape = params.substr(0, params.size() - 1) == "4" ? 0 : 1;
            return;
        }
        if (privateMode) {
            ASSERT_EQ(n.size(), 1u);
            ASSERT_EQ(n[0], 25) << "private mode " << n[0];
            cursorVisible = final == 'h';
            return;
        }
        switch (final) {
            case 'H': row = std::min(arg(0), rows), col = std::min(arg(1), cols); break;
            case 'A': row = std::max(row - arg(0), 1); break;
            case 'B': row = std::min(row + arg(0), rows); break;
            case 'C': col = std::min(col + arg(0), cols); break;
            case 'D': col = std::max(col - arg(0), 1); break;
            case 'J':
                ASSERT_EQ(arg(0), 2);
                for (Shown& s : cells) s = Shown{U' ', fg, bg};
                break;
            case 'm': Sgr(n.empty() ? std::vector<int>{0} : n); break;
            default: ADD_FAILURE() << "CSI " << params << final;
        }
    }

    void Put(char32_t ch) {
        Shown& s = At(row, col);
        s.ch = ch;
        s.fg = fg < 0 ? fg : fg + (bold ? 8 : 0);
        s.bg = bg < 0 ? bg : bg + (blink ? 8 : 0);
        if (col < cols) ++col;  // autowrap off: the last column keeps the cursor
    }

    void Feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<std::uint8_t>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences";
                std::size_t end = i + 2;
                while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
                ASSERT_LT(end, bytes.size());
                Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
                i = end + 1;
            } else if (b == '\r') {
                col = 1;
                ++i;
            } else if (b < 0x20 || b == 0x7F) {
                FAIL() << "raw control byte " << int(b);
            } else {
                const std::string one(bytes.substr(i, b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4));
                const std::string cp437 = sys::Utf8ToCp437(one);
                ASSERT_EQ(cp437.size(), 1u);
                Put(sys::Cp437ToUnicode(static_cast<std::uint8_t>(cp437[0])));
                i += one.size();
            }
        }
    }

    // The terminal shows the video memory (row 1 left out when embedded; the hidden rows above its first
    // row), and its cursor where it belongs.
    void ExpectShows(const Video& video, bool embedded, int hidden = 0) {
        for (int r = embedded ? 2 : 1 + hidden; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                const Cell want = video.cells[(r - 1) * kCols + (c - 1)];
                const Shown& got = At(r - hidden, c);
                ASSERT_EQ(got.ch, sys::Cp437ToUnicode(want.ch)) << r << "," << c;
                ASSERT_EQ(got.fg, want.attr & 15) << r << "," << c;
                ASSERT_EQ(got.bg, want.attr >> 4) << r << "," << c;
            }
        }
        ASSERT_EQ(cursorVisible, video.cursorVisible);
        if (video.cursorVisible) {
            ASSERT_EQ(row, std::max(video.cursorRow, 1 + hidden) - hidden);
            ASSERT_EQ(col, video.cursorCol);
        }
    }
};

Video BlankVideo() {
    Video video;
    for (Cell& cell : video.cells) cell = Cell{' ', 7};
    video.cursorVisible = false;
    return video;
}

Cell& CellAt(Video& video, int row, int col) { return video.cells[CellIndex(row, col)]; }

std::string Flush(ShownScreen& shown, const Video& video, const FlushOptions& options = {}) {
    std::string out;
    EncodeFlush(shown, video, options, out);
    return out;
}

// A blank screen flushed once, with the cursor visible at (5, 10).
struct Settled {
    Video video = BlankVideo();
    ShownScreen shown;
    Settled() {
        video.cursorVisible = true;
        video.cursorRow = 5;
        video.cursorCol = 10;
        Flush(shown, video);
    }
};

TEST(TerminalFlush, FirstFlushClearsAndWritesEveryCell) {
    Video video = BlankVideo();
    CellAt(video, 1, 1) = Cell{'A', 0x1E};
    ShownScreen shown;
    TerminalModel terminal;
    const std::string out = Flush(shown, video);
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;93;44mA\x1b[37;40m ", 0), 0u);
    terminal.Feed(out);
    terminal.ExpectShows(video, false);
    EXPECT_LT(out.size(), 2200u);
}

TEST(TerminalFlush, UnchangedScreenCostsNothing) {
    Settled s;
    EXPECT_EQ(Flush(s.shown, s.video), "");
    s.video.cursorVisible = false;
    Flush(s.shown, s.video);
    EXPECT_EQ(Flush(s.shown, s.video), "");
}

TEST(TerminalFlush, OneChangedCellElsewhere) {
    Settled s;
    CellAt(s.video, 12, 40).ch = 'X';
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[12;40HX\x1b[5;10H");  // 16 bytes, the cursor goes back
    CellAt(s.video, 12, 40) = Cell{'Y', 0x1F};
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[12;40H\x1b[97;44mY\x1b[5;10H");
    s.video.cursorVisible = false;
    Flush(s.shown, s.video);
    CellAt(s.video, 20, 3).ch = 'Z';
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[20;3H\x1b[37;40mZ");  // hidden cursor: it stays
}

TEST(TerminalFlush, TypedCharacterAtTheCursorCostsOneByte) {
    Settled s;
    CellAt(s.video, 5, 10).ch = 'a';
    s.video.cursorCol = 11;
    EXPECT_EQ(Flush(s.shown, s.video), "a");
    CellAt(s.video, 5, 11).ch = '\x84';  // ä
    s.video.cursorCol = 12;
    EXPECT_EQ(Flush(s.shown, s.video), "\xC3\xA4");
}

TEST(TerminalFlush, CursorMovesTheShortestWay) {
    Settled s;
    s.video.cursorCol = 11;
    EXPECT_EQ(Flush(s.shown, s.video), " ");  // writing the blank again is shorter than a move
    s.video.cursorCol = 30;
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[19C");
    s.video.cursorCol = 1;
    EXPECT_EQ(Flush(s.shown, s.video), "\r");
    s.video.cursorRow = 20;
    s.video.cursorCol = 70;
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[20;70H");
    s.video.cursorVisible = false;
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[?25l");
    s.video.cursorVisible = true;
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[?25h");
}

TEST(TerminalFlush, CursorPositionUnknownAfterOtherOutput) {
    Settled s;
    s.shown.cursorRow = s.shown.cursorCol = 0;  // what TerminalCursorUnknown does
    EXPECT_EQ(Flush(s.shown, s.video), "\x1b[5;10H");
}

TEST(TerminalFlush, ControlBytesFromAFileAreSentAsGlyphs) {
    Settled s;
    for (int byte = 0; byte < 32; ++byte) CellAt(s.video, 3, 1 + byte).ch = static_cast<std::uint8_t>(byte);
    CellAt(s.video, 3, 33).ch = 0x7F;
    const std::string out = Flush(s.shown, s.video);
    EXPECT_NE(out.find("\xE2\x86\x90"), std::string::npos);   // ESC as its arrow
    EXPECT_NE(out.find("\xE2\x97\x99"), std::string::npos);   // LF as its glyph
    EXPECT_NE(out.find("\xE2\x8C\x82"), std::string::npos);   // DEL as its house
    for (char c : out) {
        const auto b = static_cast<std::uint8_t>(c);
        EXPECT_TRUE(b >= 0x20 || b == 0x1B) << "raw control byte " << int(b);
    }
    TerminalModel terminal;
    ShownScreen fresh;
    terminal.Feed(Flush(fresh, s.video));  // everything from scratch, through the model
    terminal.ExpectShows(s.video, false);
}

TEST(TerminalFlush, ColoursOnXtermAndOnTheLinuxConsole) {
    struct Case {
        Attr attr;
        const char* xterm;
        const char* linux;
    };
    // From light grey on black (37;40) to ...
    const Case cases[] = {
        {0x07, "", ""},
        {0x1E, "\x1b[93;44m", "\x1b[1;33;44m"},    // yellow on blue
        {0x70, "\x1b[30;47m", "\x1b[30;47m"},      // black on light grey
        {0xC7, "\x1b[101m", "\x1b[5;41m"},         // light grey on bright red: blink on the console
        {0x4F, "\x1b[97;41m", "\x1b[1;41m"},       // white on red
        {0x08, "\x1b[90m", "\x1b[1;30m"},          // dark grey on black
        {0xF0, "\x1b[30;107m", "\x1b[5;30;47m"},   // black on white
        {0x13, "\x1b[36;44m", "\x1b[36;44m"},      // cyan on blue
    };
    for (const Case& c : cases) {
        for (bool linux : {false, true}) {
            Video video = BlankVideo();
            ShownScreen shown;
            const FlushOptions options{false, linux, 80};
            Flush(shown, video, options);
            CellAt(video, 3, 5).attr = c.attr;
            const std::string expected = c.attr == 0x07 ? "" : std::string("\x1b[3;5H") + (linux ? c.linux : c.xterm) + " ";
            EXPECT_EQ(Flush(shown, video, options), expected)
                << int(c.attr) << (linux ? " linux" : " xterm");
        }
    }
}

TEST(TerminalFlush, ColoursFromAnUnknownStateAreAllExplicit) {
    Video video = BlankVideo();
    for (Cell& cell : video.cells) cell.attr = 0xC7;
    ShownScreen shown;
    EXPECT_EQ(Flush(shown, video).substr(0, 23), "\x1b[0m\x1b[H\x1b[2J\x1b[0;37;101m ");
    ShownScreen shownLinux;
    const std::string out = Flush(shownLinux, video, FlushOptions{false, true, 80});
    EXPECT_EQ(out.substr(0, 24), "\x1b[0m\x1b[H\x1b[2J\x1b[0;5;37;41m ");
    // Back to a dark background: blink off, nothing else.
    CellAt(video, 2, 2).attr = 0x47;
    EXPECT_EQ(Flush(shownLinux, video, FlushOptions{false, true, 80}), "\x1b[2;2H\x1b[25m ");
}

// Beyond the sixteen colours, each colour goes out as the VGA palette has it: its nearest entry of the
// 256-colour palette, or its exact RGB value.
TEST(TerminalFlush, ColoursInThe256ColourAndRgbModes) {
    FlushOptions palette, rgb;
    palette.colours = ColourMode::Palette256;
    rgb.colours = ColourMode::Rgb;
    for (int colour = 0; colour < 16; ++colour) {
        if (colour == colour::LightGrey) continue;  // no change from light grey on black
        for (const FlushOptions& options : {palette, rgb}) {
            Video video = BlankVideo();
            ShownScreen shown;
            Flush(shown, video, options);
            CellAt(video, 3, 5).attr = ColourAttr(colour, colour::Black);
            const auto [r, g, b] = kVga[colour];
            const std::string sgr = options.colours == ColourMode::Palette256
                                        ? "38;5;" + std::to_string(kNearestEntries[colour])
                                        : "38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b);
            EXPECT_EQ(Flush(shown, video, options), "\x1b[3;5H\x1b[" + sgr + "m ") << colour;
        }
    }
    // The help's selected link, bright white on light grey, from an unknown state and on.
    Video video = BlankVideo();
    for (Cell& cell : video.cells) cell.attr = ColourAttr(colour::White, colour::LightGrey);
    ShownScreen shown, shownRgb;
    EXPECT_EQ(Flush(shown, video, palette).rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;38;5;231;48;5;248m  ", 0), 0u);
    EXPECT_EQ(Flush(shownRgb, video, rgb).rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;38;2;255;255;255;48;2;170;170;170m  ", 0), 0u);
    CellAt(video, 2, 2).attr = ColourAttr(colour::White, colour::Blue);
    EXPECT_EQ(Flush(shown, video, palette), "\x1b[2;2H\x1b[48;5;19m ") << "only what changed";
    FlushOptions linuxPalette = palette;
    linuxPalette.linuxConsole = true;
    ShownScreen shownLinux;
    EXPECT_EQ(Flush(shownLinux, video, linuxPalette).rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;38;5;231;48;5;248m  ", 0), 0u)
        << "chosen on the Linux console, the palette's colours need no blink";
}

// The visible cursor is an underline while typing inserts and a block while it overwrites; the shape goes
// out before the cursor shows and only when it changes. Never without cursor shapes (the Linux console).
TEST(TerminalFlush, TheCursorsShapeShowsTheEditMode) {
    FlushOptions shapes;
    shapes.cursorShapes = true;
    Video video = BlankVideo();
    ShownScreen shown;
    EXPECT_EQ(Flush(shown, video, shapes).find(" q"), std::string::npos) << "a hidden cursor has no shape";
    video.cursorVisible = true;
    video.cursorRow = 5;
    video.cursorCol = 10;
    EXPECT_TRUE(Flush(shown, video, shapes).ends_with("\x1b[4 q\x1b[?25h"));
    video.editMode = EditMode::Overwrite;
    EXPECT_EQ(Flush(shown, video, shapes), "\x1b[2 q");
    EXPECT_EQ(Flush(shown, video, shapes), "");
    video.cursorVisible = false;
    video.editMode = EditMode::Insert;
    EXPECT_EQ(Flush(shown, video, shapes), "\x1b[?25l") << "hidden, the new shape waits";
    video.cursorVisible = true;
    EXPECT_EQ(Flush(shown, video, shapes), "\x1b[4 q\x1b[?25h");

    ShownScreen console;
    video.editMode = EditMode::Overwrite;
    EXPECT_EQ(Flush(console, video, FlushOptions{false, true, 80}).find(" q"), std::string::npos);
}

TEST(TerminalFlush, EmbeddedNeverWritesRowOne) {
    Video video = BlankVideo();
    TerminalModel terminal;
    for (int c = 1; c <= 80; ++c) terminal.At(1, c).ch = U'$';  // the shell's line
    ShownScreen shown;
    const FlushOptions embedded{true, false, 80};
    const std::string first = Flush(shown, video, embedded);
    EXPECT_EQ(first.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(first.rfind("\x1b[2H\x1b[0;37;40m", 0), 0u);
    CellAt(video, 1, 1).ch = 'X';
    EXPECT_EQ(Flush(shown, video, embedded), "");
    terminal.Feed(first);
    terminal.ExpectShows(video, true);
    // A visible cursor moved along row 1 is moved there, never by writing the shell's cells again.
    video.cursorVisible = true;
    video.cursorRow = 1;
    for (int col : {5, 6, 9, 3, 80}) {
        video.cursorCol = col;
        terminal.Feed(Flush(shown, video, embedded));
    }
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(terminal.At(1, c).ch, U'$') << "column " << c;
}

// Random changes, flushed one after the other: the terminal always ends up showing the video memory.
void RandomFlushes(const FlushOptions& options, unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    const Attr attrs[] = {0x07, 0x07, 0x1E, 0x70, 0xC7, 0x4F, 0x08, 0xF0};
    const std::uint8_t chars[] = {' ', ' ', 'a', 'Z', 0x00, 0x1B, 0x0A, 0x84, 0xB0, 0xCD, 0xFF, 0x7F};
    Video video = BlankVideo();
    ShownScreen shown;
    TerminalModel terminal(options.terminalCols ? options.terminalCols : 80, options.linuxConsole,
                           kRows - options.hiddenRows);
    for (int round = 0; round < 300; ++round) {
        const int changes = pick(4) == 0 ? 200 : pick(6);
        for (int i = 0; i < changes; ++i) {
            const int row = 1 + pick(kRows), col = 1 + pick(kCols), length = 1 + pick(pick(3) == 0 ? 80 : 4);
            const Cell cell{chars[pick(int(std::size(chars)))], attrs[pick(int(std::size(attrs)))]};
            for (int k = 0; k < length && col + k <= kCols; ++k) CellAt(video, row, col + k) = cell;
        }
        if (pick(3) == 0) {
            video.cursorRow = 1 + pick(kRows);
            video.cursorCol = 1 + pick(kCols);
        }
        if (pick(5) == 0) video.cursorVisible = !video.cursorVisible;
        if (pick(5) == 0) video.editMode = pick(2) ? EditMode::Insert : EditMode::Overwrite;
        if (pick(40) == 0) shown.cursorRow = shown.cursorCol = 0;
        ASSERT_NO_FATAL_FAILURE(terminal.Feed(Flush(shown, video, options))) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(terminal.ExpectShows(video, options.embedded, options.hiddenRows)) << "round " << round;
        if (options.cursorShapes && video.cursorVisible) {
            ASSERT_EQ(terminal.shape, int(video.editMode)) << "round " << round;
        }
        if (!options.cursorShapes) {
            ASSERT_EQ(terminal.shape, -1);
        }
        ASSERT_EQ(Flush(shown, video, options), "") << "round " << round;
    }
}

TEST(TerminalFlush, RandomChangesAlwaysEndUpOnTheTerminal) {
    RandomFlushes(FlushOptions{false, false, 80}, 1);
    RandomFlushes(FlushOptions{false, true, 80}, 2);
    RandomFlushes(FlushOptions{true, false, 80}, 3);
    RandomFlushes(FlushOptions{false, false, 120}, 4);  // a wider terminal: column 80 moves the cursor on
    RandomFlushes(FlushOptions{false, false, 0}, 5);    // width unknown
    RandomFlushes(FlushOptions{false, false, 80, 1}, 6);  // 24 rows: screen rows 2 to 25
    RandomFlushes(FlushOptions{false, true, 100, 1}, 7);
    RandomFlushes(FlushOptions{false, false, 80, 0, ColourMode::Palette256, true}, 8);
    RandomFlushes(FlushOptions{false, false, 80, 1, ColourMode::Rgb, true}, 9);
    RandomFlushes(FlushOptions{true, true, 80, 0, ColourMode::Rgb, false}, 10);
}

// On a terminal of 24 rows, screen row r is its row r - 1; row 1 is never written, and a visible cursor
// there shows on the first row there is.
TEST(TerminalFlush, TwentyFourRowsShowScreenRowsTwoToTwentyFive) {
    const FlushOptions lower{false, false, 80, 1};
    Video video = BlankVideo();
    CellAt(video, 1, 1) = Cell{'T', 0x1E};
    CellAt(video, 2, 1) = Cell{'A', 0x1E};
    ShownScreen shown;
    const std::string first = Flush(shown, video, lower);
    EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[0;93;44mA\x1b[37;40m ", 0), 0u);
    EXPECT_EQ(first.find('T'), std::string::npos);
    CellAt(video, 12, 40).ch = 'X';
    CellAt(video, 1, 2).ch = 'U';
    video.cursorVisible = true;
    video.cursorRow = 25;
    video.cursorCol = 3;
    EXPECT_EQ(Flush(shown, video, lower), "\x1b[11;40HX\x1b[24;3H\x1b[?25h");
    video.cursorRow = 1;
    EXPECT_EQ(Flush(shown, video, lower), "\x1b[23A");  // to the first row, column 3
}

// The program's words are the app's (its own test holds them); here they are cleared for and broken into
// rows of the terminal's width at their blanks, as many as the terminal has.
TEST(TerminalFlush, SizeNoticeOnTheClearedScreenInRowsOfTheTerminalsWidth) {
    const std::string text = "Sulvara braucht ein Fenster von 80 \xC3\x97 25 Zeichen, dieses hat 70 \xC3\x97 20.";
    const std::string clear = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    EXPECT_EQ(SizeNotice(20, 70, false, text), clear + text);
    EXPECT_EQ(SizeNotice(24, 20, true, text),
              "\x1b[0m\x1b[?25l\x1b[2H\x1b[JSulvara braucht ein\x1b[3HFenster von 80 \xC3\x97 25\x1b[4HZeichen, "
              "dieses hat\x1b[5H70 \xC3\x97 20.");
    EXPECT_EQ(SizeNotice(2, 20, false, text), clear + "Sulvara braucht ein\x1b[2HFenster von 80 \xC3\x97 25");
    EXPECT_EQ(SizeNotice(3, 4, false, "Fensterbreite  zu"), clear + "Fens\x1b[2Hterb\x1b[3Hreit");
    EXPECT_EQ(SizeNotice(1, 20, true, text), "\x1b[0m\x1b[?25l") << "no row for it below the shell's";
}

// ---- The real terminal: a pseudo-terminal, a child that takes it and is ended by SIGTERM.

std::string ReadUntil(int fd, std::string_view wanted, std::string& all) {
    for (int i = 0; i < 1000 && all.find(wanted) == std::string::npos; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10'000) <= 0) break;  // a guard against hanging, not a timing
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        all.append(buffer, std::size_t(n));
    }
    return all;
}

constexpr std::string_view kMouseOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kRestore = "\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1l\x1b>\x1b[?7h\x1b[0m\x1b[?25h";

// A child takes a pseudo-terminal with the environment's variables set as given (nullptr: unset), shows
// its screen with the cursor visible, and is ended by SIGTERM. Everything it wrote, and the terminal's
// modes before and after.
struct ChildRun {
    std::string output;
    termios before{}, during{}, after{};
    int status = 0;
};

ChildRun RunUntilSigterm(const std::vector<std::pair<const char*, const char*>>& variables) {
    ChildRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    const std::string slavePath = ptsname(master);
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    tcgetattr(slave, &run.before);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int tty = open(slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
        dup2(tty, 0);
        dup2(tty, 1);
        for (const char* name : {"TERM", "COLORTERM", "XTERM_VERSION", "STY", "TMUX", "SULVARA_COLORS", "SULVARA_MOUSE"})
            unsetenv(name);
        for (const auto& [name, value] : variables) setenv(name, value, 1);
        TerminalOpen();
        Video video = BlankVideo();
        CellAt(video, 1, 1).ch = 'R';
        video.cursorVisible = true;
        TerminalFlush(video);
        for (;;) pause();
    }
    ReadUntil(master, "R", run.output);
    tcgetattr(slave, &run.during);
    kill(child, SIGTERM);
    EXPECT_EQ(waitpid(child, &run.status, 0), child);
    ReadUntil(master, kRestore, run.output);
    tcgetattr(slave, &run.after);
    close(slave);
    close(master);
    return run;
}

TEST(TerminalRestore, SigtermPutsTheTerminalBack) {
    const ChildRun run = RunUntilSigterm({{"TERM", "xterm"}});
    EXPECT_NE(run.output.find(kMouseOn), std::string::npos);
    EXPECT_EQ(run.during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
    // The cursor's shape was set: it goes back to the terminal's own first.
    const std::size_t shaped = run.output.find("\x1b[4 q");
    ASSERT_NE(shaped, std::string::npos);
    EXPECT_NE(run.output.find(std::string("\x1b[0 q") + std::string(kRestore), shaped), std::string::npos);
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag);
    EXPECT_EQ(run.after.c_iflag, run.before.c_iflag);
    EXPECT_EQ(run.after.c_oflag, run.before.c_oflag);
}

// The Linux console prints a cursor shape's sequence: it gets none, and no reset either. Inside GNU screen
// the mouse stays off unless asked for; it can be switched off anywhere.
TEST(TerminalRestore, CursorShapesAndTheMouseWhereTheTerminalTakesThem) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        bool shapes, mouse;
    };
    const Case cases[] = {
        {{{"TERM", "linux"}}, false, true},
        {{{"TERM", "screen"}, {"STY", "4242.pts-1.host"}}, true, false},
        {{{"TERM", "screen"}}, true, false},
        {{{"TERM", "screen"}, {"TMUX", "/tmp/tmux-0/default,1,0"}}, true, true},
        {{{"TERM", "screen"}, {"STY", "4242.pts-1.host"}, {"SULVARA_MOUSE", "1"}}, true, true},
        {{{"TERM", "xterm-256color"}, {"SULVARA_MOUSE", "0"}}, true, false},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& [name, value] : c.variables) label += std::string(name) + "=" + value + " ";
        const ChildRun run = RunUntilSigterm(c.variables);
        EXPECT_EQ(run.output.find(" q") != std::string::npos, c.shapes) << label;
        EXPECT_EQ(run.output.find("?1000h") != std::string::npos, c.mouse) << label;
        EXPECT_EQ(run.output.find("?1006h") != std::string::npos, c.mouse) << label;
        EXPECT_NE(run.output.find(kRestore), std::string::npos) << label;
    }
}

// What the environment says and what the user chose decide the colours, the mouse and the cursor shapes.
TEST(TerminalTraits, FromTheEnvironment) {
    struct Case {
        TerminalVariables v;
        ColourMode colours;
        bool mouse;
        const char* badSetting;
    };
    const char* sty = "4242.pts-1.host";
    const char* tmux = "/tmp/tmux-1000/default,4242,0";
    const Case cases[] = {
        {{.term = "xterm"}, ColourMode::Ansi16, true, nullptr},
        {{.term = "xterm", .xtermVersion = "XTerm(379)"}, ColourMode::Palette256, true, nullptr},
        {{.term = "xterm-256color"}, ColourMode::Palette256, true, nullptr},
        {{.term = "rxvt-unicode-256color"}, ColourMode::Palette256, true, nullptr},
        {{.term = "xterm-256color", .colorTerm = "truecolor"}, ColourMode::Rgb, true, nullptr},
        {{.term = "xterm", .colorTerm = "24bit"}, ColourMode::Rgb, true, nullptr},
        {{.term = "xterm", .colorTerm = "yes"}, ColourMode::Ansi16, true, nullptr},
        {{.term = "tmux-256color", .colorTerm = "truecolor", .tmux = tmux}, ColourMode::Rgb, true, nullptr},
        {{.term = "screen", .tmux = tmux}, ColourMode::Ansi16, true, nullptr},
        // GNU screen: no RGB, and no mouse.
        {{.term = "screen.xterm-256color", .colorTerm = "truecolor", .sty = sty}, ColourMode::Palette256, false, nullptr},
        {{.term = "screen", .colorTerm = "truecolor", .xtermVersion = "XTerm(379)", .sty = sty},
         ColourMode::Palette256, false, nullptr},
        {{.term = "screen-256color"}, ColourMode::Palette256, false, nullptr},
        {{.term = "xterm", .sty = sty, .tmux = tmux}, ColourMode::Ansi16, false, nullptr},
        // The Linux console keeps its sixteen unless asked.
        {{.term = "linux", .colorTerm = "truecolor"}, ColourMode::Ansi16, true, nullptr},
        {{.term = "linux", .colours = "256"}, ColourMode::Palette256, true, nullptr},
        // The settings.
        {{.term = "xterm-256color", .colorTerm = "truecolor", .colours = "16"}, ColourMode::Ansi16, true, nullptr},
        {{.term = "xterm", .colours = "RGB"}, ColourMode::Rgb, true, nullptr},
        {{.term = "xterm", .sty = sty, .colours = "rgb"}, ColourMode::Rgb, false, nullptr},
        {{.term = "xterm-256color", .colours = ""}, ColourMode::Palette256, true, nullptr},
        {{.term = "xterm", .sty = sty, .mouse = "1"}, ColourMode::Ansi16, true, nullptr},
        {{.term = "xterm", .mouse = "0"}, ColourMode::Ansi16, false, nullptr},
        {{.term = "xterm", .colours = "truecolor"}, ColourMode::Ansi16, true, "SULVARA_COLORS"},
        {{.term = "xterm", .mouse = "ja"}, ColourMode::Ansi16, true, "SULVARA_MOUSE"},
    };
    for (const Case& c : cases) {
        const TerminalTraits traits = ChooseTerminalTraits(c.v);
        const std::string label = std::string("TERM=") + (c.v.term ? c.v.term : "") + " COLORTERM=" +
                                  (c.v.colorTerm ? c.v.colorTerm : "") + " colours=" + (c.v.colours ? c.v.colours : "") +
                                  " mouse=" + (c.v.mouse ? c.v.mouse : "");
        EXPECT_EQ(traits.colours, c.colours) << label;
        EXPECT_EQ(traits.mouse, c.mouse) << label;
        EXPECT_EQ(traits.linuxConsole, std::string_view(c.v.term) == "linux") << label;
        EXPECT_STREQ(traits.badSetting, c.badSetting) << label;
        if (c.badSetting) {
            EXPECT_STREQ(traits.badValue, std::string_view(c.badSetting) == "SULVARA_MOUSE" ? c.v.mouse : c.v.colours);
        }
    }
}

}  // namespace
}  // namespace ui::detail
