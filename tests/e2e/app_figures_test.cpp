// Figures on the main screen that must never be wrong: ad numbers of six digits and more on the status
// line, and the position bar when the release of a press on its track never arrives.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// An Ad file of `count` empty records that takes no room on the disk.
void WriteSparseAdFile(const ProgramDir& dir, long count) {
    const int fd = open(dir.File("ANZEIGEN.DAT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(count) * kRecordLength), 0);
    close(fd);
}

std::string StatusLine(std::size_t blanksBeforeLabel, const std::string& number) {
    return "    Datei: ANZEIGEN.DAT" + std::string(blanksBeforeLabel, ' ') + "Kleinanzeige Nr. " + number;
}

// 100,000 ads: the empty slot after them is ad 100001, whole on the status line, which gives up one of the
// blanks in front of "Kleinanzeige Nr." for it; back at a five-digit number everything is in its place.
TEST(StatusLine, ASixDigitAdNumberShowsWhole) {
    ProgramDir dir;
    WriteSparseAdFile(dir, 100'000);
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Click(22, 79).Settle());  // the bottom of the track: the empty slot
    EXPECT_EQ(s.RowText(25), StatusLine(34, "100001"));
    ASSERT_TRUE(s.Key(VTERM_KEY_PAGEUP).Settle());
    EXPECT_EQ(s.RowText(25), StatusLine(34, "100000"));
    ASSERT_TRUE(s.Click(4, 79).Settle());  // the top of the track: ad 1
    EXPECT_EQ(s.RowText(25), Pad(StatusLine(35, "1"), 80));
    ASSERT_TRUE(s.Click(21, 79).Settle());  // d 17: p 94, ad 94001
    EXPECT_EQ(s.RowText(25), StatusLine(35, "94001"));
}

// A press on the track whose release was lost (outside the window, say): the next click, on a field, goes
// to that field and is no jump; the slider is back where it belongs.
TEST(PositionBar, AClickAfterATrackPressWithoutReleaseIsNoJump) {
    ProgramDir dir;
    dir.Write("ANZEIGEN.DAT", NumberedAds(10));
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Press(18, 79).SettleBusy());
    ASSERT_TRUE(s.WaitUntil([&] { return SliderRow(s) == 18; }, "the slider following the pointer"));
    ASSERT_TRUE(s.Click(kTextRow, kTextCol + 4).Settle());
    EXPECT_EQ(StatusAdNumber(s), 1);
    EXPECT_EQ(SliderRow(s), 4);
    // The click went to the first text line: its cursor after "Text von Anzeige 1".
    EXPECT_EQ(s.Cursor().row, kTextRow);
    EXPECT_EQ(s.Cursor().col, kTextCol + 18);
}

}  // namespace
