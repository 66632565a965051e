// The terminal input parser: bytes as terminals send them, in; key pairs and mouse events, out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/input.h"

namespace ui::detail {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

std::vector<InputEvent> ParseAll(std::string_view bytes) {
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, bytes, 0, events);
    ExpireInput(parser, 1000 * kMs, events);
    EXPECT_TRUE(parser.pending.empty());
    return events;
}

std::vector<KeyPair> KeysOf(const std::vector<InputEvent>& events) {
    std::vector<KeyPair> keys;
    for (const InputEvent& event : events) {
        EXPECT_EQ(event.kind, InputEvent::Key);
        keys.push_back(event.key);
    }
    return keys;
}

std::vector<KeyPair> Keys(std::string_view bytes) { return KeysOf(ParseAll(bytes)); }

std::string Printable(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0x1B) {
            out += "ESC ";
        } else if (b < 0x20 || b >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

struct KeyCase {
    const char* bytes;
    std::size_t length;  // for bytes with NUL in them; 0: up to the NUL
    KeyPair key;
};

std::string_view BytesOf(const KeyCase& c) { return {c.bytes, c.length ? c.length : std::strlen(c.bytes)}; }

// Every key of the key table, from the bytes each terminal family sends for it.
const KeyCase kKeyCases[] = {
    // Enter, keypad Enter, Ctrl+Enter
    {"\r", 0, keys::Enter},
    {"\x1bOM", 0, keys::Enter},            // keypad Enter, application mode
    {"\x1b[13u", 0, keys::Enter},
    {"\n", 0, keys::CtrlEnter},            // most terminals: LF
    {"\x1b[13;5u", 0, keys::CtrlEnter},    // CSI u terminals
    {"\x1b[27;5;13~", 0, keys::CtrlEnter}, // xterm modifyOtherKeys
    // Backspace, Tab, Shift+Tab, ESC by CSI u
    {"\x7f", 0, keys::Backspace},
    {"\x08", 0, keys::Backspace},
    {"\x1b[127u", 0, keys::Backspace},
    {"\t", 0, keys::Tab},
    {"\x1b[9u", 0, keys::Tab},
    {"\x1b[Z", 0, keys::ShiftTab},
    {"\x1b[9;2u", 0, keys::ShiftTab},
    {"\x1b[27u", 0, keys::Esc},
    // Space and Ctrl+Space: never (0, 0)
    {" ", 0, keys::Space},
    {"\0", 1, keys::Space},
    {"\x1b[32;5u", 0, keys::Space},
    {"\x1b[27;5;32~", 0, keys::Space},
    // F1-F5: xterm/VTE/tmux SS3, rxvt/screen CSI n ~, Linux console CSI [ A..E
    {"\x1bOP", 0, keys::F1}, {"\x1b[11~", 0, keys::F1}, {"\x1b[[A", 0, keys::F1},
    {"\x1bOQ", 0, keys::F2}, {"\x1b[12~", 0, keys::F2}, {"\x1b[[B", 0, keys::F2},
    {"\x1bOR", 0, keys::F3}, {"\x1b[13~", 0, keys::F3}, {"\x1b[[C", 0, keys::F3},
    {"\x1bOS", 0, keys::F4}, {"\x1b[14~", 0, keys::F4}, {"\x1b[[D", 0, keys::F4},
    {"\x1b[15~", 0, keys::F5}, {"\x1b[[E", 0, keys::F5},
    {"\x1b[17~", 0, keys::F6}, {"\x1b[18~", 0, keys::F7}, {"\x1b[19~", 0, keys::F8},
    {"\x1b[20~", 0, keys::F9}, {"\x1b[21~", 0, keys::F10},
    {"\x1b[23~", 0, keys::F11}, {"\x1b[24~", 0, keys::F12},
    // Shift+F keys: xterm/VTE CSI 1;2P and n;2~, old xterm SS3 2P, rxvt/Linux console 25..34 ~ and $
    {"\x1b[1;2P", 0, {0, 84}}, {"\x1bO2P", 0, {0, 84}}, {"\x1bO1;2P", 0, {0, 84}},
    {"\x1b[1;2R", 0, {0, 86}}, {"\x1b[25~", 0, {0, 86}},
    {"\x1b[15;2~", 0, {0, 88}}, {"\x1b[28~", 0, {0, 88}},
    {"\x1b[21;2~", 0, {0, 93}}, {"\x1b[34~", 0, {0, 93}}, {"\x1b[21$", 0, {0, 93}},
    {"\x1b[23;2~", 0, {0, 135}}, {"\x1b[23$", 0, {0, 135}},
    {"\x1b[24;2~", 0, {0, 136}},
    // Ctrl+F keys: xterm n;5, rxvt ^
    {"\x1b[1;5P", 0, {0, 94}}, {"\x1b[11^", 0, {0, 94}},
    {"\x1b[21;5~", 0, {0, 103}}, {"\x1b[21^", 0, {0, 103}},
    {"\x1b[23;5~", 0, {0, 137}}, {"\x1b[24;5~", 0, {0, 138}}, {"\x1b[24^", 0, {0, 138}},
    // Alt+F keys: xterm n;3, Meta n;9, rxvt ESC-prefixed
    {"\x1b[1;3P", 0, keys::AltF1}, {"\x1b[1;9P", 0, keys::AltF1}, {"\x1b\x1bOP", 0, keys::AltF1},
    {"\x1b\x1b[11~", 0, keys::AltF1}, {"\x1b\x1b[[A", 0, keys::AltF1},
    {"\x1b[21;3~", 0, {0, 113}}, {"\x1b[23;3~", 0, {0, 139}}, {"\x1b[24;3~", 0, {0, 140}},
    // Cursor keys: application mode SS3, normal mode CSI
    {"\x1bOA", 0, keys::Up}, {"\x1b[A", 0, keys::Up},
    {"\x1bOB", 0, keys::Down}, {"\x1b[B", 0, keys::Down},
    {"\x1bOC", 0, keys::Right}, {"\x1b[C", 0, keys::Right},
    {"\x1bOD", 0, keys::Left}, {"\x1b[D", 0, keys::Left},
    {"\x1b[1;2A", 0, keys::Up}, {"\x1b[a", 0, keys::Up},  // Shift: as plain
    // Home/End: xterm SS3 H/F and CSI H/F, VT220/screen/tmux/Linux 1~ 4~, rxvt 7~ 8~
    {"\x1bOH", 0, keys::Home}, {"\x1b[H", 0, keys::Home}, {"\x1b[1~", 0, keys::Home}, {"\x1b[7~", 0, keys::Home},
    {"\x1bOF", 0, keys::End}, {"\x1b[F", 0, keys::End}, {"\x1b[4~", 0, keys::End}, {"\x1b[8~", 0, keys::End},
    {"\x1b[5~", 0, keys::PgUp}, {"\x1b[6~", 0, keys::PgDn},
    {"\x1b[2~", 0, keys::Ins}, {"\x1b[3~", 0, keys::Del},
    {"\x1b[E", 0, {0, 76}}, {"\x1bOE", 0, {0, 76}}, {"\x1b[G", 0, {0, 76}},  // keypad 5
    // Ctrl with the cursor keys: xterm 1;5X, old xterm 5X and O5X, rxvt SS3 a..d and n^
    {"\x1b[1;5D", 0, keys::CtrlLeft}, {"\x1b[5D", 0, keys::CtrlLeft}, {"\x1bO5D", 0, keys::CtrlLeft},
    {"\x1bOd", 0, keys::CtrlLeft},
    {"\x1b[1;5C", 0, keys::CtrlRight}, {"\x1bOc", 0, keys::CtrlRight},
    {"\x1b[1;5A", 0, {0, 141}}, {"\x1bOa", 0, {0, 141}},
    {"\x1b[1;5B", 0, {0, 145}}, {"\x1bOb", 0, {0, 145}},
    {"\x1b[1;5H", 0, {0, 119}}, {"\x1b[1;5~", 0, {0, 119}}, {"\x1b[7^", 0, {0, 119}},
    {"\x1b[1;5F", 0, {0, 117}}, {"\x1b[4;5~", 0, {0, 117}}, {"\x1b[8^", 0, {0, 117}},
    {"\x1b[5;5~", 0, {0, 132}}, {"\x1b[5^", 0, {0, 132}},
    {"\x1b[6;5~", 0, {0, 118}}, {"\x1b[6^", 0, {0, 118}},
    {"\x1b[1;6D", 0, keys::CtrlLeft},  // Ctrl+Shift
    // Alt with the cursor keys: xterm 1;3X, rxvt ESC ESC [ X
    {"\x1b[1;3A", 0, {0, 152}}, {"\x1b\x1b[A", 0, {0, 152}}, {"\x1b[5;3~", 0, {0, 153}},
    // Keypad in application mode
    {"\x1bOj", 0, {'*', 55}}, {"\x1bOk", 0, {'+', 78}}, {"\x1bOm", 0, {'-', 74}}, {"\x1bOn", 0, {'.', 83}},
    {"\x1bOo", 0, {'/', 53}}, {"\x1bOl", 0, {',', 83}}, {"\x1bOX", 0, {'=', 13}},
    {"\x1bOp", 0, {'0', 82}}, {"\x1bOq", 0, {'1', 79}}, {"\x1bOr", 0, {'2', 80}}, {"\x1bOs", 0, {'3', 81}},
    {"\x1bOt", 0, {'4', 75}}, {"\x1bOu", 0, {'5', 76}}, {"\x1bOv", 0, {'6', 77}}, {"\x1bOw", 0, {'7', 71}},
    {"\x1bOx", 0, {'8', 72}}, {"\x1bOy", 0, {'9', 73}},
    // Control bytes: Ctrl+letter
    {"\x12", 0, keys::CtrlR}, {"\x15", 0, keys::CtrlU}, {"\x19", 0, keys::CtrlY}, {"\x01", 0, {1, 30}},
    {"\x1a", 0, {26, 44}}, {"\x1c", 0, {28, 43}},
    {"\x1b[97;5u", 0, {1, 30}}, {"\x1b[27;5;114~", 0, keys::CtrlR}, {"\x1b[114;6u", 0, keys::CtrlR},
    // Printable ASCII with US-layout scan codes
    {"1", 0, {'1', 2}}, {",", 0, {',', 51}}, {".", 0, {'.', 52}}, {"a", 0, {'a', 30}}, {"A", 0, {'A', 30}},
    {"y", 0, {'y', 21}}, {"z", 0, {'z', 44}}, {"-", 0, {'-', 12}}, {"~", 0, {'~', 41}}, {"0", 0, {'0', 11}},
    {"\x1b[97u", 0, {'a', 30}}, {"\x1b[97;2u", 0, {'A', 30}},
    // Alt+key as ESC and the key, and by CSI u
    {"\x1bx", 0, {0, 45}}, {"\x1bX", 0, {0, 45}}, {"\x1b" "1", 0, {0, 120}}, {"\x1b=", 0, {0, 131}},
    {"\x1b\x7f", 0, {0, 14}}, {"\x1b\r", 0, {0, 28}}, {"\x1b[120;3u", 0, {0, 45}},
    // UTF-8: German keys with German-layout scan codes, other CP437 characters with scan code 0
    {"\xC3\xA4", 0, {0x84, 40}}, {"\xC3\xB6", 0, {0x94, 39}}, {"\xC3\xBC", 0, {0x81, 26}},
    {"\xC3\x9F", 0, {0xE1, 12}}, {"\xC3\x84", 0, {0x8E, 40}}, {"\xC3\x96", 0, {0x99, 39}},
    {"\xC3\x9C", 0, {0x9A, 26}}, {"\xC3\xA9", 0, {0x82, 0}}, {"\xCE\xB2", 0, {0xE1, 12}},
    {"\xE2\x96\x91", 0, {0xB0, 0}}, {"\x1b[228u", 0, {0x84, 40}}, {"\x1b\xC3\xA4", 0, {0, 40}},
    // The PC glyphs below 32 (and 127) are characters without a key, never the control keys of their codes
    {"\xC2\xA7", 0, keys::SectionChar}, {"\xC2\xB6", 0, keys::PilcrowChar}, {"\xE2\x86\x90", 0, keys::LeftArrowChar},
    {"\xE2\x99\xAA", 0, keys::EighthNoteChar}, {"\xE2\x97\x8B", 0, keys::WhiteCircleChar},
    {"\xE2\x97\x98", 0, keys::InverseBulletChar}, {"\xE2\x98\xBA", 0, {1, 0}}, {"\xE2\x8C\x82", 0, {0x7F, 0}},
    {"\x1b[167u", 0, keys::SectionChar}, {"\x1b[8592u", 0, keys::LeftArrowChar}, {"\x1b\xC2\xA7", 0, keys::SectionChar},
};

TEST(InputParser, EveryKeyFromEveryTerminalFamily) {
    for (const KeyCase& c : kKeyCases) {
        const std::string_view bytes = BytesOf(c);
        const std::vector<KeyPair> keys = Keys(bytes);
        ASSERT_EQ(keys.size(), 1u) << Printable(bytes);
        EXPECT_EQ(keys[0], c.key) << Printable(bytes) << " gave (" << int(keys[0].ch) << ","
                                  << int(keys[0].scan) << ")";
    }
}

TEST(InputParser, EveryKeyAlsoWhenSplitAnywhereWithinTheDelay) {
    for (const KeyCase& c : kKeyCases) {
        const std::string_view bytes = BytesOf(c);
        for (std::size_t split = 1; split < bytes.size(); ++split) {
            InputParser parser;
            std::vector<InputEvent> events;
            ParseInput(parser, bytes.substr(0, split), 0, events);
            ExpireInput(parser, 49 * kMs, events);
            EXPECT_TRUE(events.empty()) << Printable(bytes) << " split at " << split;
            ParseInput(parser, bytes.substr(split), 49 * kMs, events);
            ExpireInput(parser, 2000 * kMs, events);
            ASSERT_EQ(KeysOf(events), std::vector<KeyPair>{c.key}) << Printable(bytes) << " split at " << split;
        }
    }
}

// ESC [ n ~ for every number up to 40: the key of the number alone and with Shift, Ctrl and Alt (xterm's
// ;2 ;5 ;3). 25..34 are Shift+F3..F10 by themselves, which Ctrl or Alt outranks; other numbers are no key.
TEST(InputParser, EveryNumberOfATildeKeyWithEveryModifier) {
    struct Numbered {
        int number;
        KeyPair plain, shift, ctrl, alt;
    };
    const Numbered numbered[] = {
        {1, keys::Home, keys::Home, keys::CtrlHome, keys::AltHome},
        {2, keys::Ins, keys::Ins, keys::CtrlIns, keys::AltIns},
        {3, keys::Del, keys::Del, keys::CtrlDel, keys::AltDel},
        {4, keys::End, keys::End, keys::CtrlEnd, keys::AltEnd},
        {5, keys::PgUp, keys::PgUp, keys::CtrlPgUp, keys::AltPgUp},
        {6, keys::PgDn, keys::PgDn, keys::CtrlPgDn, keys::AltPgDn},
        {7, keys::Home, keys::Home, keys::CtrlHome, keys::AltHome},
        {8, keys::End, keys::End, keys::CtrlEnd, keys::AltEnd},
        {11, keys::F1, keys::ShiftF1, keys::CtrlF1, keys::AltF1},
        {12, keys::F2, keys::ShiftF2, keys::CtrlF2, keys::AltF2},
        {13, keys::F3, keys::ShiftF3, keys::CtrlF3, keys::AltF3},
        {14, keys::F4, keys::ShiftF4, keys::CtrlF4, keys::AltF4},
        {15, keys::F5, keys::ShiftF5, keys::CtrlF5, keys::AltF5},
        {17, keys::F6, keys::ShiftF6, keys::CtrlF6, keys::AltF6},
        {18, keys::F7, keys::ShiftF7, keys::CtrlF7, keys::AltF7},
        {19, keys::F8, keys::ShiftF8, keys::CtrlF8, keys::AltF8},
        {20, keys::F9, keys::ShiftF9, keys::CtrlF9, keys::AltF9},
        {21, keys::F10, keys::ShiftF10, keys::CtrlF10, keys::AltF10},
        {23, keys::F11, keys::ShiftF11, keys::CtrlF11, keys::AltF11},
        {24, keys::F12, keys::ShiftF12, keys::CtrlF12, keys::AltF12},
        {25, keys::ShiftF3, keys::ShiftF3, keys::CtrlF3, keys::AltF3},
        {26, keys::ShiftF4, keys::ShiftF4, keys::CtrlF4, keys::AltF4},
        {28, keys::ShiftF5, keys::ShiftF5, keys::CtrlF5, keys::AltF5},
        {29, keys::ShiftF6, keys::ShiftF6, keys::CtrlF6, keys::AltF6},
        {31, keys::ShiftF7, keys::ShiftF7, keys::CtrlF7, keys::AltF7},
        {32, keys::ShiftF8, keys::ShiftF8, keys::CtrlF8, keys::AltF8},
        {33, keys::ShiftF9, keys::ShiftF9, keys::CtrlF9, keys::AltF9},
        {34, keys::ShiftF10, keys::ShiftF10, keys::CtrlF10, keys::AltF10},
    };
    for (int number = 0; number <= 40; ++number) {
        const std::string n = std::to_string(number);
        const Numbered* known = nullptr;
        for (const Numbered& entry : numbered)
            if (entry.number == number) known = &entry;
        const std::pair<std::string, KeyPair> forms[] = {
            {"\x1b[" + n + "~", known ? known->plain : KeyPair{}},
            {"\x1b[" + n + ";2~", known ? known->shift : KeyPair{}},
            {"\x1b[" + n + ";5~", known ? known->ctrl : KeyPair{}},
            {"\x1b[" + n + ";3~", known ? known->alt : KeyPair{}},
        };
        for (const auto& [bytes, key] : forms) {
            const std::vector<KeyPair> got = Keys(bytes);
            EXPECT_EQ(got, known ? std::vector<KeyPair>{key} : std::vector<KeyPair>{}) << Printable(bytes);
        }
    }
}

TEST(InputParser, NoSingleByteOrEscapePairIsTheKeyZeroZero) {
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string bytes(1, char(a));
            if (a != 0x1B && b >= 0) continue;
            if (b >= 0) bytes += char(b);
            for (const InputEvent& event : ParseAll(bytes)) {
                if (event.kind == InputEvent::Key) {
                    EXPECT_NE(event.key, keys::Track) << Printable(bytes);
                }
            }
        }
    }
}

