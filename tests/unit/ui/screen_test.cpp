// Video memory: linear writing, blocks, clipping, the cursor.
#include <gtest/gtest.h>

#include "ui/ui.h"

namespace {

// Each test starts from a fresh headless screen, so cells that were never written read as a blank
// with attribute 7.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { ui::InitHeadless(); }
};

TEST_F(ScreenTest, TextRunsOnIntoTheNextRowAndStopsAtTheEndOfTheScreen) {
    // Rows and columns count from 1: from column 78, three characters fill row 3 and the rest go
    // on at row 4, column 1.
    ui::WriteText(3, 78, "abcde", 0x1F);
    EXPECT_EQ(ui::ReadCell(3, 80), (ui::Cell{'c', 0x1F}));
    EXPECT_EQ(ui::ReadCell(4, 1), (ui::Cell{'d', 0x1F}));
    EXPECT_EQ(ui::ReadCell(4, 2), (ui::Cell{'e', 0x1F}));

    // Column 79 takes 'x' and 80 takes 'y'; the check on (1,1) shows that 'z' does not wrap round
    // to the top.
    ui::WriteText(25, 79, "xyz", 0x4E);  // the 'z' would fall off the screen
    EXPECT_EQ(ui::ReadCell(25, 80), (ui::Cell{'y', 0x4E}));
    EXPECT_EQ(ui::ReadCell(1, 1), (ui::Cell{' ', 7}));
}

TEST_F(ScreenTest, WriteCharsKeepsTheColours) {
    // One row of five cells, columns 10 to 14, in attribute 0x1A; WriteChars then replaces only
    // the characters.
    ui::FillBlock(5, 10, 1, 5, '.', 0x1A);
    ui::WriteChars(5, 11, "ab");
    EXPECT_EQ(ui::ReadCell(5, 10), (ui::Cell{'.', 0x1A}));
    EXPECT_EQ(ui::ReadCell(5, 11), (ui::Cell{'a', 0x1A}));
    EXPECT_EQ(ui::ReadCell(5, 12), (ui::Cell{'b', 0x1A}));
}

TEST_F(ScreenTest, BlocksAreClippedToTheScreen) {
    // Only rows 24 and 25, columns 79 and 80, of the 5 by 5 block land on the screen.
    ui::FillBlock(24, 79, 5, 5, '#', 0x70);
    EXPECT_EQ(ui::ReadCell(25, 80), (ui::Cell{'#', 0x70}));
    EXPECT_EQ(ui::ReadCell(24, 78), (ui::Cell{' ', 7}));
    EXPECT_EQ(ui::ReadCell(1, 1), (ui::Cell{' ', 7}));  // nothing wrapped round

    // From (0,0) with a 2 by 2 size, (1,1) is the only cell on the screen that takes the colour.
    ui::SetColours(0, 0, 2, 2, 0x4F);
    EXPECT_EQ(ui::ReadCell(1, 1), (ui::Cell{' ', 0x4F}));
    EXPECT_EQ(ui::ReadCell(1, 2), (ui::Cell{' ', 7}));
}

TEST_F(ScreenTest, OutsideCellsReadBlankAndIgnoreWrites) {
    ui::WriteCell(0, 5, ui::Cell{'x', 1});
    ui::WriteCell(26, 5, ui::Cell{'x', 1});
    ui::WriteCell(5, 81, ui::Cell{'x', 1});
    EXPECT_EQ(ui::ReadCell(0, 5), (ui::Cell{' ', 7}));
    EXPECT_EQ(ui::ReadCell(5, 81), (ui::Cell{' ', 7}));
    EXPECT_EQ(ui::test::RowText(5), std::string(80, ' '));
}

TEST_F(ScreenTest, ClearScreenBlanksInLightGreyAndHomesTheCursor) {
    ui::WriteText(10, 10, "text", 0xCF);
    ui::SetCursor(10, 12);
    ui::ClearScreen();
    EXPECT_EQ(ui::ReadCell(10, 10), (ui::Cell{' ', 7}));
    EXPECT_EQ(ui::CursorRow(), 1);
    EXPECT_EQ(ui::CursorCol(), 1);
}

TEST_F(ScreenTest, CursorSwitchGoesThroughTheApplicationsHook) {
    // Static, so that the captureless hook can store into it.
    static int lastCall = -1;
    EXPECT_FALSE(ui::CursorVisible());
    ui::CursorSwitch(1);
    EXPECT_TRUE(ui::CursorVisible());
    // Once installed, the hook is called in place of the default, so CursorSwitch(0) leaves the
    // cursor as CursorSwitch(1) set it.
    ui::SetCursorSwitch([](int on) { lastCall = on; });
    ui::CursorSwitch(0);
    EXPECT_EQ(lastCall, 0);
    EXPECT_TRUE(ui::CursorVisible());  // the hook, not the default, decided
}

}  // namespace
