// The form editor and the exit-key list, headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit.h"
#include "ui/ui.h"

namespace {

using ui::KeyPair;
namespace keys = ui::keys;

// kFieldColour fills the three fields' cells in SetUp and is the colour they must return to; kEdit
// is the edit colour passed to EditForm.
constexpr ui::Attr kFieldColour = 0x1E, kEdit = 0x70;

// The program's list.
const std::vector<KeyPair> kProgramList = {keys::F1,  keys::F2,    keys::F5, keys::PgUp, keys::PgDn,
                                           keys::F10, keys::Track, keys::Up, keys::Down};

// Three fields: rows 5, 6, 7 at column 10; field 2 has a literal.
struct Form {
    // Each field is row, column and mask; the "-" in field 2 is a literal between two # segments.
    std::vector<store::Field> fields{{5, 10, "xxxx"}, {6, 10, "##-##"}, {7, 10, "xxxxxx"}};
    // Values in field order; "ab" is shorter than its mask.
    std::vector<std::string> values{"ab", "12-34", "cdef"};
    // 1-based, so field n is fields[n - 1]; EditForm writes back the field it ended in.
    int current = 1;
    edit::ExitKeys exitKeys;

    // current goes by reference, so tests read form.current after the call.
    KeyPair Edit() { return edit::EditForm(fields, values, current, kEdit, exitKeys); }
};

class FormEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::InitHeadless();
        ui::FillBlock(1, 1, ui::kRows, ui::kCols, ' ', 0x07);
        // Rows 5 to 7, columns 10 to 15: six columns, the length of the longest mask.
        ui::FillBlock(5, 10, 3, 6, ' ', kFieldColour);
        // The program's list is the exit-key list in every test that doesn't set another.
        edit::SetExitKeys(form.exitKeys, kProgramList);
    }
    // A press and its release.
    static void ClickAt(int row, int col) {
        ui::test::PressLeft(row, col);
        ui::test::ReleaseLeft(row, col);
    }
    // gtest builds a new fixture for each test, so each test starts with the fields and values
    // above.
    Form form;
};

// ---------------------------------------------------------------------------------------------------------
// The exit-key list.

TEST_F(FormEditorTest, ProgramListKeysAndEscEndTheFormEditor) {
    // The list's keys, plus KeyPair{0, 0}, which a list shorter than the capacity matches, and
    // Esc, which ends the form whether listed or not.
    const KeyPair enders[] = {keys::F1, keys::F2, keys::F5, keys::PgUp, keys::PgDn, keys::F10,
                              KeyPair{0, 0}, keys::Up, keys::Down, keys::Esc};
    for (KeyPair ender : enders) {
        SCOPED_TRACE(testing::Message() << int(ender.ch) << "," << int(ender.scan));
        // Reset every round. Up, Down, PgUp and PgDn would otherwise move between fields, but as
        // exit keys they leave field 2 current.
        form.current = 2;
        ui::test::PushKey(ender);
        EXPECT_EQ(form.Edit(), ender);
        EXPECT_EQ(form.current, 2);
        // The ender is the only key read.
        EXPECT_THROW(ui::WaitInput(), ui::HeadlessStarved);  // nothing after the key was read
    }
}

TEST_F(FormEditorTest, OtherKeysDoNotEndTheFormEditor) {
    // None of these keys is in the program list; F10 is queued after each one so that Edit
    // returns.
    const KeyPair others[] = {keys::Enter, keys::Tab, keys::Click, keys::CtrlEnter, keys::F3, keys::Home};
    for (KeyPair other : others) {
        SCOPED_TRACE(testing::Message() << int(other.ch) << "," << int(other.scan));
        ui::test::PushKey(other);
        ui::test::PushKey(keys::F10);
        EXPECT_EQ(form.Edit(), keys::F10);
    }
}