TEST(InputParser, LoneEscIsEscOnlyAfterTheDelay) {
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, "\x1b", 100 * kMs, events);
    EXPECT_EQ(InputDeadlineNs(parser), 150 * kMs);
    ExpireInput(parser, 149 * kMs, events);
    EXPECT_TRUE(events.empty());
    ExpireInput(parser, 150 * kMs, events);
    EXPECT_EQ(KeysOf(events), std::vector<KeyPair>{keys::Esc});
    EXPECT_EQ(InputDeadlineNs(parser), 0u);
}

TEST(InputParser, EscDelayComesFromTheSetting) {
    EXPECT_EQ(EscDelayFromSetting(nullptr), 50 * kMs);
    EXPECT_EQ(EscDelayFromSetting(""), 50 * kMs);
    EXPECT_EQ(EscDelayFromSetting("25"), 25 * kMs);
    EXPECT_EQ(EscDelayFromSetting("0"), 0u);
    EXPECT_EQ(EscDelayFromSetting("abc"), 50 * kMs);
    EXPECT_EQ(EscDelayFromSetting("-5"), 50 * kMs);

    InputParser parser;
    parser.escDelayNs = 200 * kMs;
    std::vector<InputEvent> events;
    ParseInput(parser, "\x1b", 0, events);
    ExpireInput(parser, 150 * kMs, events);
    ParseInput(parser, "[B", 150 * kMs, events);
    EXPECT_EQ(KeysOf(events), std::vector<KeyPair>{keys::Down});
}

