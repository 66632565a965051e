// The masked field editor, headless: keys and clicks are queued, the field is edited, and the value, the
// ending key, the cursor and the cells are checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit.h"
#include "ui/ui.h"

namespace {

using ui::KeyPair;
namespace keys = ui::keys;

// The field's top-left screen cell, 1-based. A case's cursorOffset or a Click offset is added to
// kCol, and Cells subtracts one to index the row text.
constexpr int kRow = 5, kCol = 10;
// kNormal fills the whole screen before each test, so cells the field never draws keep '.' in this
// attribute. kEdit is the attribute passed to EditField for the field while it is being edited.
constexpr ui::Attr kNormal = 0x1E, kEdit = 0x70;

// One piece of input: text typed on the keyboard, a single key pair, or a click at a field offset.
struct Step {
    std::string text;
    KeyPair key{};
    // -1000 marks "no click". Queue tests the text first, then this offset, then the key. So a
    // Step carrying both text and a key queues only the text, and any other negative offset is a
    // real click left of the field.
    int clickOffset = -1000;
};
Step T(std::string text) { return Step{std::move(text)}; }
// The text stays empty and the offset keeps its marker, so Queue pushes this key.
Step K(KeyPair key) { return Step{{}, key}; }
// Text and key stay empty, so Queue acts on the offset alone; Click(0) lands on the field's first
// cell.
Step Click(int offset) { return Step{{}, {}, offset}; }

// Steps reach the headless input in the order given. All of them must be queued before EditField
// runs, since it reads them as it edits.
void Queue(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (!step.text.empty()) {
            ui::test::PushText(step.text);
        } else if (step.clickOffset != -1000) {
            // A press and a release on the same cell make one click at column kCol + offset of row
            // kRow.
            ui::test::PressLeft(kRow, kCol + step.clickOffset);
            ui::test::ReleaseLeft(kRow, kCol + step.clickOffset);
        } else {
            ui::test::PushKey(step.key);
        }
    }
}

class FieldEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // InitHeadless resets screen and input before the fill; TheCursorShowsTheEditMode calls
        // SetUp again between its cases for the same reason.
        ui::InitHeadless();
        ui::FillBlock(1, 1, ui::kRows, ui::kCols, '.', kNormal);
    }

    // Edits `value` in a field at (kRow, kCol); returns the ending key.
    static KeyPair Edit(const std::string& mask, std::string& value, const std::vector<Step>& steps) {
        // EditField reads the queued steps until a key ends the field. If they run out first it
        // throws HeadlessStarved, which EditUntilStarved relies on.
        Queue(steps);
        return edit::EditField(kRow, kCol, mask, value, kEdit);
    }

    // RowText is 0-based while columns are 1-based: Cells(5, 10, 5) takes characters 9 to 13 of
    // row 5's text.
    static std::string Cells(int row, int col, int count) {
        return ui::test::RowText(row).substr(col - 1, count);
    }
};

// ---------------------------------------------------------------------------------------------------------
// Typing, moving and normalising: the value given back and where the cursor stood when the ending key came.

struct EditCase {
    const char* name;
    std::string mask;
    // May be shorter or longer than the mask, or disagree with its literals; the last cases show
    // how such values are fitted.
    std::string value;
    std::vector<Step> steps;  // all end with a key that ends the field
    std::string expected;
    int cursorOffset;  // 0-based offset in the field of the cursor when the ending key was read
};

