// What one line of help text shows, element by element, and how names are normalised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help/help_file.h"
#include "helpc/helpc.h"

namespace {

using help::Colour;
using help::ElementKind;

// Reads the line element by element until the reader stops, keeping every element; a limit cuts
// the line at that many columns.
std::vector<help::Element> Elements(std::string_view bytes, int limit = help::kNoLimit) {
    std::vector<help::Element> elements;
    help::ElementReader reader(bytes, limit);
    help::Element element;
    while (reader.Next(element)) elements.push_back(element);
    return elements;
}

// Columns as a string of one letter per element kind: C character, M marker, T tab, L link.
std::string Kinds(const std::vector<help::Element>& elements) {
    std::string kinds;
    // Indexes the letters by the kind's value, so the order Character, Marker, Tab, Link of
    // ElementKind must match "CMTL"; a kind past the fourth would read beyond the string.
    for (const help::Element& e : elements) kinds += "CMTL"[static_cast<int>(e.kind)];
    return kinds;
}

TEST(LineElements, TabStopsMoveTwoColumnsLeftForEachLinkBefore) {
    struct Case {
        int column, links, stop;
    };
    // The stop is the smallest 8k - 2 * links greater than the column: {6, 1} gives 14 because 8 -
    // 2 = 6 is not past 6; {0, 5} gives 6 because 8 - 10 is negative and 16 - 10 = 6.
    for (Case c : std::vector<Case>{{0, 0, 8}, {1, 0, 8}, {7, 0, 8}, {8, 0, 16}, {5, 1, 6}, {6, 1, 14},
                                    {4, 2, 12}, {3, 2, 4}, {0, 4, 8}, {0, 5, 6}, {30, 3, 34}}) {
        EXPECT_EQ(help::NextTabStop(c.column, c.links), c.stop) << c.column << " after " << c.links;
    }
}

TEST(LineElements, LetterTabLetterPutsTheSecondLetterOnColumnEight) {
    const auto elements = Elements("A\tB");
    ASSERT_EQ(Kinds(elements), "CTC");
    // The tab fills columns 1 to 7, so the line spans columns 0 to 8 and its display width is 9.
    EXPECT_EQ(elements[1].width, 7);
    EXPECT_EQ(elements[2].column, 8);
    EXPECT_EQ(help::DisplayWidth("A\tB"), 9);
}

TEST(LineElements, LinkThenTabThenLetterStandsOnTheShiftedStop) {
    const std::string line = helpc::LinkRecord("abc", 7) + "\tX";
    const auto elements = Elements(line);
    ASSERT_EQ(Kinds(elements), "LTC");
    EXPECT_EQ(elements[0].column, 0);
    EXPECT_EQ(elements[0].width, 5);  // code 0, the three letters, a blank: columns 0 to 4
    EXPECT_EQ(elements[0].text, "abc");
    EXPECT_EQ(elements[0].target, 7);
    EXPECT_TRUE(elements[0].complete);
    // One link moves the stop from 8 to 6: the link takes columns 0 to 4 and the tab only column
    // 5.
    EXPECT_EQ(elements[2].column, 6);
    EXPECT_EQ(elements[2].linksBefore, 1);
}

TEST(LineElements, MarkersSwitchTheColourAndTakeOneColumnEach) {
    // Each of the fourteen bytes, markers included, takes one column.
    const auto elements = Elements("~ABCDEFG~HIJKL");
    EXPECT_EQ(help::DisplayWidth("~ABCDEFG~HIJKL"), 14);
    ASSERT_EQ(elements.size(), 14u);
    EXPECT_EQ(elements[0].kind, ElementKind::Marker);
    EXPECT_EQ(elements[0].colour, Colour::Highlight);  // its blank is already in the new colour
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(elements[i].colour, Colour::Highlight) << i;
    EXPECT_EQ(elements[8].kind, ElementKind::Marker);
    EXPECT_EQ(elements[8].colour, Colour::Text);
    for (int i = 9; i < 14; ++i) EXPECT_EQ(elements[i].colour, Colour::Text) << i;
}

TEST(LineElements, LinkTextIsShownUnchangedAndTheLinkEndsTheHighlight) {
    const std::string line = "~A" + helpc::LinkRecord("x~\ty", 1) + "B";
    const auto elements = Elements(line);
    ASSERT_EQ(Kinds(elements), "MCLC");
    EXPECT_EQ(elements[2].text, "x~\ty");  // a tilde and a TAB in link text are characters
    EXPECT_EQ(elements[2].colour, Colour::Highlight);  // the cell before the text keeps the colour
    // Code 0, the four text characters and a blank make 6; with the marker on 0 and A on 1 the
    // link covers 2 to 7, putting B on column 8.
    EXPECT_EQ(elements[2].width, 6);
    EXPECT_EQ(elements[3].colour, Colour::Text);
    EXPECT_EQ(elements[3].column, 8);
}

TEST(LineElements, EveryLineStartsInTextColour) {
    // The highlight of one line does not carry into the next reader's line.
    EXPECT_EQ(Elements("~AB").back().colour, Colour::Highlight);
    EXPECT_EQ(Elements("C").front().colour, Colour::Text);
}

TEST(LineElements, LinkRecordsCutOffByTheLineEndHaveNoTarget) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each case's bytes end before the link record is whole; the text holds whatever letters were
    // read, and the element still comes out as one link.
    for (const Case& c : std::vector<Case>{{std::string(1, '\0'), ""},
                                           {std::string("\0\x05" "ab", 4), "ab"},
                                           {std::string("\0\x02" "ab", 4), "ab"},
                                           {std::string("\0\x02" "ab\x01", 5), "ab"}}) {
        const auto elements = Elements(c.bytes);
        ASSERT_EQ(Kinds(elements), "L") << testing::PrintToString(c.bytes);
        EXPECT_FALSE(elements[0].complete);
        EXPECT_EQ(elements[0].text, c.text);
    }
}

