// The keyboard buffer, click zones, key repeat of a held zone and the scroll bar's drag, headless on the
// test clock.
#include <gtest/gtest.h>

#include <vector>

#include "ui/ui.h"

namespace {

using ui::KeyPair;
namespace keys = ui::keys;

// Every test starts from InitHeadless, which provides the test clock and simulated terminal input
// used by the ui::test calls.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override { ui::InitHeadless(); }

    // Polls once and takes the key when there is one.
    static bool PollKey(KeyPair& key, int zones = ui::kAllZones) {
        // Here zones is how many of the most recently added zones count: 1 counts only the newest,
        // 0 counts none, and kAllZones counts all of them.
        if (!ui::PollInput(zones)) return false;
        key = ui::ReadKey();
        return true;
    }
};

TEST_F(InputTest, KeysArriveInOrderOneAtATimeFromABurst) {
    // The \x81 byte checks that a byte above 127 arrives unchanged as ch.
    const std::string burst = "Ein ganzer Satz, auf einmal eingef\x81gt!";
    ui::test::PushText(burst);
    std::string got;
    while (ui::PollInput()) got.push_back(static_cast<char>(ui::ReadKey().ch));
    EXPECT_EQ(got, burst);
}

TEST_F(InputTest, ReplacingPendingKeysDiscardsOnlyTheBufferNotInputNotYetTaken) {
    ui::test::PushText("abc");
    // One poll moves only one key from the terminal into the buffer. ReplacePendingKeys swaps out
    // that buffer, so the queued keys come first, and "b" and "c", never taken from the terminal,
    // follow.
    ASSERT_TRUE(ui::PollInput());  // 'a' is in the buffer; "bc" still waits in the terminal
    const KeyPair queued[] = {keys::CtrlY, KeyPair{'x', 0}};
    ui::ReplacePendingKeys(queued);
    EXPECT_EQ(ui::ReadKey(), keys::CtrlY);
    EXPECT_EQ(ui::ReadKey(), (KeyPair{'x', 0}));
    EXPECT_EQ(ui::ReadKey().ch, 'b');
    EXPECT_EQ(ui::ReadKey().ch, 'c');
}

// Twenty keys are offered but only kKeyBufferSize can be read back. PollInput(0) counts no zones,
// so it reports only buffered keys.
TEST_F(InputTest, TheBufferHoldsFifteenKeys) {
    std::vector<KeyPair> many(20, keys::End);
    ui::ReplacePendingKeys(many);
    int count = 0;
    while (ui::PollInput(0)) {
        ui::ReadKey();
        ++count;
    }
    EXPECT_EQ(count, ui::kKeyBufferSize);
}

TEST_F(InputTest, PushBackKeyMakesItTheNextKey) {
    ui::test::PushText("qw");
    const KeyPair q = ui::ReadKey();
    EXPECT_EQ(q.ch, 'q');
    // The key goes in front of the terminal input still waiting, so "w" comes after it.
    ui::PushBackKey(q);
    EXPECT_EQ(ui::ReadKey(), (KeyPair{'q', 16}));
    EXPECT_EQ(ui::ReadKey().ch, 'w');
}

TEST_F(InputTest, FlushKeyboardDiscardsTypeaheadButKeepsTheButtonState) {
    ui::test::PushText("xyz");
    ui::test::PressLeft(5, 5);
    ui::test::ReleaseLeft(5, 6);
    // The poll takes the press and the release as well as a key; flushing drops the keys but
    // leaves the button up and the column at the release's 6.
    ASSERT_TRUE(ui::PollInput());
    ui::FlushKeyboard();
    EXPECT_FALSE(ui::PollInput());
    EXPECT_FALSE(ui::LeftButtonDown());
    EXPECT_EQ(ui::MouseCol(), 6);
}

TEST_F(InputTest, AWaitWithNothingToTakeFailsInsteadOfHanging) {
    // With nothing pending, a headless read throws instead of blocking, so a test can show that
    // neither a key nor a repeat is waiting.
    EXPECT_THROW(ui::ReadKey(), ui::HeadlessStarved);
}