// gtest prints a failing parameter through this overload, so a failure names the case instead of
// dumping the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Cursor offsets are taken before finishing normalises the value. In HashRightJustifies "12" is
// typed at offsets 0 and 1, and the cursor stands at 2 when Tab comes; only then is the value
// right-justified to "  12".
const std::vector<EditCase> kEditCases = {
    // Entering a field: the queued End puts the cursor at the end of the old text.
    {"EntryOneSegmentEndOfText", "xxxxxxxx", "Hallo   ", {K(keys::Tab)}, "Hallo   ", 5},
    {"EntryOneSegmentFull", "xxxxx", "Hallo", {K(keys::Tab)}, "Hallo", 4},
    {"EntrySeveralSegmentsLastSegment", "##.##.##", "1 .  .  ", {K(keys::Tab)}, " 1.  .  ", 6},
    {"EntrySeveralSegmentsFirstFull", "##.##.##", "12.34.56", {K(keys::Tab)}, "12.34.56", 3},
    // The first key: an accepted character replaces the old text, anything else keeps it.
    {"FirstCharacterReplacesText", "xxxxxxxx", "Hallo   ", {T("W"), K(keys::Tab)}, "W       ", 1},
    {"LeftFirstThenInsert", "xxxxxxxx", "Hallo   ", {K(keys::Left), T("W"), K(keys::Tab)}, "HallWo  ", 5},
    {"HomeFirstKeepsText", "xxxxxxxx", "Hallo   ", {K(keys::Home), T("Oh"), K(keys::Tab)}, "OhHallo ", 2},
    {"ClickFirstKeepsText", "xxxxxxxx", "Hallo   ", {Click(2), T("-"), K(keys::Tab)}, "Ha-llo  ", 3},
    {"RejectedFirstCharacterKeepsText", "???", "J  ", {T("xn"), K(keys::Tab)}, "JN ", 2},
    {"ReplacementInLaterSegmentTypesIntoFirst", "xx-xx", "ab-cd", {T("z"), K(keys::Tab)}, "z -  ", 1},
    {"SeparatorFirstThenTypingInserts", "##.##", "12.34", {T(","), T("5"), K(keys::Tab)}, "51.34", 1},
    // Typing and deleting.
    {"TypingPastTheEndReplacesLastPosition", "xxxx", "", {T("abcdef"), K(keys::Tab)}, "abcf", 3},
    {"InsertIntoFullSegmentLosesLastChar", "xxxxx", "abcde", {K(keys::Home), T("Z"), K(keys::Tab)}, "Zabcd", 1},
    {"OverwriteAfterIns", "xxxxx", "abcde", {K(keys::Home), K(keys::Ins), T("ZY"), K(keys::Tab)}, "ZYcde", 2},
    {"DelPullsTextLeft", "xxxxx", "abcde", {K(keys::Home), K(keys::Del), K(keys::Tab)}, "bcde ", 0},
    {"BackspaceDeletesLeft", "xxxxx", "abc  ", {K(keys::Backspace), K(keys::Tab)}, "ab   ", 2},
    {"BackspaceAtStartOfSegmentOne", "xxx-xxx", "abc-def",
     {K(keys::Backspace), K(keys::Backspace), K(keys::Backspace), T("Z"), K(keys::Tab)}, "Zab-def", 1},
    {"BackspaceAtStartOfSegmentTwo", "xxx-xxx", "abc-def", {K(keys::Backspace), K(keys::Tab)}, "abc-def", 0},
    // Moving between segments.
    {"LeftAtStartOfSegmentOneStays", "xx-xx", "ab-cd", {K(keys::Home), K(keys::Left), K(keys::Tab)}, "ab-cd", 0},
    {"RightOffTheLastSegmentStaysOnLastPosition", "xx-xx", "ab-cd",
     {K(keys::Right), K(keys::Right), K(keys::Right), K(keys::Tab)}, "ab-cd", 4},
    {"EndInMiddleSegmentGoesToLast", "xxx-xxx-xxx-xxx", "ab -c  -f  -g  ",
     {K(keys::Home), K(keys::Right), K(keys::Right), K(keys::Right), K(keys::End), K(keys::Tab)},
     "ab -c  -f  -g  ", 12},
    {"EndInFullMiddleSegmentActsAsRight", "xxx-xxx-xxx-xxx", "ab -cde-f  -g  ",
     {K(keys::Home), K(keys::Right), K(keys::Right), K(keys::Right), K(keys::End), K(keys::Tab)},
     "ab -cde-f  -g  ", 8},
    {"EndInLastSegmentGoesToEndOfText", "xxx-xxx", "ab -cd ", {K(keys::End), K(keys::Tab)}, "ab -cd ", 6},
    {"EndInFullLastSegmentStaysOnLastPosition", "xxx-xxx", "ab -cde",
     {K(keys::Left), K(keys::End), K(keys::End), K(keys::Tab)}, "ab -cde", 6},
    {"ClickOnLiteralGoesToLastPositionLeft", "xxx-xxx", "abc-def", {Click(3), K(keys::Tab)}, "abc-def", 2},
    {"ClickInsideSecondSegment", "xxx-xxx", "abc-def", {Click(5), K(keys::Tab)}, "abc-def", 5},
    {"ClickLeftOfSegmentOne", "(xx)", "(ab)", {Click(0), K(keys::Tab)}, "(ab)", 1},
    // Words.
    {"CtrlLeftOverWords", "xxxxxxxxxx", "ab cd ef",
     {K(keys::CtrlLeft), K(keys::CtrlLeft), T("Z"), K(keys::Tab)}, "ab Zcd ef ", 4},
    {"CtrlLeftToStartWhenSegmentBeginsWithSpace", "rrrrrrrrrr", " hello    ",
     {K(keys::Left), K(keys::Left), K(keys::CtrlLeft), K(keys::Tab)}, "     hello", 0},
    {"CtrlRightOverWords", "xxxxxxxxxx", "ab cd ef",
     {K(keys::Home), K(keys::CtrlRight), K(keys::CtrlRight), K(keys::Tab)}, "ab cd ef  ", 6},
    {"CtrlRightPastLastWordGoesToEndOfText", "xxxxxxxxxx", "ab cd ef",
     {K(keys::Home), K(keys::CtrlRight), K(keys::CtrlRight), K(keys::CtrlRight), K(keys::Tab)},
     "ab cd ef  ", 8},
    {"CtrlRightInFullSegmentStopsOnLastPosition", "xxxxx", "ab cd",
     {K(keys::Home), K(keys::CtrlRight), K(keys::CtrlRight), K(keys::Tab)}, "ab cd", 4},
    // Normalising: entry trim and the finish rules.
    {"QuestionAcceptsJNYInEitherCase", "????", "", {T("jNyx"), T("a"), K(keys::Tab)}, "JNY ", 3},
    {"AtZeroFillsTrailing", "@@@@", "", {T("12"), K(keys::Tab)}, "1200", 2},
    {"AtZeroFillsLeading", "@@@@", "    ",
     {K(keys::Right), K(keys::Right), T("12"), K(keys::Tab)}, "0012", 3},
    {"HashRightJustifies", "####", "", {T("12"), K(keys::Tab)}, "  12", 2},
    {"HashAcceptsDigitsAndMinusOnly", "####", "", {T("-a1b"), K(keys::Tab)}, "  -1", 2},
    {"CentredText", "ccccccc", "", {T("ab"), K(keys::Tab)}, "  ab   ", 2},
    {"CentredOddRemainder", "cccccc", "", {T("abc"), K(keys::Tab)}, " abc  ", 3},
    {"LeftJustifiedOnEntry", "llllll", "   ab ", {K(keys::Tab)}, "ab    ", 2},
    {"RightJustifiedWithoutTyping", "RRRR", "ab  ", {K(keys::Tab)}, "  ab", 2},
    {"UpperCaseTypes", "XX-LL-RR-CC", "", {T("ab"), T("cd"), T("ef"), T("gh"), K(keys::Tab)}, "AB-CD-EF-GH", 10},
    {"UmlautsUpperCased", "XXXX", "", {T("\x84\x82\xE1\x94"), K(keys::Tab)}, "\x8E\x90\xE1\x99", 3},
    {"LowerCaseKeptInX", "xxx", "", {T("\x84\x62"), K(keys::Tab)}, "\x84\x62 ", 2},
    // The separators of # and @ segments.
    {"CommaInOneSegmentKeepsCursor", "####", "", {T("12,"), K(keys::Tab)}, "  12", 2},
    {"CommaInTwoSegmentsSwaps", "###.##", "  1.  ", {T(","), K(keys::Tab)}, "  1.  ", 0},
    {"CommaTwiceInTwoSegments", "###.##", "  1.  ", {T(",,"), K(keys::Tab)}, "  1.  ", 4},
    {"CommaFromFirstOfThreeGoesToLast", "##.##.##", "  .  .  ", {K(keys::Home), T(","), K(keys::Tab)},
     "  .  .  ", 6},
    {"CommaFromSecondOfThreeGoesToFirst", "##.##.##", "  .  .  ",
     {K(keys::Home), K(keys::Right), K(keys::Right), T("/"), K(keys::Tab)}, "  .  .  ", 0},
    {"OtherSeparatorsMove", "##.##.##", "  .  .  ", {T("("), T(")"), T("."), K(keys::Tab)}, "  .  .  ", 0},
    {"SeparatorWithoutScanCodeIsRejectedCharacter", "##.##", "  .  ",
     {K(KeyPair{44, 0}), K(keys::Tab)}, "  .  ", 3},
    {"KeypadFullStopIsSeparatorNotDel", "##.##", "12.34",
     {K(keys::Left), K(KeyPair{46, 83}), K(keys::Tab)}, "12.34", 3},
    {"FullStopInTextSegmentIsCharacter", "xxxx", "", {T("a.b"), K(keys::Tab)}, "a.b ", 3},
    {"KeypadDigitIsCharacterNotCursorKey", "xxxx", "", {K(KeyPair{'4', 75}), K(keys::Tab)}, "4   ", 1},
    // Field-level Ctrl-Y and Ctrl-R.
    {"CtrlYClearsAndKeepsLiterals", "xx/xx", "ab/cd", {K(keys::CtrlY), K(keys::Tab)}, "  /  ", 0},
    {"CtrlRUndoesChanges", "xx/xx", "ab/cd",
     {K(keys::Home), T("Z"), K(keys::Right), K(keys::Right), T("Y"), K(keys::CtrlR), K(keys::Tab)}, "ab/cd", 0},
    // Values that do not fit the mask.
    {"LongValueIsCut", "xxx", "abcdef", {K(keys::Tab)}, "abc", 2},
    {"ShortValueIsPadded", "xxxxx", "ab", {K(keys::Tab)}, "ab   ", 2},
    {"LiteralsReplaceValueCharacters", "xx/xx", "abXcd", {K(keys::Tab)}, "ab/cd", 3},
};

