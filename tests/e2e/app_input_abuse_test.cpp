// Input as careless users and broken terminals send it: a long paste across fields, key sequences cut
// anywhere, mouse reports from outside the screen, random bytes, bursts of resizes. The program loses no
// key, takes every key whole, never ends or hangs on such input, and keeps its screen exact.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The help window's Exit button, on the shipped help.
constexpr int kHelpButtonRow = 19, kHelpExitCol = 69;

// The screen and the cursor, to compare two moments.
struct Snapshot {
    ScreenCopy screen;
    e2e::CursorState cursor;
};
Snapshot Take(const Session& s) { return {CopyScreen(s), s.Cursor()}; }
std::string Differences(const Snapshot& before, const Session& s) {
    std::string out = ScreenDifferences(before.screen, s);
    const e2e::CursorState now = s.Cursor();
    const bool moved = (now.visible || before.cursor.visible) &&
                       (now.row != before.cursor.row || now.col != before.cursor.col);  // a hidden one is nowhere
    if (moved || now.visible != before.cursor.visible) {
        out += "cursor " + std::to_string(before.cursor.row) + "," + std::to_string(before.cursor.col) +
               (before.cursor.visible ? " shown" : " hidden") + " -> " + std::to_string(now.row) + "," +
               std::to_string(now.col) + (now.visible ? " shown" : " hidden") + "\n";
    }
    return out;
}

// ---- A paste

// 200 keys over several fields, with Enter between them: letters the rubric's mask turns to capitals,
// umlauts, box characters, corrections with Backspace, Left and Del, letters the postcode refuses.
std::vector<std::string> AdKeys(Session& s) {
    std::vector<std::string> keys;
    auto text = [&](std::u32string_view chars) {
        for (char32_t ch : chars) keys.push_back(s.CharBytes(ch));
    };
    auto key = [&](VTermKey k, int times = 1) {
        for (int i = 0; i < times; ++i) keys.push_back(s.KeyBytes(k));
    };
    text(U"biete fahrxy");
    key(VTERM_KEY_BACKSPACE, 2);
    text(U"rad");
    key(VTERM_KEY_ENTER);
    text(U"J\u00fcrgen Wei\u00df, Gartenstra\u00dfe 5");
    key(VTERM_KEY_ENTER);
    text(U"Damenrad \u2554\u2550\u2557 28 Zoll, blau, wenig gefahren");
    key(VTERM_KEY_LEFT, 6);
    key(VTERM_KEY_DEL, 2);
    text(U"XY");
    key(VTERM_KEY_ENTER);
    text(U"Preis: 50 DM VB, nur Abholung");
    key(VTERM_KEY_ENTER, 3);
    text(U"Tel. 0221/123456 ab 18 Uhr \u00e4\u00f6\u00fc\u00c4\u00d6\u00dc");
    key(VTERM_KEY_ENTER, 8);
    text(U"5O667K\u00f6ln");  // the letter O in the postcode is refused
    key(VTERM_KEY_HOME);
    text(U"1");
    while (keys.size() < 200) key(VTERM_KEY_RIGHT);
    return keys;
}

TEST(Paste, TwoHundredKeysOverSeveralFieldsStoreWhatTheSameKeysTypedOneByOneStore) {
    ProgramDir pastedDir, typedDir;
    Session pasted(e2e::ProgramOptions(pastedDir)), typed(e2e::ProgramOptions(typedDir));
    ASSERT_TRUE(pasted.Settle());
    ASSERT_TRUE(typed.Settle());
    const std::vector<std::string> keys = AdKeys(pasted);
    ASSERT_EQ(keys.size(), 200u);

    std::string burst;
    for (const std::string& key : keys) burst += key;
    ASSERT_TRUE(pasted.Send(burst).Settle());
    for (const std::string& key : keys) ASSERT_TRUE(typed.Send(key).Settle());
    EXPECT_EQ(Differences(Take(typed), pasted), "");

    ASSERT_TRUE(pasted.Key(e2e::FunctionKey(10)).Settle());
    ASSERT_TRUE(typed.Key(e2e::FunctionKey(10)).Settle());
    const std::string record = typedDir.Read("ANZEIGEN.DAT");
    EXPECT_EQ(e2e::Escaped(pastedDir.Read("ANZEIGEN.DAT")), e2e::Escaped(record));
    EXPECT_EQ(e2e::Escaped(record.substr(0, kRubricWidth + kNameWidth)),
              e2e::Escaped(Pad("BIETE FAHRRAD", kRubricWidth) + Pad("J\x81rgen Wei\xE1, Gartenstra\xE1" "e 5", kNameWidth)));
}

// ---- Key sequences cut anywhere