TEST(InputParser, TheDelayCountsFromTheLastByte) {
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, "\x1b[1", 0, events);
    ParseInput(parser, ";5", 40 * kMs, events);
    ExpireInput(parser, 80 * kMs, events);
    ParseInput(parser, "C", 85 * kMs, events);
    EXPECT_EQ(KeysOf(events), std::vector<KeyPair>{keys::CtrlRight});
}

TEST(InputParser, EscThenALetter) {
    // Together or within the delay: Alt with the letter.
    EXPECT_EQ(Keys("\x1b" "r"), (std::vector<KeyPair>{KeyPair{0, 19}}));
    // After the delay: ESC, then the letter.
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, "\x1b", 0, events);
    ExpireInput(parser, 60 * kMs, events);
    ParseInput(parser, "r", 70 * kMs, events);
    EXPECT_EQ(KeysOf(events), (std::vector<KeyPair>{keys::Esc, {'r', 19}}));
}

TEST(InputParser, UnfinishedSequencesAfterTheDelay) {
    EXPECT_EQ(Keys("\x1b["), (std::vector<KeyPair>{KeyPair{0, 26}}));  // Alt+[
    EXPECT_EQ(Keys("\x1bO"), (std::vector<KeyPair>{KeyPair{0, 24}}));  // Alt+O
    EXPECT_EQ(Keys("\x1b\x1b"), (std::vector<KeyPair>{keys::Esc, keys::Esc}));
    EXPECT_TRUE(Keys("\x1b[1;5").empty());
    EXPECT_TRUE(Keys("\x1b[<0;10").empty());
    EXPECT_TRUE(Keys("\x1b[M ").empty());
    EXPECT_TRUE(Keys("\xC3").empty());
}