// Combines the fixture's SetUp with a parameter, so every case starts on its own fresh screen.
class EditCaseTest : public FieldEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditCaseTest, GivesBackValueAndLeavesCursor) {
    const EditCase& c = GetParam();
    // A copy, since EditField writes the edited value back through its reference and the parameter
    // is const.
    std::string value = c.value;
    KeyPair ending = Edit(c.mask, value, c.steps);
    EXPECT_EQ(value, c.expected);
    // Every case's steps end with Tab, so any other ending key means an earlier step ended the
    // field.
    EXPECT_EQ(ending, keys::Tab);
    EXPECT_EQ(ui::CursorRow(), kRow);
    EXPECT_EQ(ui::CursorCol(), kCol + c.cursorOffset);
    // After the edit, the cells must show the same text as the value given back, over the expected
    // value's length.
    EXPECT_EQ(Cells(kRow, kCol, int(c.expected.size())), c.expected);
}

// The generator names each instance after its case, so names must stay unique and be made of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, EditCaseTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Keys that end the field.

TEST_F(FieldEditorTest, KeysWithoutMeaningEndTheFieldWithValueNormalised) {
    // KeyPair{0, 0} and CtrlU are included: none of these keys has an editing meaning in the
    // field, so each one ends it.
    const KeyPair enders[] = {keys::Tab, keys::CtrlEnter, keys::Enter, keys::Esc, keys::Up, keys::Down,
                              keys::PgUp, keys::PgDn, keys::F1, keys::F10, keys::ShiftTab,
                              KeyPair{0, 0}, keys::CtrlU};
    for (KeyPair ender : enders) {
        SCOPED_TRACE(testing::Message() << int(ender.ch) << "," << int(ender.scan));
        // "1 " in a "##" field is right-justified to " 1" on finishing, whichever key ends the
        // field, Esc included.
        std::string value = "1 ";
        // Only the ending key is queued, so the field is entered and left with no edit in between.
        ui::test::PushKey(ender);
        EXPECT_EQ(edit::EditField(kRow, kCol, "##", value, kEdit), ender);
        EXPECT_EQ(value, " 1");
    }
}

