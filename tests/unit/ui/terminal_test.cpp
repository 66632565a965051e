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

#include <random>
#include <string>
#include <vector>

#include "ui/flush.h"

namespace ui::detail {
namespace {

constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // its own inverse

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

    explicit TerminalModel(int width = 80, bool linux = false, int height = 25)
        : rows(height), cols(width), cells(std::size_t(height * width)), linuxConsole(linux) {}

    Shown& At(int r, int c) { return cells[std::size_t((r - 1) * cols + (c - 1))]; }

    void Sgr(const std::vector<int>& params) {
        for (int p : params) {
            if (p == 0) fg = bg = -1, bold = blink = false;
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
        if (pick(40) == 0) shown.cursorRow = shown.cursorCol = 0;
        ASSERT_NO_FATAL_FAILURE(terminal.Feed(Flush(shown, video, options))) << "round " << round;
        ASSERT_NO_FATAL_FAILURE(terminal.ExpectShows(video, options.embedded, options.hiddenRows)) << "round " << round;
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

TEST(TerminalRestore, SigtermPutsTheTerminalBack) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slavePath = ptsname(master);
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        const int tty = open(slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
        dup2(tty, 0);
        dup2(tty, 1);
        TerminalOpen();
        Video video = BlankVideo();
        CellAt(video, 1, 1).ch = 'R';
        TerminalFlush(video);
        for (;;) pause();
    }
    std::string output;
    ReadUntil(master, "R", output);
    ASSERT_NE(output.find("\x1b[?1000h\x1b[?1002h\x1b[?1006h"), std::string::npos);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ReadUntil(master, "\x1b[?25h", output);
    const std::size_t restore = output.find("\x1b[?1006l\x1b[?1002l\x1b[?1000l\x1b[?1l\x1b>\x1b[?7h\x1b[0m\x1b[?25h");
    EXPECT_NE(restore, std::string::npos);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(slave);
    close(master);
}

}  // namespace
}  // namespace ui::detail