// A key whose bytes are sent in two pieces, the program waiting between them (within the ESC delay, made
// long here): it must act exactly as when it comes whole. `back` brings the program back to the start.
struct CutKey {
    const char* name;
    std::string (*bytes)(Session&);
    std::string (*back)(Session&);
};
void PrintTo(const CutKey& c, std::ostream* os) { *os << c.name; }

// Ad 1 fresh from the file, at the start of its first text line.
std::string BackToTheTextLine(Session& s) {
    return s.KeyBytes(VTERM_KEY_PAGEDOWN) + s.KeyBytes(VTERM_KEY_PAGEUP) + Repeated(s, VTERM_KEY_ENTER, 2) +
           s.KeyBytes(VTERM_KEY_HOME);
}
std::string CloseHelpThenBack(Session& s) {
    return Session::PressBytes(kHelpButtonRow, kHelpExitCol) + Session::ReleaseBytes(kHelpButtonRow, kHelpExitCol) +
           BackToTheTextLine(s);
}

const CutKey kCutKeys[] = {
    {"Right", [](Session& s) { return s.KeyBytes(VTERM_KEY_RIGHT); }, BackToTheTextLine},
    {"End", [](Session& s) { return s.KeyBytes(VTERM_KEY_END); }, BackToTheTextLine},
    {"CtrlRight", [](Session& s) { return s.KeyBytes(VTERM_KEY_RIGHT, VTERM_MOD_CTRL); }, BackToTheTextLine},
    {"Del", [](Session& s) { return s.KeyBytes(VTERM_KEY_DEL); }, BackToTheTextLine},
    {"PageDown", [](Session& s) { return s.KeyBytes(VTERM_KEY_PAGEDOWN); }, BackToTheTextLine},
    {"KeypadEnter", [](Session& s) { return s.KeyBytes(VTERM_KEY_KP_ENTER); }, BackToTheTextLine},
    {"Umlaut", [](Session& s) { return s.CharBytes(U'\u00e4'); }, BackToTheTextLine},
    {"BoxCharacter", [](Session& s) { return s.CharBytes(U'\u2554'); }, BackToTheTextLine},
    {"F1", [](Session& s) { return s.KeyBytes(e2e::FunctionKey(1)); }, CloseHelpThenBack},
    {"F1ByItsOtherForm", [](Session&) { return std::string("\x1b[11~"); }, CloseHelpThenBack},
    {"Click", [](Session&) { return Session::PressBytes(kTextRow, 30) + Session::ReleaseBytes(kTextRow, 30); },
     BackToTheTextLine},
};

class CutSequence : public testing::TestWithParam<CutKey> {};

TEST_P(CutSequence, ArrivesWholeWhereverItIsCut) {
    ProgramDir dir;
    const std::string ads = NumberedAds(1);
    dir.Write("ANZEIGEN.DAT", ads);
    Session s(e2e::ProgramOptions(dir, {}, {"ESCDELAY=10000"}));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Send(BackToTheTextLine(s)).Settle());
    const Snapshot start = Take(s);
    const std::string bytes = GetParam().bytes(s);
    ASSERT_GE(bytes.size(), 2u);

    ASSERT_TRUE(s.Send(bytes).Settle());
    const Snapshot whole = Take(s);
    ASSERT_NE(Differences(start, s), "") << "the key has an effect to compare";
    ASSERT_TRUE(s.Send(GetParam().back(s)).Settle());
    ASSERT_EQ(Differences(start, s), "") << "back at the start";

    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut after byte " + std::to_string(cut) + " of " + e2e::Escaped(bytes));
        ASSERT_TRUE(s.Send(bytes.substr(0, cut)).SettleBusy());
        ASSERT_TRUE(s.Send(bytes.substr(cut)).Settle());
        EXPECT_EQ(Differences(whole, s), "") << s.Dump();
        ASSERT_TRUE(s.Send(GetParam().back(s)).Settle());
        ASSERT_EQ(Differences(start, s), "") << s.Dump();
    }
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(ads));
    EXPECT_EQ(dir.Read("LPT1.out"), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, CutSequence, testing::ValuesIn(kCutKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Mouse reports from nowhere

// Reports with coordinates of zero, past the screen and past every integer type, in every encoding the
// terminal input knows: none of them is a click anywhere.
const char* const kStrayReports[] = {
    "\x1b[<0;0;0M", "\x1b[<0;0;0m",                                 // zero
    "\x1b[<0;80;0M", "\x1b[<0;80;0m", "\x1b[<0;0;25M", "\x1b[<0;0;25m",
    "\x1b[<0;81;26M", "\x1b[<0;81;26m",                             // just past the screen
    "\x1b[<0;99999;99999M", "\x1b[<0;99999;99999m",
    "\x1b[<0;2147483648;2147483648M", "\x1b[<0;2147483648;2147483648m",
    "\x1b[<0;99999999999999999999;99999999999999999999M", "\x1b[<0;99999999999999999999;99999999999999999999m",
    "\x1b[<32;4294967296;4294967296M", "\x1b[<35;1;4294967295M",   // drags and moves
    "\x1b[<0;-5;-7M", "\x1b[<0;-5;-7m",                             // negative
    "\x1b[32;0;0M", "\x1b[35;0;0M", "\x1b[32;99999999;99999999M", "\x1b[35;99999999;99999999M",  // urxvt
    "\x1b[M \xff\xff", "\x1b[M#\xff\xff", "\x1b[M   ", "\x1b[M#  ",  // X10: past column 223, and zero
};

std::string StrayReports() {
    std::string bytes;
    for (const char* report : kStrayReports) bytes += report;
    return bytes;
}

TEST(StrayMouseReports, ChangeNothingOnTheFormNorInTheHelp) {
    ProgramDir dir;
    const std::string ads = NumberedAds(3);
    dir.Write("ANZEIGEN.DAT", ads);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_ENTER, 2)).Text(U"ungesichert").Settle());
    const Snapshot form = Take(s);
    ASSERT_TRUE(s.Send(StrayReports()).Settle());
    EXPECT_EQ(Differences(form, s), "");
    for (const char* report : kStrayReports) ASSERT_TRUE(s.Send(report).Settle());
    EXPECT_EQ(Differences(form, s), "");

    ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
    const Snapshot help = Take(s);
    ASSERT_TRUE(s.Send(StrayReports()).Settle());
    EXPECT_EQ(Differences(help, s), "");
    ASSERT_TRUE(s.Click(kHelpButtonRow, kHelpExitCol).Settle());
    EXPECT_EQ(Differences(form, s), "");

    // The ad is still the one being typed (End first: the first key in a field would replace it); nothing
    // was stored or printed.
    ASSERT_TRUE(s.Key(VTERM_KEY_END).Text(U" und fertig").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kTextRow, kTextCol, kTextWidth)), "ungesichert und fertig");
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(ads));
    EXPECT_EQ(dir.Read("LPT1.out"), "");
}