TEST_F(FieldEditorTest, ClickOutsideTheFieldEndsIt) {
    ui::AddClickZone(1, 1, 25, 80, keys::Click);  // as the form editor's zone
    std::string value = "ab";
    // The click one row below the field falls in the whole-screen zone and not in the field's own
    // zone, so the field ends with that zone's key.
    ui::test::PressLeft(kRow + 1, kCol);
    ui::test::ReleaseLeft(kRow + 1, kCol);
    EXPECT_EQ(edit::EditField(kRow, kCol, "xxxx", value, kEdit), keys::Click);
    // The value is still padded to the mask's four positions, even though a click ended the field.
    EXPECT_EQ(value, "ab  ");
}

TEST_F(FieldEditorTest, KeysTypedBeforeEnteringAreDiscarded) {
    // 'q' is polled into the keyboard buffer before EditField starts. Had it been read as typed,
    // it would have replaced "ab" as the first key.
    ui::test::PushText("q");
    ASSERT_TRUE(ui::PollInput());  // 'q' waits in the keyboard buffer
    ui::test::PushKey(keys::Tab);
    std::string value = "ab";
    edit::EditField(kRow, kCol, "xxxx", value, kEdit);
    EXPECT_EQ(value, "ab  ");
}

TEST_F(FieldEditorTest, EveryEntryArmsTheReplacementAgain) {
    std::string value = "ab";
    // "c" as the first key replaces "ab", giving "c   ".
    Queue({T("c"), K(keys::Tab)});
    edit::EditField(kRow, kCol, "xxxx", value, kEdit);
    EXPECT_EQ(value, "c   ");
    // The second call arms the replacement again, so "d" replaces all of "c   ".
    Queue({T("d"), K(keys::Tab)});
    edit::EditField(kRow, kCol, "xxxx", value, kEdit);
    EXPECT_EQ(value, "d   ");
    // Left as the first key keeps the text. Entry puts the cursor at the end of "d", offset 1;
    // Left moves it to 0, and "e" is inserted before "d".
    Queue({K(keys::Left), T("e"), K(keys::Tab)});
    edit::EditField(kRow, kCol, "xxxx", value, kEdit);
    EXPECT_EQ(value, "ed  ");
}