TEST(InputParser, RepeatedEscKeysStayKeys) {
    EXPECT_EQ(Keys("\x1b\x1b\x1b"), (std::vector<KeyPair>{keys::Esc, keys::Esc, keys::Esc}));
    EXPECT_EQ(Keys("\x1b\x1b" "a"), (std::vector<KeyPair>{keys::Esc, {0, 30}}));
}

TEST(InputParser, BurstOfTwentyKeysInOrder) {
    std::string burst;
    std::vector<KeyPair> expected;
    for (int i = 0; i < 20; ++i) {
        const KeyCase& c = kKeyCases[(i * 7) % std::size(kKeyCases)];
        burst += BytesOf(c);
        expected.push_back(c.key);
    }
    EXPECT_EQ(Keys(burst), expected);
    // The same burst, cut into pieces of 3 bytes.
    InputParser parser;
    std::vector<InputEvent> events;
    for (std::size_t pos = 0; pos < burst.size(); pos += 3) ParseInput(parser, burst.substr(pos, 3), 0, events);
    ExpireInput(parser, 1000 * kMs, events);
    EXPECT_EQ(KeysOf(events), expected);
}

TEST(InputParser, Utf8TextWhateverTheLocale) {
    EXPECT_EQ(Keys("Gr\xC3\xBC\xC3\x9F"),
              (std::vector<KeyPair>{{'G', 34}, {'r', 19}, {0x81, 26}, {0xE1, 12}}));
    // Split within a character, within the delay.
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, "\xE2\x96", 0, events);
    ParseInput(parser, "\x91", 10 * kMs, events);
    EXPECT_EQ(KeysOf(events), (std::vector<KeyPair>{KeyPair{0xB0, 0}}));
}