TEST(LineElements, ALimitCutsTheElementThatCrossesItAndDropsTheRest) {
    const std::string line = "AB" + helpc::LinkRecord("linktext", 3) + "CD";
    // AB takes 2 columns, the link 10 (code 0, eight letters, a blank) and CD 2, 14 in all.
    EXPECT_EQ(help::DisplayWidth(line), 14);
    const auto cut = Elements(line, 6);
    ASSERT_EQ(Kinds(cut), "CCL");
    EXPECT_EQ(cut[2].width, 4);
    EXPECT_EQ(cut[2].text, "lin");  // the cell holding code 0 and three letters fit
    // The tab starting at column 2 would run to 8; the limit of 5 leaves it columns 2 to 4, width
    // 3.
    const auto tab = Elements("AB\tC", 5);
    ASSERT_EQ(Kinds(tab), "CCT");
    EXPECT_EQ(tab[2].width, 3);
    // With a limit of 0 not even the first character is yielded.
    EXPECT_TRUE(Elements("ABC", 0).empty());
}

TEST(LineElements, TitleTabsGoToTheNextMultipleOfEight) {
    // Titles use plain stops at multiples of eight, with no shift for links since a title has
    // none.
    EXPECT_EQ(help::TitleWidth(""), 0);
    EXPECT_EQ(help::TitleWidth("\t"), 8);
    EXPECT_EQ(help::TitleWidth("A\tB"), 9);
    EXPECT_EQ(help::TitleWidth("ABCDEFGH\t"), 16);
    EXPECT_EQ(help::TitleWidth("~x"), 2);  // no markup in a title
}

TEST(NormaliseName, TrailingBlanksGoAndOnlyAsciiLettersAndUmlautsTurnUpperCase) {
    struct Case {
        std::string in, out;
    };
    // Leading blanks and a trailing TAB survive; only trailing blanks are cut, and an all-blank
    // name becomes empty.
    for (const Case& c : std::vector<Case>{{"drucken  ", "DRUCKEN"},
                                           {"\x84\x94\x81", "\x8E\x99\x9A"},  // ä ö ü
                                           {"\xE1\x82\x87", "\xE1\x82\x87"},  // ß é ç stay
                                           {"  vorn", "  VORN"},
                                           {"tab\t", "TAB\t"},
                                           {"   ", ""}}) {
        std::string name = c.in;
        help::NormaliseName(name);
        EXPECT_EQ(name, c.out) << testing::PrintToString(c.in);
    }
}

}  // namespace