TEST_F(FieldEditorTest, CtrlYLaterInTheFieldDoesNotRetypeAnything) {
    std::string value = "ab-cd";
    // After Ctrl-Y the field holds "  -  " with the cursor at offset 0, as in
    // CtrlYClearsAndKeepsLiterals. "q" is typed there, and nothing of the earlier "z" comes back.
    Queue({K(keys::Left), T("z"), K(keys::CtrlY), T("q"), K(keys::Tab)});
    edit::EditField(kRow, kCol, "xx-xx", value, kEdit);
    EXPECT_EQ(value, "q -  ");
}

// ---------------------------------------------------------------------------------------------------------
// Drawing: colours, the cursor switch, what is redrawn when.

// Runs the field until its input runs out, so that the screen can be seen in the middle of an edit.
void EditUntilStarved(const std::string& mask, std::string& value) {
    // Catches the HeadlessStarved thrown when the queue is empty, leaving screen and cursor as
    // they were while the field waited for a key.
    EXPECT_THROW(edit::EditField(kRow, kCol, mask, value, kEdit), ui::HeadlessStarved);
}

TEST_F(FieldEditorTest, EditColourWhileEditingNormalColourAfter) {
    std::string value = "ab";
    EditUntilStarved("xx-xx", value);
    // With nothing queued the field draws itself and waits at once: "ab" padded and the literal
    // drawn.
    EXPECT_EQ(Cells(kRow, kCol, 5), "ab-  ");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ui::ReadCell(kRow, kCol + i).attr, kEdit) << i;
    // kCol + 5 lies just past the field and keeps the fill, so the field draws no wider than its
    // mask.
    EXPECT_EQ(ui::ReadCell(kRow, kCol + 5), (ui::Cell{'.', kNormal}));
    EXPECT_TRUE(ui::CursorVisible());
    // Entry puts the cursor at offset 3, the start of the empty second segment just after the
    // literal.
    EXPECT_EQ(ui::CursorCol(), kCol + 3);

    // The starved call never finished, so the headless state is set up afresh before the second
    // edit.
    ui::InitHeadless();
    ui::FillBlock(1, 1, ui::kRows, ui::kCols, '.', kNormal);
    ui::test::PushKey(keys::Tab);
    edit::EditField(kRow, kCol, "xx-xx", value, kEdit);
    // On ending, the cells go back to the normal colour, which was kNormal in the first cell at
    // entry.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ui::ReadCell(kRow, kCol + i).attr, kNormal) << i;
    EXPECT_FALSE(ui::CursorVisible());
}