// The folding table: characters that code page 437 cannot hold arrive as the ASCII keys that keep their
// meaning, typed as UTF-8 or sent as CSI u; every other such character is ignored.
TEST(InputParser, CharactersWithoutACp437FormFoldIntoAsciiKeysOrAreIgnored) {
    struct Fold {
        char32_t ch;
        std::string_view keys;
    };
    const Fold table[] = {
        {U'\u201E', "\""}, {U'\u201C', "\""}, {U'\u201D', "\""},  // double quotes
        {U'\u201A', "'"},  {U'\u2018', "'"},  {U'\u2019', "'"},    // single quotes
        {U'\u2013', "-"},  {U'\u2014', "-"},                         // dashes
        {U'\u2026', "..."}, {U'\u20AC', "EUR"}, {U'\u00A0', " "},
        {U'\U0001F600', ""}, {U'\u2039', ""}, {U'\u0142', ""}, {U'\u2212', ""},  // emoji, ‹, ł, minus sign
    };
    for (const Fold& fold : table) {
        std::string utf8;
        sys::AppendUtf8(utf8, fold.ch);
        std::vector<KeyPair> expected{{'a', 30}};
        for (char c : fold.keys) expected.push_back({std::uint8_t(c), AsciiScanCode(std::uint8_t(c))});
        expected.push_back({'b', 48});
        EXPECT_EQ(Keys("a" + utf8 + "b"), expected) << "U+" << std::hex << std::uint32_t(fold.ch);
        EXPECT_EQ(Keys("a\x1b[" + std::to_string(static_cast<unsigned>(fold.ch)) + "ub"), expected) << "CSI u, U+" << std::hex
                                                                             << std::uint32_t(fold.ch);
        EXPECT_EQ(FoldedKeys(fold.ch), fold.keys);
    }
    // The guillemets are code page 437 characters: kept.
    EXPECT_EQ(Keys("\xC2\xAB\xC2\xBB"), (std::vector<KeyPair>{{0xAE, 0}, {0xAF, 0}}));
    // Alt (an ESC before) goes with the first key of a folding only.
    EXPECT_EQ(Keys("\x1b\xE2\x80\x93"), (std::vector<KeyPair>{keys::AltMinus}));
    EXPECT_EQ(Keys("\x1b\xE2\x82\xAC"), (std::vector<KeyPair>{{0, 18}, {'U', 22}, {'R', 19}}));
}