TEST_F(InputTest, ClicksCountOnlyInTheZonesThePollNames) {
    ui::AddClickZone(10, 10, 3, 13, keys::F1);  // zone 1
    ui::AddClickZone(1, 1, 25, 80, keys::Click);  // zone 2 overlaps zone 1
    KeyPair key;

    // Row 11, column 12 lies inside both zones.
    ui::test::PressLeft(11, 12);
    ui::test::ReleaseLeft(11, 12);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::F1) << "the zone registered first wins";
    while (ui::PollInput()) ui::ReadKey();

    // Ten ticks since the last key are more than five, so each later press is a new click and not
    // part of the previous one.
    ui::test::AdvanceTicks(10);
    ui::test::PressLeft(11, 12);
    ui::test::ReleaseLeft(11, 12);
    ASSERT_TRUE(PollKey(key, 1));
    EXPECT_EQ(key, keys::Click) << "only the newest zone counts";

    ui::test::AdvanceTicks(10);
    ui::test::PressLeft(11, 12);
    ui::test::ReleaseLeft(11, 12);
    EXPECT_FALSE(PollKey(key, 0)) << "no zone counts: the click is not a key";
    // A press that gives no key still records where it happened.
    EXPECT_EQ(ui::PressRow(), 11);
    EXPECT_EQ(ui::PressCol(), 12);
}

TEST_F(InputTest, APressAndItsReleaseTakenTogetherStillReadAsDownWhileThePressIsHandled) {
    ui::AddClickZone(3, 79, 1, 1, keys::Up);
    ui::test::PressLeft(3, 79);
    ui::test::ReleaseLeft(3, 79);
    KeyPair key;
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Up);
    // The poll that took the key leaves the button down even though the release is already
    // waiting; only the next poll takes the release.
    EXPECT_TRUE(ui::LeftButtonDown());
    EXPECT_FALSE(ui::PollInput());  // takes the release
    EXPECT_FALSE(ui::LeftButtonDown());
}

// Only a scroll bar's arrows repeat while held.
TEST_F(InputTest, AHeldArrowRepeatsAfterMoreThanSevenTicksThenEveryTick) {
    // ScrollBar(3, 79, 21) puts the up arrow at row 3 and the down arrow at row 23 of column 79,
    // with the track on rows 4 to 22 between them.
    ui::ScrollBar(3, 79, 21);
    ui::test::PressLeft(23, 79);
    KeyPair key;
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Down);

    // Ticks are counted from the first key, which the press gives at once; the first repeat comes
    // after 8 ticks, and each later one after a single tick.
    ui::test::AdvanceTicks(7);
    EXPECT_FALSE(ui::PollInput()) << "7 ticks are not enough";
    ui::test::AdvanceTicks(1);
    ASSERT_TRUE(PollKey(key)) << "after 8 ticks the second key comes";
    EXPECT_EQ(key, keys::Down);
    EXPECT_FALSE(ui::PollInput());
    ui::test::AdvanceTicks(1);
    EXPECT_TRUE(PollKey(key)) << "then one every tick";
    ui::test::AdvanceTicks(1);
    EXPECT_TRUE(PollKey(key));

    ui::test::ReleaseLeft(23, 79);
    ui::test::AdvanceTicks(20);
    EXPECT_FALSE(ui::PollInput()) << "releasing stops the repeat";
}

// A button, a link, a field, the close mark: one key for each press, however long it is held.
TEST_F(InputTest, AClickZoneActsOncePerPress) {
    ui::AddClickZone(22, 55, 3, 13, keys::F10);
    ui::test::PressLeft(23, 60);
    KeyPair key;
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::F10);
    ui::test::AdvanceTicks(100);
    EXPECT_FALSE(ui::PollInput()) << "held for 100 ticks: no second key";
    // WaitInput throws, so no repeat timer is pending either.
    EXPECT_THROW(ui::WaitInput(), ui::HeadlessStarved) << "and no repeat to wait for";
    ui::test::ReleaseLeft(23, 60);
    ui::test::PressLeft(23, 60);
    ASSERT_TRUE(PollKey(key)) << "the next press";
    EXPECT_EQ(key, keys::F10);
}