// The position bar's track follows a held button wherever the pointer goes, clamped to the track: a drag
// far below the screen ends on the empty slot after the last ad, one above it on ad 1.
TEST(StrayMouseReports, ATrackDragFarOffTheScreenIsClampedToTheTrack) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(10));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Press(10, 79).SettleBusy());
    ASSERT_TRUE(s.Send("\x1b[<32;99999999;99999999M").SettleBusy());
    ASSERT_TRUE(s.Send("\x1b[<0;99999999;99999999m").Settle());
    EXPECT_EQ(StatusAdNumber(s), 11);
    EXPECT_EQ(SliderRow(s), 22);

    ASSERT_TRUE(s.Press(22, 79).SettleBusy());
    ASSERT_TRUE(s.Send("\x1b[<32;1;1M").SettleBusy());
    ASSERT_TRUE(s.Send("\x1b[<0;1;1m").Settle());
    EXPECT_EQ(StatusAdNumber(s), 1);
    EXPECT_EQ(SliderRow(s), 4);
}

// ---- Random bytes

// Bytes from a seeded generator, in pieces of 1 to 64, the program settling after each. Without ESC no
// key can end the program: it must take everything and still be there, in its modes.
std::string RandomBytes(std::mt19937& random, std::size_t count, bool withEsc) {
    std::string bytes;
    std::uniform_int_distribution<int> byte(0, 255);
    while (bytes.size() < count) {
        const int b = byte(random);
        if (!withEsc && b == 0x1B) continue;
        bytes += static_cast<char>(b);
    }
    return bytes;
}

class RandomInput : public testing::TestWithParam<unsigned> {};

TEST_P(RandomInput, WithoutEscNeverEndsTheProgramNorStopsItsScreen) {
    std::mt19937 random(GetParam());
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(3));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    std::uniform_int_distribution<std::size_t> length(1, 64);
    for (int piece = 0; piece < 300; ++piece) {
        const std::string bytes = RandomBytes(random, length(random), false);
        ASSERT_TRUE(s.Send(bytes).SettleBusy()) << "after " << e2e::Escaped(bytes);
    }
    EXPECT_NE(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_FALSE(s.SlaveTermios().c_lflag & ICANON);
    // Still at work: a known ad is shown on PgUp from wherever it is, and ESC ends it as always.
    ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEUP, 10)).Settle());
    EXPECT_EQ(StatusAdNumber(s), 1) << s.Dump();
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();
}

