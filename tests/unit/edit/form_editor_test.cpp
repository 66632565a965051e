// The form editor and the exit-key list, headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit.h"
#include "ui/ui.h"

namespace {

using ui::KeyPair;
namespace keys = ui::keys;

constexpr ui::Attr kFieldColour = 0x1E, kEdit = 0x70;

// The program's list: F1 F2 F5 PgUp PgDn F10 (0,0) Up Down.
const std::string kProgramList("\0\x3B\0\x3C\0\x3F\0\x49\0\x51\0\x44\0\0\0\x48\0\x50", 18);

// Three fields: rows 5, 6, 7 at column 10; field 2 has a literal.
struct Form {
    std::vector<int> rows{5, 6, 7};
    std::vector<int> columns{10, 10, 10};
    std::vector<std::string> masks{"xxxx", "##-##", "xxxxxx"};
    std::vector<std::string> values{"ab", "12-34", "cdef"};
    int current = 1;

    void Edit() { edit::EditForm(int(masks.size()), current, rows, columns, masks, values, kEdit); }
};

class FormEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitHeadless();
        ui::FillBlock(1, 1, ui::kRows, ui::kCols, ' ', 0x07);
        ui::FillBlock(5, 10, 3, 6, ' ', kFieldColour);
        edit::SetExitKeys(kProgramList);
    }
    // A press and its release.
    static void ClickAt(int row, int col) {
        ui::test::PressLeft(row, col);
        ui::test::ReleaseLeft(row, col);
    }
    Form form;
};

// ---------------------------------------------------------------------------------------------------------
// The exit-key list.

TEST_F(FormEditorTest, ProgramListKeysAndEscEndTheFormEditor) {
    const KeyPair enders[] = {keys::F1, keys::F2, keys::F5, keys::PgUp, keys::PgDn, keys::F10,
                              KeyPair{0, 0}, keys::Up, keys::Down, keys::Esc};
    for (KeyPair ender : enders) {
        SCOPED_TRACE(testing::Message() << int(ender.ch) << "," << int(ender.scan));
        form.current = 2;
        ui::test::PushKey(ender);
        form.Edit();
        EXPECT_EQ(ui::LastKey(), ender);
        EXPECT_EQ(form.current, 2);
        EXPECT_THROW(ui::WaitInput(), ui::HeadlessStarved);  // nothing after the key was read
    }
}

TEST_F(FormEditorTest, OtherKeysDoNotEndTheFormEditor) {
    const KeyPair others[] = {keys::Enter, keys::Tab, keys::Click, keys::CtrlEnter, keys::F3, keys::Home};
    for (KeyPair other : others) {
        SCOPED_TRACE(testing::Message() << int(other.ch) << "," << int(other.scan));
        ui::test::PushKey(other);
        ui::test::PushKey(keys::F10);
        form.Edit();
        EXPECT_EQ(ui::LastKey(), keys::F10);
    }
}