TEST_F(InputTest, AQuickSecondPressIsNoNewClickButOneAfterMoreThanFiveTicksIs) {
    ui::AddClickZone(22, 10, 3, 13, keys::F1);
    KeyPair key;
    ui::test::PressLeft(22, 12);
    ui::test::ReleaseLeft(22, 12);
    ASSERT_TRUE(PollKey(key));
    EXPECT_FALSE(ui::PollInput());

    // Five ticks is not more than five, so this press counts as part of the last click and gives
    // no key, even after it has been held for a while.
    ui::test::AdvanceTicks(5);
    ui::test::PressLeft(22, 12);
    EXPECT_FALSE(ui::PollInput()) << "5 ticks after the last key: not a new click";
    ui::test::AdvanceTicks(20);
    EXPECT_FALSE(ui::PollInput()) << "nor a key later while it is held";
    ui::test::ReleaseLeft(22, 12);

    // By now 25 ticks have passed since the last key.
    ui::test::PressLeft(22, 12);
    EXPECT_TRUE(PollKey(key)) << "more than 5 ticks after it: a new click";
    EXPECT_EQ(key, keys::F1);

    // On an arrow the quick second press goes on as a held arrow does.
    ui::ScrollBar(3, 79, 21);
    // On the arrow, the quick second press at tick 2 continues the first one: its repeat comes at
    // tick 2 + 6 = 8, counted from the first key.
    ui::test::PressLeft(3, 79);
    ui::test::ReleaseLeft(3, 79);
    ASSERT_TRUE(PollKey(key));
    EXPECT_FALSE(ui::PollInput());
    ui::test::AdvanceTicks(2);
    ui::test::PressLeft(3, 79);
    EXPECT_FALSE(ui::PollInput());
    ui::test::AdvanceTicks(6);
    ASSERT_TRUE(PollKey(key)) << "8 ticks after the first key";
    EXPECT_EQ(key, keys::Up);
}

TEST_F(InputTest, MovingOffAHeldArrowStopsItsRepeat) {
    ui::ScrollBar(3, 79, 21);
    KeyPair key;
    ui::test::PressLeft(3, 79);
    ASSERT_TRUE(PollKey(key));
    // The button is still down, but the pointer is off the arrow, so no repeat comes.
    ui::test::MoveMouse(10, 40);
    ui::test::AdvanceTicks(10);
    EXPECT_FALSE(ui::PollInput());
}

TEST_F(InputTest, WaitingWithAHeldArrowWaitsForTheRepeat) {
    ui::ScrollBar(3, 79, 21);
    ui::test::PressLeft(23, 79);
    // Headless, WaitInput advances the test clock to the next repeat instead of blocking. That
    // gives 8 ticks to the first repeat and 1 to the next.
    ui::WaitInput();
    EXPECT_EQ(ui::ReadKey(), keys::Down);
    std::uint32_t first = ui::Ticks();
    ui::WaitInput();  // nothing typed: the wait ends with the repeat, 8 ticks on
    EXPECT_EQ(ui::ReadKey(), keys::Down);
    EXPECT_EQ(ui::Ticks() - first, 8u);
    ui::WaitInput();
    EXPECT_EQ(ui::ReadKey(), keys::Down);
    EXPECT_EQ(ui::Ticks() - first, 9u);
}

// The wheel counts only over a wheel zone that counts in the poll; a wheel zone takes no clicks, and a
// click zone no wheel.
TEST_F(InputTest, TheWheelGivesItsKeysOnlyOverACountingWheelZone) {
    ui::AddClickZone(5, 5, 3, 3, keys::F1);
    ui::AddWheelZone(1, 1, 10, 40);
    KeyPair key;
    // A turn of -1 gives WheelUp. At row 6, column 6 the click zone lies over the wheel zone but
    // is passed over for the wheel; a turn of 2 gives two WheelDown keys.
    ui::test::TurnWheel(6, 6, -1);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::WheelUp);
    ui::test::TurnWheel(2, 30, 2);
    ASSERT_TRUE(PollKey(key, 1));
    EXPECT_EQ(key, keys::WheelDown);
    ASSERT_TRUE(PollKey(key, 1));
    EXPECT_EQ(key, keys::WheelDown);

    ui::test::TurnWheel(20, 60, 1);
    EXPECT_FALSE(ui::PollInput()) << "outside the zone";
    ui::test::TurnWheel(2, 30, 1);
    EXPECT_FALSE(ui::PollInput(0)) << "the zone does not count";
    ui::test::PressLeft(2, 30);
    EXPECT_FALSE(ui::PollInput()) << "a press on the wheel zone";
    EXPECT_TRUE(ui::LeftButtonDown());
    ui::test::TurnWheel(2, 30, 1);
    ASSERT_TRUE(PollKey(key));
    EXPECT_TRUE(ui::LeftButtonDown()) << "the wheel leaves the button alone";
}

