// Keys in a real terminal: every key of the key table arrives as its key pair from the sequences that
// xterm (through libvterm, which follows the program's cursor and keypad modes), VTE, tmux and the Linux
// console send.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "uidemo_driver.h"
#include "sys/sys.h"

namespace {

using e2e::Session;
using ui::KeyPair;
namespace keys = ui::keys;

// Sends one key's bytes and checks that exactly one key arrived, the expected one.
void ExpectKey(Session& s, const std::string& bytes, KeyPair expected, const std::string& name) {
    // SCOPED_TRACE tags every failure below with the key's name and its escaped bytes. One test
    // loop sends dozens of keys through this helper, and a bare mismatch would not say which key
    // failed.
    SCOPED_TRACE(name + " sent as " + e2e::Escaped(bytes));
    // The count is read before sending, so the check afterwards catches both a dropped key (count
    // unchanged) and a sequence split into several keys (count up by more than one), such as an
    // arrow read as Esc, '[' and 'A'.
    int before = uidemo::Count(s);
    // ASSERT rather than EXPECT: if the program never settles, the count and last key read below
    // would describe an earlier state.
    ASSERT_TRUE(s.Send(bytes).Settle());
    EXPECT_EQ(uidemo::Count(s), before + 1);
    // Only ch and scan are compared; the press state and track position that ShownKey also carries
    // are not checked here.
    uidemo::ShownKey shown = uidemo::LastKey(s);
    EXPECT_EQ(shown.ch, expected.ch);
    EXPECT_EQ(shown.scan, expected.scan);
}

// One entry of the libvterm-driven table: a key and modifier that the session encodes following
// the program's current cursor and keypad modes, and the key pair the program must report for
// them.
struct TermKey {
    const char* name;
    VTermKey key;
    VTermModifier mod;
    KeyPair expected;
};

// The keypad entries below expect other scan codes than the main keys with the same character:
// keypad 1 gives ('1', 79), where a typed '1' in kTypedChars gives ('1', 2).
const TermKey kXtermKeys[] = {
    {"Esc", VTERM_KEY_ESCAPE, VTERM_MOD_NONE, keys::Esc},
    {"Enter", VTERM_KEY_ENTER, VTERM_MOD_NONE, keys::Enter},
    {"keypad Enter", VTERM_KEY_KP_ENTER, VTERM_MOD_NONE, keys::Enter},
    {"Ctrl+Enter", VTERM_KEY_ENTER, VTERM_MOD_CTRL, keys::CtrlEnter},
    {"Backspace", VTERM_KEY_BACKSPACE, VTERM_MOD_NONE, keys::Backspace},
    {"Tab", VTERM_KEY_TAB, VTERM_MOD_NONE, keys::Tab},
    {"Shift+Tab", VTERM_KEY_TAB, VTERM_MOD_SHIFT, keys::ShiftTab},
    {"F1", e2e::FunctionKey(1), VTERM_MOD_NONE, keys::F1},
    {"F2", e2e::FunctionKey(2), VTERM_MOD_NONE, keys::F2},
    {"F3", e2e::FunctionKey(3), VTERM_MOD_NONE, keys::F3},
    {"F4", e2e::FunctionKey(4), VTERM_MOD_NONE, keys::F4},
    {"F5", e2e::FunctionKey(5), VTERM_MOD_NONE, keys::F5},
    {"F6", e2e::FunctionKey(6), VTERM_MOD_NONE, keys::F6},
    {"F7", e2e::FunctionKey(7), VTERM_MOD_NONE, keys::F7},
    {"F8", e2e::FunctionKey(8), VTERM_MOD_NONE, keys::F8},
    {"F9", e2e::FunctionKey(9), VTERM_MOD_NONE, keys::F9},
    {"F11", e2e::FunctionKey(11), VTERM_MOD_NONE, keys::F11},
    {"F12", e2e::FunctionKey(12), VTERM_MOD_NONE, keys::F12},
    {"Alt+F1", e2e::FunctionKey(1), VTERM_MOD_ALT, keys::AltF1},
    {"Home", VTERM_KEY_HOME, VTERM_MOD_NONE, keys::Home},
    {"Up", VTERM_KEY_UP, VTERM_MOD_NONE, keys::Up},
    {"PgUp", VTERM_KEY_PAGEUP, VTERM_MOD_NONE, keys::PgUp},
    {"Left", VTERM_KEY_LEFT, VTERM_MOD_NONE, keys::Left},
    {"Right", VTERM_KEY_RIGHT, VTERM_MOD_NONE, keys::Right},
    {"End", VTERM_KEY_END, VTERM_MOD_NONE, keys::End},
    {"Down", VTERM_KEY_DOWN, VTERM_MOD_NONE, keys::Down},
    {"PgDn", VTERM_KEY_PAGEDOWN, VTERM_MOD_NONE, keys::PgDn},
    {"Ins", VTERM_KEY_INS, VTERM_MOD_NONE, keys::Ins},
    {"Del", VTERM_KEY_DEL, VTERM_MOD_NONE, keys::Del},
    {"Ctrl+Left", VTERM_KEY_LEFT, VTERM_MOD_CTRL, keys::CtrlLeft},
    {"Ctrl+Right", VTERM_KEY_RIGHT, VTERM_MOD_CTRL, keys::CtrlRight},
    // The keypad in application mode carries the keypad's scan codes.
    {"keypad 0", VTERM_KEY_KP_0, VTERM_MOD_NONE, {'0', 82}},
    {"keypad 1", VTERM_KEY_KP_1, VTERM_MOD_NONE, {'1', 79}},
    {"keypad 2", VTERM_KEY_KP_2, VTERM_MOD_NONE, {'2', 80}},
    {"keypad 3", VTERM_KEY_KP_3, VTERM_MOD_NONE, {'3', 81}},
    {"keypad 4", VTERM_KEY_KP_4, VTERM_MOD_NONE, {'4', 75}},
    {"keypad 5", VTERM_KEY_KP_5, VTERM_MOD_NONE, {'5', 76}},
    {"keypad 6", VTERM_KEY_KP_6, VTERM_MOD_NONE, {'6', 77}},
    {"keypad 7", VTERM_KEY_KP_7, VTERM_MOD_NONE, {'7', 71}},
    {"keypad 8", VTERM_KEY_KP_8, VTERM_MOD_NONE, {'8', 72}},
    {"keypad 9", VTERM_KEY_KP_9, VTERM_MOD_NONE, {'9', 73}},
    {"keypad -", VTERM_KEY_KP_MINUS, VTERM_MOD_NONE, {'-', 74}},
    {"keypad +", VTERM_KEY_KP_PLUS, VTERM_MOD_NONE, {'+', 78}},
    {"keypad .", VTERM_KEY_KP_PERIOD, VTERM_MOD_NONE, {'.', 83}},
    {"keypad *", VTERM_KEY_KP_MULT, VTERM_MOD_NONE, {'*', 55}},
    {"keypad /", VTERM_KEY_KP_DIVIDE, VTERM_MOD_NONE, {'/', 53}},
};

// Like TermKey, but for a character that CharBytes encodes, possibly with a modifier such as Ctrl.
struct TypedChar {
    const char* name;
    char32_t ch;
    VTermModifier mod;
    KeyPair expected;
};

// Ctrl combinations are expected as the control code with the letter's scan code: Ctrl+A gives
// char 1 with scan 30, the same scan as 'a' and 'A'. Non-ASCII characters arrive as UTF-8 and must
// come out as their CP437 byte, ä as 0x84; é and ½ carry scan 0.
const TypedChar kTypedChars[] = {
    {"Ctrl+Space", U' ', VTERM_MOD_CTRL, keys::Space},  // a NUL byte: never the position bar's (0, 0)
    {"Ctrl+R", U'r', VTERM_MOD_CTRL, keys::CtrlR},
    {"Ctrl+U", U'u', VTERM_MOD_CTRL, keys::CtrlU},
    {"Ctrl+Y", U'y', VTERM_MOD_CTRL, keys::CtrlY},
    {"Ctrl+A", U'a', VTERM_MOD_CTRL, {1, 30}},
    // Keys the terminal driver would take for itself unless raw mode is complete.
    {"Ctrl+C", U'c', VTERM_MOD_CTRL, {3, 46}},
    {"Ctrl+Z", U'z', VTERM_MOD_CTRL, {26, 44}},
    {"Ctrl+S", U's', VTERM_MOD_CTRL, {19, 31}},
    {"Ctrl+Q", U'q', VTERM_MOD_CTRL, {17, 16}},
    {"Ctrl+V", U'v', VTERM_MOD_CTRL, {22, 47}},
    {"Ctrl+D", U'd', VTERM_MOD_CTRL, {4, 32}},
    {"space", U' ', VTERM_MOD_NONE, keys::Space},
    {"1", U'1', VTERM_MOD_NONE, {'1', 2}},
    {"comma", U',', VTERM_MOD_NONE, {',', 51}},
    {"full stop", U'.', VTERM_MOD_NONE, {'.', 52}},
    {"a", U'a', VTERM_MOD_NONE, {'a', 30}},
    {"A", U'A', VTERM_MOD_NONE, {'A', 30}},
    {"z", U'z', VTERM_MOD_NONE, {'z', 44}},
    {"minus", U'-', VTERM_MOD_NONE, {'-', 12}},
    {"ä", U'ä', VTERM_MOD_NONE, {0x84, 40}},
    {"ö", U'ö', VTERM_MOD_NONE, {0x94, 39}},
    {"ü", U'ü', VTERM_MOD_NONE, {0x81, 26}},
    {"ß", U'ß', VTERM_MOD_NONE, {0xE1, 12}},
    {"Ä", U'Ä', VTERM_MOD_NONE, {0x8E, 40}},
    {"Ö", U'Ö', VTERM_MOD_NONE, {0x99, 39}},
    {"Ü", U'Ü', VTERM_MOD_NONE, {0x9A, 26}},
    {"é", U'é', VTERM_MOD_NONE, {0x82, 0}},
    {"½", U'½', VTERM_MOD_NONE, {0xAB, 0}},
};

// Both tables run in one session, in table order, so a key that left the program in an unfinished
// state would disturb the count check of the key after it.
TEST(UiKeys, XtermKeysArriveAsTheirKeyPairs) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    // KeyBytes is called at send time, so the bytes follow whatever cursor and keypad modes the
    // program has set by then.
    for (const TermKey& k : kXtermKeys) ExpectKey(s, s.KeyBytes(k.key, k.mod), k.expected, k.name);
    for (const TypedChar& c : kTypedChars) ExpectKey(s, s.CharBytes(c.ch, c.mod), c.expected, c.name);
}