TEST(InputParser, InvalidUtf8IsDroppedWithoutLosingTheNextCharacter) {
    EXPECT_EQ(Keys("\xC3" "a"), (std::vector<KeyPair>{{'a', 30}}));
    EXPECT_EQ(Keys("\xE2\x82" "a"), (std::vector<KeyPair>{{'a', 30}}));
    EXPECT_EQ(Keys("\x80\xBF\xFF\xFE" "a"), (std::vector<KeyPair>{{'a', 30}}));
    EXPECT_EQ(Keys("\xC0\xA4\xC3\xA4"), (std::vector<KeyPair>{{0x84, 40}}));        // over-long form
    EXPECT_EQ(Keys("\xED\xA0\x80\xC3\xB6"), (std::vector<KeyPair>{{0x94, 39}}));    // surrogate
    EXPECT_EQ(Keys("\xC3\x1b[A"), (std::vector<KeyPair>{keys::Up}));
}

TEST(InputParser, UnknownSequencesAreSwallowed) {
    const char* unknown[] = {
        "\x1b[I", "\x1b[O",                   // focus reports
        "\x1b[?1;2c", "\x1b[>0;276;0c",       // device attributes
        "\x1b[200~", "\x1b[201~", "\x1b[99~", // bracketed paste marks, unknown numbers
        "\x1b[1;5X", "\x1b[1;2;3;4;5A",       // unknown final, too many parameters
        "\x1b[2 q", "\x1b[12;40R",            // intermediate, a cursor position report
        "\x1bO5z", "\x1b[[Z",
        "\x1b[<66;10;5M", "\x1b[<67;10;5M",   // the wheel tilted left and right
        "\x1b[<0;-5;-7M", "\x1b[-1A",          // a parameter after an intermediate byte: nothing typed
        "\x1b[1 2 3;4 5A",
    };
    for (const char* bytes : unknown) {
        EXPECT_EQ(Keys(std::string(bytes) + "k"), (std::vector<KeyPair>{{'k', 37}})) << Printable(bytes);
    }
}