TEST_F(InputTest, ScrollBarDrawsArrowsTrackAndSlider) {
    int bar = ui::ScrollBar(3, 79, 21);
    ui::SetScrollPosition(bar, 50);
    // The arrows and the track use attribute 15, and the slider uses 79.
    EXPECT_EQ(ui::ReadCell(3, 79), (ui::Cell{0x18, 15}));
    EXPECT_EQ(ui::ReadCell(23, 79), (ui::Cell{0x19, 15}));
    EXPECT_EQ(ui::ReadCell(13, 79), (ui::Cell{0x12, 79})) << "row 4 + 19 * 50 / 100";
    EXPECT_EQ(ui::ReadCell(4, 79), (ui::Cell{0xB0, 15}));
    ui::SetScrollPosition(bar, 100);
    // At 100 the slider sits on row 22, the last row of the track, and leaves row 13 as track
    // again.
    EXPECT_EQ(ui::ReadCell(22, 79), (ui::Cell{0x12, 79}));
    EXPECT_EQ(ui::ReadCell(13, 79), (ui::Cell{0xB0, 15}));
    ui::SetScrollPosition(bar, 12);
    EXPECT_EQ(ui::ReadCell(6, 79), (ui::Cell{0x12, 79}));
    // One scroll bar takes three zones.
    EXPECT_EQ(ui::ZoneCount(), 3);
}

TEST_F(InputTest, ScrollBarArrowsGiveUpAndDown) {
    ui::ScrollBar(3, 79, 21);
    KeyPair key;
    ui::test::PressLeft(3, 79);
    ui::test::ReleaseLeft(3, 79);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Up);
    // This poll takes the release left over from the first click.
    ui::PollInput();
    ui::test::PressLeft(23, 79);
    ui::test::ReleaseLeft(23, 79);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Down);
}

struct DragCase {
    int releaseRow;
    int expectedPercent;
    int sliderRow;
};

class TrackDragTest : public InputTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(TrackDragTest, ReleaseOnTheTrackGivesTheTrackKeyAndThePosition) {
    // Pressing the track starts a drag and gives no key. The slider follows the pointer's row, and
    // the release gives Track with the position. The pointer's column does not matter.
    const DragCase& c = GetParam();
    int bar = ui::ScrollBar(3, 79, 21);
    ui::SetScrollPosition(bar, 0);
    KeyPair key;
    ui::test::PressLeft(10, 79);
    EXPECT_FALSE(ui::PollInput()) << "pressing the track gives no key yet";
    EXPECT_EQ(ui::ReadCell(10, 79), (ui::Cell{0x12, 79})) << "the slider follows the pointer";
    EXPECT_EQ(ui::ReadCell(4, 79), (ui::Cell{0xB0, 15}));
    ui::test::MoveMouse(c.releaseRow, 40);  // dragged away sideways: still confined to the track
    ui::test::ReleaseLeft(c.releaseRow, 40);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Track);
    EXPECT_EQ(ui::TrackPosition(), c.expectedPercent);
    EXPECT_EQ(ui::ReadCell(c.sliderRow, 79), (ui::Cell{0x12, 79}));
}

// The percent is (row - 4) * 100 / 18, rounded down: row 5 gives 5, row 13 gives 50 and row 21
// gives 94 (1700 / 18). Rows outside the track clamp to 4 or 22.
INSTANTIATE_TEST_SUITE_P(Rows, TrackDragTest,
                         ::testing::Values(DragCase{4, 0, 4}, DragCase{13, 50, 13}, DragCase{22, 100, 22},
                                           DragCase{5, 5, 5}, DragCase{21, 94, 21},
                                           DragCase{1, 0, 4},     // above the track: clamped to its top
                                           DragCase{25, 100, 22}  // below it: clamped to its bottom
                                           ));

// The release of a track press never came (lost outside the window): the next press, elsewhere, ends that
// drag, so that its release is no jump; the slider goes back where it was.
TEST_F(InputTest, ANewPressEndsADragWhoseReleaseNeverCame) {
    int bar = ui::ScrollBar(3, 79, 21);
    ui::SetScrollPosition(bar, 50);
    ui::AddClickZone(3, 10, 1, 25, keys::Click);
    KeyPair key;
    ui::test::PressLeft(20, 79);
    ASSERT_FALSE(ui::PollInput());
    EXPECT_EQ(ui::ReadCell(20, 79), (ui::Cell{0x12, 79}));
    ui::test::PressLeft(3, 12);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Click);
    EXPECT_EQ(ui::ReadCell(13, 79), (ui::Cell{0x12, 79})) << "the slider back at 50 %";
    EXPECT_EQ(ui::ReadCell(20, 79), (ui::Cell{0xB0, 15}));
    ui::test::ReleaseLeft(3, 12);
    EXPECT_FALSE(ui::PollInput()) << "the release is no track key";
    // The abandoned drag ended without a position, so TrackPosition reads 0.
    EXPECT_EQ(ui::TrackPosition(), 0);
    // A new press on the track starts a drag of its own.
    ui::test::PressLeft(22, 79);
    ui::test::ReleaseLeft(22, 79);
    ASSERT_TRUE(PollKey(key));
    EXPECT_EQ(key, keys::Track);
    EXPECT_EQ(ui::TrackPosition(), 100);
}