using namespace std::string_literals;

// The bytes are a std::string built with the s literal so that an embedded NUL, as in "\0"s, keeps
// its length of one; a plain const char* would end before it.
struct RawKey {
    const char* name;
    std::string bytes;
    KeyPair expected;
};

// What other terminals send for the same keys, whatever mode the program asked for.
const RawKey kVariants[] = {
    {"Backspace as DEL", "\x7f"s, keys::Backspace},
    {"Backspace as BS", "\x08"s, keys::Backspace},
    {"Enter as CR", "\r"s, keys::Enter},
    {"keypad Enter in application mode", "\x1bOM"s, keys::Enter},
    {"Ctrl+Enter as LF", "\n"s, keys::CtrlEnter},
    {"Ctrl+Enter as CSI u", "\x1b[13;5u"s, keys::CtrlEnter},
    {"Ctrl+Space as NUL", "\0"s, keys::Space},
    {"Shift+Tab", "\x1b[Z"s, keys::ShiftTab},
    // Cursor keys in normal mode (VTE and tmux before the mode switch, xterm with it off).
    {"Up CSI", "\x1b[A"s, keys::Up},
    {"Down CSI", "\x1b[B"s, keys::Down},
    {"Right CSI", "\x1b[C"s, keys::Right},
    {"Left CSI", "\x1b[D"s, keys::Left},
    {"Home CSI H", "\x1b[H"s, keys::Home},
    {"End CSI F", "\x1b[F"s, keys::End},
    {"Up SS3", "\x1bOA"s, keys::Up},
    {"Home SS3", "\x1bOH"s, keys::Home},
    {"End SS3", "\x1bOF"s, keys::End},
    // tmux and the Linux console.
    {"Home 1~", "\x1b[1~"s, keys::Home},
    {"End 4~", "\x1b[4~"s, keys::End},
    {"Ins 2~", "\x1b[2~"s, keys::Ins},
    {"Del 3~", "\x1b[3~"s, keys::Del},
    {"PgUp 5~", "\x1b[5~"s, keys::PgUp},
    {"PgDn 6~", "\x1b[6~"s, keys::PgDn},
    {"F1 Linux console", "\x1b[[A"s, keys::F1},
    {"F2 Linux console", "\x1b[[B"s, keys::F2},
    {"F3 Linux console", "\x1b[[C"s, keys::F3},
    {"F4 Linux console", "\x1b[[D"s, keys::F4},
    {"F5 Linux console", "\x1b[[E"s, keys::F5},
    {"F1 SS3", "\x1bOP"s, keys::F1},
    {"F4 SS3", "\x1bOS"s, keys::F4},
    {"F5", "\x1b[15~"s, keys::F5},
    {"F11", "\x1b[23~"s, keys::F11},
    {"F12", "\x1b[24~"s, keys::F12},
    {"Alt+F1 xterm, VTE, tmux", "\x1b[1;3P"s, keys::AltF1},
    {"Ctrl+Left xterm, VTE, tmux", "\x1b[1;5D"s, keys::CtrlLeft},
    {"Ctrl+Right xterm, VTE, tmux", "\x1b[1;5C"s, keys::CtrlRight},
    {"Ctrl+R", "\x12"s, keys::CtrlR},
    {"ä as UTF-8", "\xc3\xa4"s, KeyPair{0x84, 40}},
    {"Ü as UTF-8", "\xc3\x9c"s, KeyPair{0x9A, 26}},
};