TEST(InputParser, OverLongSequencesAreSwallowedWhole) {
    const std::string digits(300, '1');
    EXPECT_EQ(Keys("\x1b[" + digits + "A" + "k"), (std::vector<KeyPair>{{'k', 37}}));
    // Arriving bit by bit, the pending part stays bounded and the rest is still swallowed.
    InputParser parser;
    std::vector<InputEvent> events;
    ParseInput(parser, "\x1b[", 0, events);
    for (int i = 0; i < 300; ++i) {
        ParseInput(parser, "1;", 0, events);
        EXPECT_LE(parser.pending.size(), 70u);
    }
    ParseInput(parser, "Ak", 0, events);
    EXPECT_EQ(KeysOf(events), (std::vector<KeyPair>{{'k', 37}}));
}

// An over-long sequence ends where it would end read at once, also when it arrives byte by byte: a byte
// that breaks it off is read as a key either way, and its final byte is dropped either way; a parameter byte
// after intermediate ones makes it malformed, and all of it up to a final byte is dropped.
TEST(InputParser, OverLongSequencesEndTheSameWayInPieces) {
    const std::string intermediates(90, '+'), digits(70, '5');
    struct Case {
        std::string bytes;
        std::vector<KeyPair> keys;
    };
    const Case cases[] = {
        {"\x1b[" + intermediates + "<$k", {}},                                 // malformed: swallowed whole
        {"\x1b[" + digits + "$Ak", {{'A', 30}, {'k', 37}}},                    // "$" ends digits (rxvt)
        {"\x1b[" + digits + ";$Ak", {{'k', 37}}},                              // an intermediate, then its final
        {"\x1bO" + digits + "<k", {{'<', 51}, {'k', 37}}},                     // "<" is no part of ESC O
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Keys(c.bytes), c.keys) << Printable(c.bytes);
        InputParser parser;
        std::vector<InputEvent> events;
        for (char b : c.bytes) ParseInput(parser, std::string_view(&b, 1), 0, events);
        ExpireInput(parser, 1000 * kMs, events);
        EXPECT_EQ(KeysOf(events), c.keys) << Printable(c.bytes) << " byte by byte";
    }
}

TEST(InputParser, AMalformedSequenceArrivingBitByBitIsSwallowedWhole) {
    InputParser parser;
    std::vector<InputEvent> events;
    for (char c : std::string_view("\x1b[<0;-5;-7Mk")) ParseInput(parser, std::string_view(&c, 1), 0, events);
    EXPECT_EQ(KeysOf(events), (std::vector<KeyPair>{{'k', 37}}));
    // Cut short by ESC, it is dropped and the next sequence read.
    EXPECT_EQ(Keys("\x1b[ 5\x1b[B"), std::vector<KeyPair>{keys::Down});
}

TEST(InputParser, ASequenceBrokenOffByAControlByteKeepsThatByte) {
    EXPECT_EQ(Keys("\x1b[1;\x12"), std::vector<KeyPair>{keys::CtrlR});
    EXPECT_EQ(Keys("\x1b[1;5\x1b[B"), std::vector<KeyPair>{keys::Down});
}

MouseEvent Mouse(MouseEvent::Type type, int button, int row, int col) {
    MouseEvent m;
    m.type = type;
    m.button = static_cast<std::uint8_t>(button);
    m.row = row;
    m.col = col;
    return m;
}