// While the terminal cannot show the screen, keys are read and dropped but for ESC and the keys set to act
// unseen; clicks give no key, a held zone stops repeating, and nothing is kept for later.
TEST_F(InputTest, WhileTheScreenIsHiddenOnlyEscAndTheUnseenKeysAct) {
    ui::ScrollBar(3, 79, 21);
    KeyPair key;
    ui::test::PressLeft(3, 79);
    ASSERT_TRUE(PollKey(key));
    ui::test::SetScreenHidden(true);
    ui::test::AdvanceTicks(20);
    EXPECT_FALSE(ui::PollInput()) << "no repeat of the held zone";
    ui::test::ReleaseLeft(3, 79);
    // None of these is ESC or an unseen key, so all are dropped, along with the release and the
    // next press.
    for (KeyPair typed : {KeyPair{'q', 16}, keys::F2, keys::F10, keys::Enter, keys::LeftArrowChar, keys::AltEsc})
        ui::test::PushKey(typed);
    ui::test::PressLeft(3, 79);
    ui::test::PushKey(keys::Esc);
    ui::WaitInput();
    EXPECT_EQ(ui::ReadKey(), keys::Esc);
    EXPECT_TRUE(ui::LeftButtonDown()) << "the button state follows";
    EXPECT_THROW(ui::WaitInput(), ui::HeadlessStarved) << "everything else was dropped, no repeat waits";

    const KeyPair f2[] = {keys::F2};
    // Once F2 is set as an unseen key it acts while the screen is hidden; the F5 before it is
    // still dropped.
    ui::SetUnseenKeys(f2);
    ui::test::PushKey(keys::F5);
    ui::test::PushKey(keys::F2);
    EXPECT_EQ(ui::ReadKey(), keys::F2);
    // An empty list takes that back.
    ui::SetUnseenKeys({});
    ui::test::PushKey(keys::F2);
    EXPECT_FALSE(ui::PollInput());

    // Keys the program queued itself count whatever the terminal shows.
    const KeyPair queued[] = {keys::End};
    ui::ReplacePendingKeys(queued);
    EXPECT_EQ(ui::ReadKey(), keys::End);

    ui::test::SetScreenHidden(false);
    ui::test::ReleaseLeft(3, 79);
    ui::test::PushKey({'q', 16});
    EXPECT_EQ(ui::ReadKey(), (KeyPair{'q', 16}));
}

TEST_F(InputTest, DroppingZonesReleasesTheirScrollBars) {
    int before = ui::ZoneCount();
    for (int i = 0; i < 20; ++i) {
        // Every round must still get a handle of 0 or more, so cutting the zone count back must
        // release what each bar held.
        int bar = ui::ScrollBar(5, 60, 14);
        ASSERT_GE(bar, 0);
        ui::SetZoneCount(before);
    }
    EXPECT_EQ(ui::ZoneCount(), before);
}

TEST_F(InputTest, FiftyZonesAtMost) {
    // kMaxZones adds succeed and the next one fails; cutting back to 10 zones makes room again.
    for (int i = 0; i < ui::kMaxZones; ++i) ASSERT_TRUE(ui::AddClickZone(1, 1, 1, 1, keys::F1));
    EXPECT_FALSE(ui::AddClickZone(1, 1, 1, 1, keys::F1));
    ui::SetZoneCount(10);
    EXPECT_EQ(ui::ZoneCount(), 10);
    EXPECT_TRUE(ui::AddClickZone(1, 1, 1, 1, keys::F1));
}

}  // namespace

namespace {

TEST(TrackDragOutsideCountingZones, AReleaseTakenByAKeyboardWaitIsNoKey) {
    // This test is outside the fixture, so it sets up the headless input itself.
    ui::InitHeadless();
    ui::ScrollBar(3, 79, 21);
    ui::test::PressLeft(10, 79);
    ASSERT_FALSE(ui::PollInput());  // the drag starts
    // The release comes while ReadKey waits for the keyboard. It ends the drag without a Track
    // key, leaving the position at 0 and the button up.
    ui::test::ReleaseLeft(13, 79);
    ui::test::PushKey(ui::keys::Enter);
    EXPECT_EQ(ui::ReadKey(), ui::keys::Enter) << "the release answers no keyboard wait";
    EXPECT_EQ(ui::TrackPosition(), 0);
    EXPECT_FALSE(ui::LeftButtonDown());
}

}  // namespace