// Each TERM value gets a fresh session, while the variants are sent as the same raw bytes in every
// run, so the key decoding must not depend on TERM.
TEST(UiKeys, OtherTerminalsVariantsArriveAsTheSameKeyPairs) {
    for (const char* term : {"xterm-256color", "linux", "tmux-256color"}) {
        SCOPED_TRACE(term);
        Session s(uidemo::Options({}, {std::string("TERM=") + term}));
        ASSERT_TRUE(s.Settle());
        for (const RawKey& k : kVariants) ExpectKey(s, k.bytes, k.expected, k.name);
        // Ending with F10 after all the variants also shows the program still reads keys and exits
        // with status 0, not stuck in a half-read sequence.
        s.Send("\x1b[21~");  // F10 ends uidemo
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(WIFEXITED(s.ExitStatus()) && WEXITSTATUS(s.ExitStatus()) == 0) << s.ExitStatus();
    }
}

TEST(UiKeys, UnknownSequencesAndCharactersWithoutCp437AreSwallowed) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    const char* swallowed[] = {
        "\x1b[99~",        // no such key
        "\x1b[200~",       // bracketed paste start, never asked for
        "\x1b[I",          // focus in
        "\x1b[?62;22c",    // a device attributes report, never asked for
        "\xe2\x80\xb9",    // ‹ has no CP437 form, and no ASCII key stands for it
        "\xf0\x9f\x98\x80",  // nor for an emoji
    };
    // Each sequence is followed by 'q' in the same write. The count rising by exactly one, with
    // the last key ('q', 16), shows the sequence gave no key and neither ate nor garbled the
    // character after it.
    for (const char* bytes : swallowed) {
        SCOPED_TRACE(e2e::Escaped(bytes));
        int before = uidemo::Count(s);
        // Building the std::string from the const char* works here because none of these entries
        // holds a NUL byte.
        ASSERT_TRUE(s.Send(std::string(bytes) + "q").Settle());
        EXPECT_EQ(uidemo::Count(s), before + 1);
        EXPECT_EQ(uidemo::LastKey(s).Pair(), (KeyPair{'q', 16}));
    }
}