void ExpectMice(std::string_view bytes, const std::vector<MouseEvent>& expected) {
    const std::vector<InputEvent> events = ParseAll(bytes);
    ASSERT_EQ(events.size(), expected.size()) << Printable(bytes);
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, InputEvent::Mouse) << Printable(bytes);
        const MouseEvent& got = events[i].mouse;
        EXPECT_EQ(got.type, expected[i].type) << Printable(bytes) << " #" << i;
        EXPECT_EQ(got.button, expected[i].button) << Printable(bytes) << " #" << i;
        EXPECT_EQ(got.row, expected[i].row) << Printable(bytes) << " #" << i;
        EXPECT_EQ(got.col, expected[i].col) << Printable(bytes) << " #" << i;
    }
}

TEST(InputParser, SgrMouse) {
    ExpectMice("\x1b[<0;10;5M\x1b[<32;11;6M\x1b[<0;12;6m",
               {Mouse(MouseEvent::Press, 0, 5, 10), Mouse(MouseEvent::Move, 0, 6, 11),
                Mouse(MouseEvent::Release, 0, 6, 12)});
    ExpectMice("\x1b[<2;1;1M\x1b[<2;1;1m",
               {Mouse(MouseEvent::Press, 2, 1, 1), Mouse(MouseEvent::Release, 2, 1, 1)});
    // Modifier bits do not change the button; positions beyond 223 and beyond the screen come through.
    ExpectMice("\x1b[<16;300;40M\x1b[<4;2;3M",
               {Mouse(MouseEvent::Press, 0, 40, 300), Mouse(MouseEvent::Press, 0, 3, 2)});
}

TEST(InputParser, X10AndUrxvtMouse) {
    // X10: ESC [ M and three bytes, each 32 more than its value; a release does not say the button.
    ExpectMice(std::string("\x1b[M") + char(32 + 0) + char(32 + 10) + char(32 + 5) +  //
                   "\x1b[M" + char(32 + 32) + char(32 + 11) + char(32 + 6) +         //
                   "\x1b[M" + char(32 + 3) + char(32 + 12) + char(32 + 6),
               {Mouse(MouseEvent::Press, 0, 5, 10), Mouse(MouseEvent::Move, 0, 6, 11),
                Mouse(MouseEvent::Release, 0, 6, 12)});
    ExpectMice(std::string("\x1b[M") + char(32 + 2) + char(255) + char(33) +  //
                   "\x1b[M" + char(32 + 3) + char(255) + char(33),
               {Mouse(MouseEvent::Press, 2, 1, 223), Mouse(MouseEvent::Release, 2, 1, 223)});
    ExpectMice(std::string("\x1b[M") + char(32 + 65) + "!!", {Mouse(MouseEvent::WheelDown, 0, 1, 1)});
    ExpectMice("\x1b[32;10;5M\x1b[35;10;5M",
               {Mouse(MouseEvent::Press, 0, 5, 10), Mouse(MouseEvent::Release, 0, 5, 10)});
}

// A notch of the wheel is one report, as a press of button 64 (up) or 65 (down); a release that some
// terminals add, a tilt to the side and a motion report with the wheel's bit are nothing.
TEST(InputParser, WheelNotches) {
    ExpectMice("\x1b[<64;10;5M\x1b[<65;11;6M\x1b[<80;12;7M",
               {Mouse(MouseEvent::WheelUp, 0, 5, 10), Mouse(MouseEvent::WheelDown, 0, 6, 11),
                Mouse(MouseEvent::WheelUp, 0, 7, 12)});  // with Ctrl
    ExpectMice("\x1b[<64;10;5m\x1b[<66;10;5M\x1b[<96;10;5M", {});
    ExpectMice("\x1b[97;10;5M", {Mouse(MouseEvent::WheelDown, 0, 5, 10)});  // urxvt
}

TEST(InputParser, MouseAndKeysInterleavedKeepTheirOrder) {
    const std::vector<InputEvent> events = ParseAll("a\x1b[<0;3;4Mb\x1b[<0;3;4m\r");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].key, (KeyPair{'a', 30}));
    EXPECT_EQ(events[1].kind, InputEvent::Mouse);
    EXPECT_EQ(events[2].key, (KeyPair{'b', 48}));
    EXPECT_EQ(events[3].mouse.type, MouseEvent::Release);
    EXPECT_EQ(events[4].key, keys::Enter);
}

}  // namespace
}  // namespace ui::detail
