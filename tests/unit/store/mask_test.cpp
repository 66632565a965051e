// The field mask's rules: upper case in code page 437 and the segment table of a mask.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include "store/store.h"

namespace {

// Each pair is an input byte and the byte UpcaseChar must return for it; upper case letters,
// digits and the bytes 142, 225 and 160 must come back unchanged.
TEST(UpcaseCharTest, LettersAndCp437Umlauts) {
    const std::pair<std::uint8_t, std::uint8_t> pairs[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {132, 142}, {148, 153}, {129, 154}, {130, 144},
        {134, 143}, {135, 128}, {145, 146}, {225, 225}, {142, 142}, {160, 160}};
    for (auto [in, out] : pairs) EXPECT_EQ(store::UpcaseChar(in), out) << int(in);
}

TEST(ParseMaskTest, SegmentsTakeTheTypeOfTheirFirstPlaceholder) {
    std::array<store::Segment, store::kMaxSegments> segments{};
    std::array<char, store::kMaxMaskLength> buffer;
    buffer.fill(' ');
    // In "##xx-?$/c", "##xx" is one segment from 0 with length 4, typed by its leading '#'. The
    // '-' at 4 ends it, "?$" starts at 5 and is typed '?', the '/' at 7 ends that, and "c" starts
    // at 8.
    const int count = store::ParseMask("##xx-?$/c", segments, buffer);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(segments[0].Start, 0);
    EXPECT_EQ(segments[0].Length, 4);
    EXPECT_EQ(segments[0].Type, '#');
    EXPECT_EQ(segments[1].Start, 5);
    EXPECT_EQ(segments[1].Length, 2);
    EXPECT_EQ(segments[1].Type, '?');
    EXPECT_EQ(segments[2].Start, 8);
    EXPECT_EQ(segments[2].Type, 'c');
    // Literal mask characters are copied into the buffer at their own positions; the spaces filled
    // in beforehand show any byte ParseMask did not write.
    EXPECT_EQ(buffer[4], '-');
    EXPECT_EQ(buffer[7], '/');
}

}  // namespace