TEST(UiKeys, AnArrowKeySplitAcrossReadsIsNotEsc) {
    // With a long ESC delay, the ESC waits for what follows instead of ending as a key of its own.
    Session s(uidemo::Options({}, {"ESCDELAY=5000"}));
    ASSERT_TRUE(s.Settle());
    int before = uidemo::Count(s);
    // SettleBusy, not Settle: with the ESC pending the program polls with a timeout, which the
    // full settle rule does not accept as settled.
    ASSERT_TRUE(s.Send("\x1b").SettleBusy());  // the program waits with the ESC delay as its timeout
    // The lone ESC must not have been reported as a key yet.
    EXPECT_EQ(uidemo::Count(s), before);
    // Once "[A" follows, the three bytes together must count as one key, Up, and not as Esc
    // followed by two characters.
    ASSERT_TRUE(s.Send("[A").Settle());
    EXPECT_EQ(uidemo::Count(s), before + 1);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Up);
}

TEST(UiKeys, KeysPastedInOneBurstAllArriveInOrder) {
    // A scratch directory for the log file the program writes through --log.
    e2e::ProgramDir dir("");
    Session s(uidemo::Options({"--log", dir.File("keys.log")}));
    ASSERT_TRUE(s.Settle());
    // Far more than the 15-key buffer, with multi-byte sequences among the characters.
    std::u32string text = U"Grüße aus Köln, 1234567890 Anzeigen?";
    std::string burst;
    for (char32_t ch : text) burst += s.CharBytes(ch);
    burst += s.KeyBytes(VTERM_KEY_DOWN) + s.KeyBytes(VTERM_KEY_ENTER) + s.KeyBytes(VTERM_KEY_PAGEDOWN);
    ASSERT_TRUE(s.Send(burst).Settle());
    // text.size() counts code points, not UTF-8 bytes, so ü, ß and ö count once each: 36
    // characters plus the three appended keys gives 39.
    std::size_t counted = text.size() + 3;
    EXPECT_EQ(uidemo::Count(s), static_cast<int>(counted));

    std::ifstream log(dir.File("keys.log"));
    std::vector<std::pair<int, int>> got;
    std::string line;
    // Each log line is "ch,scan"; a line that does not parse keeps -1 in both fields, so it fails
    // the comparisons below instead of being skipped.
    while (std::getline(log, line)) {
        int ch = -1, scan = -1;
        std::sscanf(line.c_str(), "%d,%d", &ch, &scan);
        got.emplace_back(ch, scan);
    }
    ASSERT_EQ(got.size(), counted);
    std::size_t i = 0;
    // For typed text only the character half is checked, against sys::UnicodeToCp437, so ü must
    // log as its CP437 code and not as a UTF-8 byte.
    for (char32_t ch : text) {
        EXPECT_EQ(got[i].first, sys::UnicodeToCp437(ch)) << "key " << i;
        ++i;
    }
    // The three appended keys come last and in order: Down (0, 80), Enter (13, 28), PgDn (0, 81).
    EXPECT_EQ(got[i++], std::make_pair(0, 80));
    EXPECT_EQ(got[i++], std::make_pair(13, 28));
    EXPECT_EQ(got[i++], std::make_pair(0, 81));
}

}  // namespace