TEST_F(FieldEditorTest, NormalColourIsTheFirstCellsColourOnEntry) {
    ui::WriteCell(kRow, kCol, ui::Cell{' ', 0x4F});  // only the first cell differs
    std::string value;
    ui::test::PushKey(keys::Tab);
    edit::EditField(kRow, kCol, "xxx", value, kEdit);
    // All three cells take 0x4F on ending, so the normal colour is read once from the first cell
    // and not kept per cell.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ui::ReadCell(kRow, kCol + i).attr, 0x4F) << i;
}

TEST_F(FieldEditorTest, CtrlRLeavesOtherSegmentsShowingTheirEditedText) {
    std::string value = "ab/cd";
    // The keys change the field before Ctrl-R. Nothing is queued after Ctrl-R, so the screen shows
    // what Ctrl-R drew.
    Queue({K(keys::Left), T("Z"), K(keys::Right), T("Y"), K(keys::CtrlR)});
    EditUntilStarved("xx/xx", value);
    EXPECT_EQ(Cells(kRow, kCol, 5), "ab/Yc");  // segment 1 is edited again; segment 2 still shows "Yc"
    // Ctrl-R leaves the cursor at the field's first position.
    EXPECT_EQ(ui::CursorCol(), kCol);
}

TEST_F(FieldEditorTest, CtrlYRedrawsTheWholeField) {
    std::string value = "ab/cd";
    Queue({K(keys::Left), K(keys::CtrlY)});
    EditUntilStarved("xx/xx", value);
    // Unlike Ctrl-R, Ctrl-Y redraws every segment.
    EXPECT_EQ(Cells(kRow, kCol, 5), "  /  ");  // segment 2 is cleared on screen too
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ui::ReadCell(kRow, kCol + i).attr, kEdit) << i;
}

TEST_F(FieldEditorTest, CommaInOneSegmentRightJustifiesWhileEditing) {
    std::string value;
    // No ending key is queued, so the cells show the comma's effect during editing: "12"
    // right-justified at once, with the cursor still at offset 2.
    Queue({T("12,")});
    EditUntilStarved("####", value);
    EXPECT_EQ(Cells(kRow, kCol, 4), "  12");
    EXPECT_EQ(ui::CursorCol(), kCol + 2);
}

