// The mouse in a real terminal: SGR reports on buttons and the scroll bar.
#include <gtest/gtest.h>

#include "uidemo_driver.h"

namespace {

using e2e::Session;
using ui::KeyPair;
namespace keys = ui::keys;
using Clock = std::chrono::steady_clock;

TEST(UiMouse, AButtonClickGivesItsKeyOnceAndReadsAsDownWhileHandled) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(s.MouseMode(), VTERM_PROP_MOUSE_DRAG);  // modes 1000 + 1002

    // Press and release in one write: the press is handled before the release is taken.
    ASSERT_TRUE(s.Click(uidemo::kButtonRow + 1, uidemo::kF1Col + 3).Settle());
    EXPECT_EQ(uidemo::Count(s), 1);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::F1);
    EXPECT_EQ(uidemo::LastKey(s).down, 1);

    // The other button, on its frame's corner.
    ASSERT_TRUE(s.Click(uidemo::kButtonRow, uidemo::kF5Col + 8).Settle());
    EXPECT_EQ(uidemo::Count(s), 2);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::F5);

    // Nothing for a click outside every zone, nor for the right button on a zone.
    s.Click(19, 60);
    s.Send(Session::PressBytes(uidemo::kButtonRow + 1, uidemo::kF1Col + 3, 2) +
           Session::ReleaseBytes(uidemo::kButtonRow + 1, uidemo::kF1Col + 3, 2));
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(uidemo::Count(s), 2);

    // The key after a click reads as up again.
    ASSERT_TRUE(s.Char('k').Settle());
    EXPECT_EQ(uidemo::LastKey(s).down, 0);
}

TEST(UiMouse, TheScrollBarArrowsAreUpAndDown) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Click(uidemo::kBarTop, uidemo::kBarCol).Settle());
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Up);
    ASSERT_TRUE(s.Click(uidemo::kBarBottom, uidemo::kBarCol).Settle());
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Down);
    EXPECT_EQ(uidemo::Count(s), 2);
}

// A track cell's position: d * 100 / (L - 1); the slider then sits on cell min(L * p / 100, L - 1).
struct Drag {
    const char* name;
    int pressRow;
    std::vector<std::pair<int, int>> moves;  // (row, col) with the button held
    int releaseRow, releaseCol;
    int position;
};

TEST(UiMouse, AScrollBarDragReleasedOnTheTrackDeliversTrackKeyAndPosition) {
    const Drag drags[] = {
        {"down to the fourth cell", 5, {{6, 78}, {8, 78}}, 7, 78, 25},
        {"to the bottom cell", 4, {{10, 78}}, 16, 78, 100},
        {"to the top cell", 12, {{9, 78}, {5, 78}}, 4, 78, 0},
        {"beyond the track, clamped", 8, {{20, 78}}, 22, 50, 100},
        {"above the track, clamped", 8, {{2, 78}}, 1, 78, 0},
        {"a click on the track", 10, {}, 10, 78, 50},
    };
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.name);
        int before = uidemo::Count(s);
        ASSERT_TRUE(s.Press(d.pressRow, uidemo::kBarCol).SettleBusy());
        for (auto [row, col] : d.moves) {
            ASSERT_TRUE(s.Drag(row, col).SettleBusy());
        }
        ASSERT_TRUE(s.Release(d.releaseRow, d.releaseCol).Settle());
        EXPECT_EQ(uidemo::Count(s), before + 1);
        EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Track);
        EXPECT_EQ(uidemo::LastKey(s).track, d.position);

        int slider = std::min(uidemo::kTrackLength * d.position / 100, uidemo::kTrackLength - 1);
        for (int cell = 0; cell < uidemo::kTrackLength; ++cell) {
            e2e::ScreenCell c = s.CellAt(uidemo::kTrackTop + cell, uidemo::kBarCol);
            if (cell == slider) {
                EXPECT_EQ(c.ch, U'↕') << "track cell " << cell;
                EXPECT_EQ(c.Attr(), 79) << "track cell " << cell;
            } else {
                EXPECT_EQ(c.ch, U'░') << "track cell " << cell;
                EXPECT_EQ(c.Attr(), 15) << "track cell " << cell;
            }
        }
    }
}

// Coarse timing only: while the button is held on an arrow the program polls with a timeout, so this
// waits on the clock (settling the while) instead of on the settle rule.
TEST(UiMouse, AHeldArrowRepeatsItsKeyAndStopsOnRelease) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    auto pressed = Clock::now();
    s.Press(uidemo::kBarBottom, uidemo::kBarCol);
    ASSERT_TRUE(s.WaitUntil([&] { return uidemo::Count(s) >= 1; }, "the key of the press"));
    int first = uidemo::Count(s);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Down);
    // The first repeat after more than 7 ticks (about 0.4 s), then one every tick (55 ms).
    while (Clock::now() - pressed < std::chrono::milliseconds(1200)) ASSERT_TRUE(s.SettleBusy());
    int held = uidemo::Count(s);
    EXPECT_GE(held, first + 3) << "repeats in 1.2 s";
    EXPECT_LE(held, 25) << "repeats in 1.2 s";
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::Down);
    EXPECT_EQ(uidemo::LastKey(s).down, 1);

    s.Release(uidemo::kBarBottom, uidemo::kBarCol);
    // Settling with the full rule means the program blocks without a timeout: no repeat is pending.
    ASSERT_TRUE(s.Settle());
    int released = uidemo::Count(s);
    EXPECT_LE(released, held + 1);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(uidemo::Count(s), released);
}

// A held button gives its key once: the program then blocks without a timeout, as with no button down.
TEST(UiMouse, AHeldButtonActsOnce) {
    Session s(uidemo::Options());
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Press(uidemo::kButtonRow + 1, uidemo::kF5Col + 2).Settle());
    EXPECT_EQ(uidemo::Count(s), 1);
    EXPECT_EQ(uidemo::LastKey(s).Pair(), keys::F5);
    EXPECT_EQ(uidemo::LastKey(s).down, 1);
    ASSERT_TRUE(s.Release(uidemo::kButtonRow + 1, uidemo::kF5Col + 2).Settle());
    EXPECT_EQ(uidemo::Count(s), 1);
}

}  // namespace