TEST(ExitKeyTest, TheListIsTestedOverAllTwentyFivePairs) {
    struct Case {
        const char* name;
        std::string list;
        KeyPair key;
        bool exits;
    };
    const std::string full(50, '\x3B');  // 25 pairs (59, 59)
    const Case cases[] = {
        {"ZeroPairOfShortList", kProgramList, KeyPair{0, 0}, true},
        {"ZeroPairOfEmptyList", "", KeyPair{0, 0}, true},
        {"NoZeroPairInFullList", std::string(50, '\x01'), KeyPair{0, 0}, false},
        {"ClickKeyIsNoExitKey", kProgramList, keys::Click, false},
        {"ClickKeyWithScanCodeOneInList", std::string("\0\x01", 2), keys::Click, true},
        {"CharacterMatchesCharacterCode", std::string("\0\x3B\x0D\x1C", 4), KeyPair{13, 99}, true},
        {"CharacterDoesNotMatchScanCode", std::string("\0\x3B", 2), KeyPair{'a', 59}, false},
        {"ExtendedKeyMatchesScanCode", std::string("\x41\x3B", 2), keys::F1, true},
        {"EnterNotInProgramList", kProgramList, keys::Enter, false},
        {"EscNotInProgramList", kProgramList, keys::Esc, false},
        {"OddLengthLastPairMatchesItsCharacter", std::string("\0\x3B\x1B", 3), keys::Esc, true},
        {"OddLengthLastPairHasScanCodeZero", std::string(49, '\x01'), keys::Track, true},
        {"PairsPastTwentyFiveIgnored", full + std::string("\0\x44", 2), keys::F10, false},
        {"TwentyFifthPairCounts", full.substr(0, 48) + std::string("\0\x44", 2), keys::F10, true},
        {"ListIsClearedFirst", std::string("\0\x3C", 2), keys::F1, false},
    };
    for (const Case& c : cases) {
        edit::SetExitKeys(std::string("\0\x3B\0\x3B", 4));  // something to clear
        edit::SetExitKeys(c.list);
        EXPECT_EQ(edit::IsExitKey(c.key), c.exits) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Moving between fields.

TEST_F(FormEditorTest, CurrentFieldIsBroughtIntoRange) {
    const std::pair<int, int> cases[] = {{0, 3}, {4, 1}, {100, 1}, {-1, 1}, {2, 2}};
    for (auto [start, expected] : cases) {
        form.current = start;
        ui::test::PushKey(keys::F1);
        form.Edit();
        EXPECT_EQ(form.current, expected) << start;
        EXPECT_EQ(ui::CursorRow(), form.rows[expected - 1]) << start;
    }
}

TEST_F(FormEditorTest, KeysMoveBetweenFieldsWhenNotExitKeys) {
    edit::SetExitKeys(std::string("\0\x44", 2));  // F10 only
    struct Case {
        int start;
        KeyPair key;
        int expected;
    };
    const Case cases[] = {{1, keys::Enter, 2}, {3, keys::Enter, 1}, {2, keys::Down, 3}, {3, keys::Down, 1},
                          {2, keys::Up, 1},    {1, keys::Up, 3},    {2, keys::PgUp, 1}, {2, keys::PgDn, 3},
                          {2, keys::Tab, 2},   {2, keys::F1, 2}};
    for (const Case& c : cases) {
        form.current = c.start;
        ui::test::PushKey(c.key);
        ui::test::PushKey(keys::F10);
        form.Edit();
        EXPECT_EQ(form.current, c.expected) << c.start << " " << int(c.key.scan);
    }
}

// In a field without input positions any key ends the field: a PC glyph typed there is neither ESC nor
// Enter (← and ESC share the character code 27, ♪ and Enter the code 13).
TEST_F(FormEditorTest, GlyphsInAFieldWithoutInputPositionsAreNeitherEscNorEnter) {
    form.masks[1] = "--/--";
    form.current = 2;
    for (KeyPair key : {keys::LeftArrowChar, keys::EighthNoteChar, keys::WhiteCircleChar, keys::Enter, keys::F10})
        ui::test::PushKey(key);
    form.Edit();
    EXPECT_EQ(form.current, 3) << "field 2 entered again until Enter";
    EXPECT_EQ(ui::LastKey(), keys::F10);
}

TEST_F(FormEditorTest, EscEndsAlsoWithoutAList) {
    edit::SetExitKeys(std::string(50, '\x01'));
    form.current = 2;
    ui::test::PushKey(keys::Enter);
    ui::test::PushKey(keys::Esc);
    form.Edit();
    EXPECT_EQ(form.current, 3);
    EXPECT_EQ(ui::LastKey(), keys::Esc);
}

TEST_F(FormEditorTest, ClickOnAnotherFieldEntersItAfresh) {
    ClickAt(7, 12);  // field 3, third column
    ui::test::PushKey(keys::F1);
    form.Edit();
    EXPECT_EQ(form.current, 3);
    EXPECT_EQ(ui::CursorRow(), 7);
    EXPECT_EQ(ui::CursorCol(), 10 + 4);  // the end of "cdef", not the clicked place
}

TEST_F(FormEditorTest, ClickBesideAFieldChangesNothing) {
    const std::pair<int, int> misses[] = {{7, 16}, {7, 9}, {8, 10}, {20, 40}};
    for (auto [row, col] : misses) {
        form.current = 1;
        ClickAt(row, col);
        ui::test::PushKey(keys::F1);
        form.Edit();
        EXPECT_EQ(form.current, 1) << row << "," << col;
    }
}

TEST_F(FormEditorTest, ClickInsideTheCurrentFieldPlacesTheCursor) {
    ClickAt(6, 11);  // field 2 "12-34", first segment, position 1 (entry put the cursor in segment 2)
    ui::test::PushText("9");
    ui::test::PushKey(keys::F1);
    form.current = 2;
    form.Edit();
    EXPECT_EQ(form.current, 2);
    EXPECT_EQ(form.values[1], "19-34");
}

TEST_F(FormEditorTest, ApplicationButtonsComeFirstAndZonesAreRestored) {
    ui::AddClickZone(24, 1, 1, 10, keys::F10);
    ui::AddClickZone(24, 20, 1, 10, keys::F5);
    ClickAt(24, 22);
    form.Edit();
    EXPECT_EQ(ui::LastKey(), keys::F5);
    EXPECT_EQ(ui::ZoneCount(), 2);
}

TEST_F(FormEditorTest, SingleFieldIsEnteredAgainWithReplacementArmed) {
    std::vector<int> rows{5}, columns{10};
    std::vector<std::string> masks{"xxxx"}, values{"ab"};
    int current = 1;
    ui::test::PushText("c");
    ui::test::PushKey(keys::Enter);
    ui::test::PushText("d");
    ui::test::PushKey(keys::Tab);
    ui::test::PushKey(keys::Left);
    ui::test::PushText("e");
    ClickAt(20, 1);
    ui::test::PushKey(keys::F10);
    edit::EditForm(1, current, rows, columns, masks, values, kEdit);
    EXPECT_EQ(values[0], "ed  ");
    EXPECT_EQ(current, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Values and drawing.

TEST_F(FormEditorTest, ValuesAreWrittenAsCharactersFirstAndOnlyEnteredFieldsNormalised) {
    ui::SetColours(6, 10, 1, 5, 0x4F);
    form.values[1] = "1-2";  // shorter than its mask, never entered
    ui::test::PushKey(keys::F1);
    form.Edit();
    EXPECT_EQ(ui::test::RowText(6).substr(9, 5), "1-2  ");
    EXPECT_EQ(ui::ReadCell(6, 10).attr, 0x4F);
    EXPECT_EQ(ui::ReadCell(6, 14).attr, 0x4F);
    EXPECT_EQ(form.values[1], "1-2");
    EXPECT_EQ(form.values[0], "ab  ");
    EXPECT_EQ(ui::ReadCell(5, 10).attr, kFieldColour);
}

TEST_F(FormEditorTest, EveryEnteredFieldIsGivenBackNormalised) {
    form.values = {"ab", " 1-2", "cdef"};
    ui::test::PushKey(keys::Enter);
    ui::test::PushKey(keys::F1);
    form.Edit();
    EXPECT_EQ(form.values[0], "ab  ");
    EXPECT_EQ(form.values[1], " 1- 2");
    EXPECT_EQ(form.values[2], "cdef");
}

TEST_F(FormEditorTest, FormWithoutFieldsReturnsTheNextKey) {
    std::vector<int> none;
    std::vector<std::string> noMasks, noValues;
    int current = 1;
    ui::AddClickZone(24, 1, 1, 10, keys::F10);
    ui::test::PushKey(keys::Esc);
    edit::EditForm(0, current, none, none, noMasks, noValues, kEdit);
    EXPECT_EQ(ui::LastKey(), keys::Esc);
    EXPECT_EQ(ui::ZoneCount(), 1);
}

}  // namespace