TEST_F(FieldEditorTest, TheFieldsClickZoneIsRemovedAtTheEnd) {
    // A zone that exists before entry. Only the field's own zone is removed at the end, so the
    // count returns to one.
    ui::AddClickZone(20, 1, 1, 10, keys::F1);
    std::string value;
    ui::test::PushKey(keys::Tab);
    edit::EditField(kRow, kCol, "xxx", value, kEdit);
    EXPECT_EQ(ui::ZoneCount(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// The cursor's shape shows the mode while the field waits for a key: insert on entry, overwrite after Ins,
// insert again after a second Ins or after Home.
TEST_F(FieldEditorTest, TheCursorShowsTheEditMode) {
    struct Case {
        std::vector<Step> steps;
        ui::EditMode mode;
    };
    // Ins toggles the mode, typing leaves it as it is, and Home returns to insert after Ins.
    const Case cases[] = {
        {{}, ui::EditMode::Insert},
        {{K(keys::Ins)}, ui::EditMode::Overwrite},
        {{K(keys::Ins), T("ab")}, ui::EditMode::Overwrite},
        {{K(keys::Ins), K(keys::Ins)}, ui::EditMode::Insert},
        {{K(keys::Ins), K(keys::Home)}, ui::EditMode::Insert},
    };
    for (const Case& c : cases) {
        // TEST_F ran SetUp only once, so each case resets the screen and input itself.
        SetUp();
        std::string value = "Hallo   ";
        Queue(c.steps);
        EXPECT_THROW(edit::EditField(kRow, kCol, "xxxxxxxx", value, kEdit), ui::HeadlessStarved);
        // The starved call leaves the field waiting for a key, and ShownEditMode reports the
        // cursor shape at that moment.
        EXPECT_EQ(ui::ShownEditMode(), c.mode) << c.steps.size() << " steps";
    }
}

// Masks outside the editor's limits.

TEST_F(FieldEditorTest, FieldWithoutInputPositionWaitsForOneKey) {
    struct Case {
        std::string mask, value, expected;
    };
    // None of these masks has an input position. The value given back is the mask itself, so "abc"
    // becomes "---", and with an empty mask the value becomes empty.
    for (const Case& c : {Case{"---", "abc", "---"}, Case{"", "abc", ""}, Case{"(/)", "", "(/)"}}) {
        SCOPED_TRACE(c.mask);
        ui::test::PushText("x");
        std::string value = c.value;
        // The one typed 'x' is given back as the ending key, with its scan code.
        EXPECT_EQ(edit::EditField(kRow, kCol, c.mask, value, kEdit), (KeyPair{'x', 45}));
        EXPECT_EQ(value, c.expected);
        // No click zone is left behind, and the cursor is hidden once the field ends.
        EXPECT_EQ(ui::ZoneCount(), 0);
        EXPECT_FALSE(ui::CursorVisible());
        EXPECT_THROW(ui::WaitInput(), ui::HeadlessStarved);  // exactly one key was read
    }
}

// While it waits for its key, the field shows where the form stands: the cursor on its first cell.
TEST_F(FieldEditorTest, FieldWithoutInputPositionShowsTheCursorOnItsFirstCellWhileItWaits) {
    // Statics let the hook lambda record the state without capturing anything.
    static ui::ScreenPos cursor;
    static bool visible = false;
    // The idle hook runs while the field waits for input, so it sees the cursor as it stood when
    // the queue ran dry, before HeadlessStarved unwinds.
    ui::SetIdleHook([] {
        visible = ui::CursorVisible();
        cursor = {ui::CursorRow(), ui::CursorCol()};
    });
    for (const std::string mask : {"(/)", ""}) {
        SCOPED_TRACE(mask);
        // Reset for each mask, so that a visible cursor seen for one mask cannot satisfy the check
        // for the next.
        visible = false;
        std::string value;
        EXPECT_THROW(edit::EditField(kRow, kCol, mask, value, kEdit), ui::HeadlessStarved);
        EXPECT_TRUE(visible);
        EXPECT_EQ(cursor.row, kRow);
        EXPECT_EQ(cursor.col, kCol);
    }
    // Removes the hook so that later tests don't run it.
    ui::SetIdleHook(nullptr);
}

TEST_F(FieldEditorTest, MaskLongerThanTheEditBufferIsEditedInItsFirst255Positions) {
    // 300 positions, more than the 255 the edit buffer holds.
    std::string mask(300, 'x');
    std::string value(300, 'v');
    // Home as the first key keeps the text. "Z" inserted at offset 0 shifts the buffer's 255
    // positions right by one, so the 255th "v" is pushed out.
    Queue({K(keys::Home), T("Z"), K(keys::Tab)});
    edit::EditField(1, 1, mask, value, kEdit);
    // The value keeps its full length; positions beyond the buffer are written back unchanged.
    ASSERT_EQ(value.size(), 300u);
    EXPECT_EQ(value.substr(0, 3), "Zvv");
    EXPECT_EQ(value.substr(254), std::string(46, 'v'));  // the 255th lost to the insert, the rest kept
}

TEST_F(FieldEditorTest, SegmentsBeyondFifteenTakeNoInput) {
    std::string mask;
    // Each "x-" pair is one position followed by one literal, so segment n starts at offset
    // 2*(n-1): segment 15 at 28, segment 16 at 30.
    for (int i = 0; i < 16; ++i) mask += "x-";  // 16 segments
    std::string value(mask.size(), 'v');
    // Right through segments 1 to 15 and on: the cursor stays in segment 15.
    std::vector<Step> steps(17, K(keys::Right));
    steps.push_back(T("Z"));
    steps.push_back(K(keys::Tab));
    Queue(steps);
    edit::EditField(kRow, 1, mask, value, kEdit);
    ASSERT_EQ(value.size(), mask.size());
    // "Z" lands at offset 28 in segment 15, and segment 16 at offset 30 keeps its "v".
    EXPECT_EQ(value.substr(28, 4), "Z-v-");
}

}  // namespace