TEST(ExitKeyTest, TheListIsTestedOverAllTwentyFivePairs) {
    struct Case {
        const char* name;
        std::vector<KeyPair> list;
        KeyPair key;
        bool exits;
    };
    // A full list of pairs that are not {0, 0}. Two lists are built from it: one with F10 added
    // past the capacity, and one with F10 in place of the last pair.
    const std::vector<KeyPair> full(edit::kExitKeyPairs, KeyPair{59, 59});
    std::vector<KeyPair> oneTooMany = full, lastCounts(full.begin(), full.end() - 1);
    oneTooMany.push_back(keys::F10);
    lastCounts.push_back(keys::F10);
    // A list shorter than the capacity matches {0, 0}, and a full list without that pair doesn't.
    // A character key is compared by its character code, so {13, 99} matches {13, 28}; an extended
    // key is compared by its scan code.
    const Case cases[] = {
        {"ZeroPairOfShortList", kProgramList, KeyPair{0, 0}, true},
        {"ZeroPairOfEmptyList", {}, KeyPair{0, 0}, true},
        {"NoZeroPairInFullList", std::vector<KeyPair>(edit::kExitKeyPairs, KeyPair{1, 1}), KeyPair{0, 0}, false},
        {"ClickKeyIsNoExitKey", kProgramList, keys::Click, false},
        {"ClickKeyWithScanCodeOneInList", {KeyPair{0, 1}}, keys::Click, true},
        {"CharacterMatchesCharacterCode", {keys::F1, KeyPair{13, 28}}, KeyPair{13, 99}, true},
        {"CharacterDoesNotMatchScanCode", {keys::F1}, KeyPair{'a', 59}, false},
        {"ExtendedKeyMatchesScanCode", {KeyPair{0x41, 59}}, keys::F1, true},
        {"EnterNotInProgramList", kProgramList, keys::Enter, false},
        {"EscNotInProgramList", kProgramList, keys::Esc, false},
        {"PairsPastTwentyFiveIgnored", oneTooMany, keys::F10, false},
        {"TwentyFifthPairCounts", lastCounts, keys::F10, true},
        {"ListIsClearedFirst", {keys::F2}, keys::F1, false},
    };
    for (const Case& c : cases) {
        edit::ExitKeys list;
        const KeyPair earlier[] = {keys::F1, keys::F1};  // something to clear
        // F1 is set first, and the case's list replaces it; ListIsClearedFirst shows that F1 no
        // longer exits afterwards.
        edit::SetExitKeys(list, earlier);
        edit::SetExitKeys(list, c.list);
        EXPECT_EQ(edit::IsExitKey(list, c.key), c.exits) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Moving between fields.

TEST_F(FormEditorTest, CurrentFieldIsBroughtIntoRange) {
    // Pairs of start and result: 0 becomes the last field, 3, and any number above the count or
    // below zero becomes 1.
    const std::pair<int, int> cases[] = {{0, 3}, {4, 1}, {100, 1}, {-1, 1}, {2, 2}};
    for (auto [start, expected] : cases) {
        form.current = start;
        // F1 ends the form at once, so current shows only where it was brought, and the cursor's
        // row shows that this field was entered.
        ui::test::PushKey(keys::F1);
        form.Edit();
        EXPECT_EQ(form.current, expected) << start;
        EXPECT_EQ(ui::CursorRow(), form.fields[expected - 1].Row) << start;
    }
}

TEST_F(FormEditorTest, KeysMoveBetweenFieldsWhenNotExitKeys) {
    const KeyPair f10[] = {keys::F10};
    // Only F10 exits here, so Up, Down, PgUp and PgDn move the current field instead.
    edit::SetExitKeys(form.exitKeys, f10);
    struct Case {
        int start;
        KeyPair key;
        int expected;
    };
    // Enter and Down go to the next field and wrap from 3 to 1; Up goes to the one before and
    // wraps from 1 to 3. Tab and F1 leave field 2 current.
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
    form.fields[1].Mask = "--/--";
    form.current = 2;
    // Each glyph ends field 2, which is then entered again, since the glyph is neither an exit key
    // nor a moving key; only Enter moves on to field 3.
    for (KeyPair key : {keys::LeftArrowChar, keys::EighthNoteChar, keys::WhiteCircleChar, keys::Enter, keys::F10})
        ui::test::PushKey(key);
    EXPECT_EQ(form.Edit(), keys::F10);
    EXPECT_EQ(form.current, 3) << "field 2 entered again until Enter";
}

TEST_F(FormEditorTest, EscEndsAlsoWithoutAList) {
    // A full list with neither Esc nor a {0, 0} pair still lets Esc end the form.
    edit::SetExitKeys(form.exitKeys, std::vector<KeyPair>(edit::kExitKeyPairs, KeyPair{1, 1}));
    form.current = 2;
    // Enter first moves from field 2 to field 3, so current shows where Esc was read.
    ui::test::PushKey(keys::Enter);
    ui::test::PushKey(keys::Esc);
    EXPECT_EQ(form.Edit(), keys::Esc);
    EXPECT_EQ(form.current, 3);
}

TEST_F(FormEditorTest, ClickOnAnotherFieldEntersItAfresh) {
    ClickAt(7, 12);  // field 3, third column
    ui::test::PushKey(keys::F1);
    form.Edit();
    // The click makes field 3 current, and entering it afresh puts the cursor at the end of its
    // text.
    EXPECT_EQ(form.current, 3);
    EXPECT_EQ(ui::CursorRow(), 7);
    EXPECT_EQ(ui::CursorCol(), 10 + 4);  // the end of "cdef", not the clicked place
}

TEST_F(FormEditorTest, ClickBesideAFieldChangesNothing) {
    // Just right of field 3, which spans columns 10 to 15; just left of it; the row below the
    // fields; and an empty spot.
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
    // The click is the field's first key, which keeps the text. "9" is inserted at offset 1, and
    // the full segment "192" loses its last character, giving "19-34".
    EXPECT_EQ(form.values[1], "19-34");
}

TEST_F(FormEditorTest, ApplicationButtonsComeFirstAndZonesAreRestored) {
    ui::AddClickZone(24, 1, 1, 10, keys::F10);
    ui::AddClickZone(24, 20, 1, 10, keys::F5);
    // The click at (24, 22) falls in the F5 zone, columns 20 to 29, and EditForm returns that
    // zone's key. The zones the form adds are removed afterwards, so two remain.
    ClickAt(24, 22);
    EXPECT_EQ(form.Edit(), keys::F5);
    EXPECT_EQ(ui::ZoneCount(), 2);
}

TEST_F(FormEditorTest, SingleFieldIsEnteredAgainWithReplacementArmed) {
    const std::vector<store::Field> fields{{5, 10, "xxxx"}};
    store::FieldValues values{"ab"};
    int current = 1;
    // With one field, "c" replaces "ab". Enter and Tab each enter field 1 afresh with replacement
    // armed, so "d" replaces "c   ". After Tab, Left keeps "d   " and "e" is inserted before it.
    // The click at (20, 1) hits no field, and F10 ends the form.
    ui::test::PushText("c");
    ui::test::PushKey(keys::Enter);
    ui::test::PushText("d");
    ui::test::PushKey(keys::Tab);
    ui::test::PushKey(keys::Left);
    ui::test::PushText("e");
    ClickAt(20, 1);
    ui::test::PushKey(keys::F10);
    edit::EditForm(fields, values, current, kEdit, form.exitKeys);
    EXPECT_EQ(values[0], "ed  ");
    EXPECT_EQ(current, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Values and drawing.

TEST_F(FormEditorTest, ValuesAreWrittenAsCharactersFirstAndOnlyEnteredFieldsNormalised) {
    // Field 2's cells get a colour of their own.
    ui::SetColours(6, 10, 1, 5, 0x4F);
    form.values[1] = "1-2";  // shorter than its mask, never entered
    ui::test::PushKey(keys::F1);
    form.Edit();
    // The never-entered field's value is written into its cells as characters, with 0x4F kept at
    // both ends, and the value itself stays "1-2".
    EXPECT_EQ(ui::test::RowText(6).substr(9, 5), "1-2  ");
    EXPECT_EQ(ui::ReadCell(6, 10).attr, 0x4F);
    EXPECT_EQ(ui::ReadCell(6, 14).attr, 0x4F);
    EXPECT_EQ(form.values[1], "1-2");
    // Field 1 was entered and ended, so its value is padded and its cells return to their fill
    // colour.
    EXPECT_EQ(form.values[0], "ab  ");
    EXPECT_EQ(ui::ReadCell(5, 10).attr, kFieldColour);
}

TEST_F(FormEditorTest, EveryEnteredFieldIsGivenBackNormalised) {
    form.values = {"ab", " 1-2", "cdef"};
    // Enter moves from field 1 to field 2, and F1 ends the form there.
    ui::test::PushKey(keys::Enter);
    ui::test::PushKey(keys::F1);
    form.Edit();
    EXPECT_EQ(form.values[0], "ab  ");
    // " 1-2" becomes " 1- 2": each # segment is right-justified on finishing.
    EXPECT_EQ(form.values[1], " 1- 2");
    // Field 3 was never entered and keeps "cdef" as given.
    EXPECT_EQ(form.values[2], "cdef");
}

TEST_F(FormEditorTest, FormWithoutFieldsReturnsTheNextKey) {
    store::FieldValues noValues;
    int current = 1;
    ui::AddClickZone(24, 1, 1, 10, keys::F10);
    ui::test::PushKey(keys::Esc);
    // With no fields, EditForm only reads the next key; the application zone added before is still
    // there afterwards.
    EXPECT_EQ(edit::EditForm({}, noValues, current, kEdit, form.exitKeys), keys::Esc);
    EXPECT_EQ(ui::ZoneCount(), 1);
}

}  // namespace
