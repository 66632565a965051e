// The form that comes with the program fits the screen form, the field editor and the printed form.
#include <algorithm>
#include <string>
#include <string_view>

#include "store_test_support.h"

namespace {

using store_test::ReadBytes;
using store_test::StoreTest;
using ShippedFormTest = StoreTest;

bool IsPlaceholder(char c) { return std::string_view("#@xXlLrRcC$?").find(c) != std::string_view::npos; }
bool AcceptsAnyCharacter(char c) { return std::string_view("xXlLrRcC$").find(c) != std::string_view::npos; }
bool IsUpperCasePlaceholder(char c) { return std::string_view("XLRC").find(c) != std::string_view::npos; }

TEST_F(ShippedFormTest, IsDosText) {
    const std::string bytes = ReadBytes(SULVARA_SOURCE_DIR "/data/Sulvara.use");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            EXPECT_EQ(bytes[i + 1], '\n') << "CR without LF at byte " << i;
        }
        if (bytes[i] == '\n') {
            EXPECT_EQ(bytes[i - 1], '\r') << "LF without CR at byte " << i;
        }
        EXPECT_NE(bytes[i], '\t');
    }
}

TEST_F(ShippedFormTest, LoadsWithTheFieldsTheProgramExpects) {
    const std::string bytes = ReadBytes(SULVARA_SOURCE_DIR "/data/Sulvara.use");
    ASSERT_TRUE(Load(bytes).ok());
    ASSERT_GE(form.FieldCount(), 4);

    // Screen rows 3 to 21 and columns 1 to 78: every line, marker included, within 78 columns.
    EXPECT_LE(form.LineCount(), 19);
    std::size_t start = 0;
    for (int line = 1; line <= form.LineCount(); ++line) {
        std::size_t end = bytes.find("\r\n", start);
        EXPECT_LE(end - start, 78u) << "line " << line;
        start = end + 2;
    }

    // Every field can be edited: 1 to 15 segments, so at least one placeholder.
    for (int i = 0; i < form.FieldCount(); ++i) {
        const std::string& mask = form.Fields[i].Mask;
        EXPECT_TRUE(std::any_of(mask.begin(), mask.end(), IsPlaceholder)) << "field " << i + 1;
        EXPECT_LE(form.Fields[i].Column + static_cast<int>(mask.size()), 78) << "field " << i + 1;
    }

    // The rubric: upper case only, and short enough for the printed heading line of at most 80.
    const std::string& rubric = form.Fields[0].Mask;
    EXPECT_TRUE(std::all_of(rubric.begin(), rubric.end(), IsUpperCasePlaceholder)) << rubric;
    EXPECT_LT(44 + rubric.size(), 80u);

    // The ad's text lines: 76 wide, "<" in column 1, anything may be typed.
    for (int i = 2; i < form.FieldCount() - 1; ++i) {
        const std::string& mask = form.Fields[i].Mask;
        EXPECT_EQ(mask.size(), 76u) << "field " << i + 1;
        EXPECT_EQ(form.Fields[i].Column, 2) << "field " << i + 1;
        EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), AcceptsAnyCharacter)) << "field " << i + 1;
    }

    // The advertiser: name and street in field 2, a five-digit postcode and the town in the last field.
    EXPECT_GE(form.Fields[1].Mask.size(), 40u);
    const std::string& last = form.Fields[form.FieldCount() - 1].Mask;
    EXPECT_TRUE(last.find("#####") != std::string::npos || last.find("@@@@@") != std::string::npos) << last;
    EXPECT_GE(last.size(), 30u);

    EXPECT_EQ(values.size(), static_cast<std::size_t>(form.FieldCount()));
}

}  // namespace