// With ESC among the bytes (and key sequences and mouse reports besides) the program may be ended by the
// ESC key or F2 at any time: that is a normal end with the terminal restored. Each start goes on the same
// Ad file, which stays whole records.
TEST_P(RandomInput, WithEscAndKeySequencesEndsOnlyNormally) {
    std::mt19937 random(GetParam());
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(3));
    std::uniform_int_distribution<std::size_t> length(1, 32);
    std::uniform_int_distribution<int> kind(0, 3), row(1, 26), col(1, 81);
    int ends = 0;
    for (int piece = 0; piece < 300;) {
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        const std::vector<std::string> sequences = {
            s.KeyBytes(VTERM_KEY_UP),          s.KeyBytes(VTERM_KEY_PAGEDOWN), s.KeyBytes(VTERM_KEY_PAGEUP),
            s.KeyBytes(VTERM_KEY_HOME),        s.KeyBytes(e2e::FunctionKey(1)), s.KeyBytes(e2e::FunctionKey(5)),
            s.KeyBytes(e2e::FunctionKey(10)),  s.KeyBytes(VTERM_KEY_DEL),      "\x1b[13;5u",
            "\x1b[1;3D",                        "\x1b[[A",                       "\x1b[27;5;65~",
        };
        std::uniform_int_distribution<std::size_t> which(0, sequences.size() - 1);
        for (; piece < 300 && !s.Exited(); ++piece) {
            std::string bytes;
            switch (kind(random)) {
                case 0: bytes = sequences[which(random)]; break;
                case 1: bytes = Session::PressBytes(row(random), col(random)); break;
                case 2: bytes = Session::ReleaseBytes(row(random), col(random)); break;
                default: bytes = RandomBytes(random, length(random), true); break;
            }
            const std::size_t outputBefore = s.Output().size();
            s.Send(bytes);
            if (!s.SettleBusy()) {
                ASSERT_TRUE(s.WaitExit()) << "after " << e2e::Escaped(bytes);
                EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus() << " after " << e2e::Escaped(bytes);
                EXPECT_EQ(s.SlaveTermios().c_lflag, s.InitialTermios().c_lflag);
                EXPECT_EQ(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
                EXPECT_TRUE(s.Cursor().visible);
                EXPECT_NE(s.OutputSince(outputBefore).find("\x1b[?25h"), std::string::npos);
                ++ends;
            }
        }
    }
    EXPECT_EQ(dir.Read("ANZEIGEN.DAT").size() % kRecordLength, 0u);
    RecordProperty("normal_ends", ends);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInput, testing::Values(1u, 2u, 3u));

// ---- Resizes

struct ResizePlace {
    const char* name;
    void (*go)(Session&);
};
void PrintTo(const ResizePlace& p, std::ostream* os) { *os << p.name; }

const ResizePlace kResizePlaces[] = {
    {"Form", [](Session& s) { ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_ENTER, 2)).Text(U"gro\u00df und klein").Settle()); }},
    {"Help", [](Session& s) { ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle()); }},
    {"PrintDialog", [](Session& s) { ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle()); }},
};

// The program on two stored ads, at the place, and the screen there.
class Resizes : public testing::TestWithParam<ResizePlace> {
protected:
    void Start() {
        dir.Write("ANZEIGEN.DAT", NumberedAds(2));
        session.emplace(e2e::ProgramOptions(dir));
        ASSERT_TRUE(session->Settle());
        GetParam().go(*session);
        before = Take(*session);
    }
    ProgramDir dir;
    std::optional<Session> session;
    Snapshot before;
};

// 100 sizes one after the other as fast as the terminal sends them, tiny and huge, ending at 80 x 25: the
// screen is exactly as before.
TEST_P(Resizes, ABurstOfAHundredEndingAtTheRightSizeLeavesTheScreenExact) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Session& s = *session;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> rows(1, 120), cols(1, 300);
    for (int i = 0; i < 99; ++i) s.Resize(rows(random), cols(random));
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(Differences(before, s), "") << s.Dump();
}

// 80 x 24 shows the screen's rows 2 to 25 on its rows 1 to 24; back at 80 x 25 all is as before.
TEST_P(Resizes, ToTwentyFourRowsAndBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Session& s = *session;
    s.Resize(24, 80);
    ASSERT_TRUE(s.Settle());
    int differing = 0;
    for (int row = 1; row <= 24; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const e2e::ScreenCell& was = before.screen.cells[static_cast<std::size_t>(row * 80 + col - 1)];
            const e2e::ScreenCell now = s.CellAt(row, col);
            if (now.ch != was.ch || now.Attr() != was.Attr()) ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << s.Dump();
    if (before.cursor.visible) {
        EXPECT_EQ(s.Cursor().row, before.cursor.row - 1);
    }
    s.Resize(25, 80);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(Differences(before, s), "") << s.Dump();
}

INSTANTIATE_TEST_SUITE_P(Places, Resizes, testing::ValuesIn(kResizePlaces),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
