// Text broken into rows: the one word wrap of the message windows, the size notice and the error report.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/internal.h"

namespace ui::detail {
namespace {

TEST(BreakIntoRows, EndsRowsAtTheLastBlankOrWhereAllowedAfterASlash) {
    struct Case {
        std::string_view text;
        std::size_t width;
        Encoding encoding;
        Breaks breaks;
        std::vector<std::string_view> rows;
    };
    const Case cases[] = {
        {"ab cd ef", 5, Encoding::Cp437, Breaks::AtBlanks, {"ab cd", "ef"}},
        {"a  b c", 4, Encoding::Cp437, Breaks::AtBlanks, {"a  b", "c"}},  // only the blank at the break goes
        {"/home/leser/datei", 8, Encoding::Cp437, Breaks::AtBlanks, {"/home/le", "ser/date", "i"}},
        {"/home/leser/datei", 8, Encoding::Cp437, Breaks::AlsoAfterSlashes, {"/home/", "leser/", "datei"}},
        {"die /home/leser", 12, Encoding::Cp437, Breaks::AlsoAfterSlashes, {"die /home/", "leser"}},
        // Blanks at the start stay, but never make a row of their own.
        {"  Wortlang", 5, Encoding::Cp437, Breaks::AtBlanks, {"  Wor", "tlang"}},
        {"\xC3\xA4\xC3\xB6 \xC3\xBC\xC3\x9F", 2, Encoding::Utf8, Breaks::AtBlanks, {"\xC3\xA4\xC3\xB6", "\xC3\xBC\xC3\x9F"}},
        {"ab", 0, Encoding::Cp437, Breaks::AtBlanks, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BreakIntoRows(c.text, c.width, c.encoding, c.breaks), c.rows) << c.text << " in " << c.width;
    }
}

}  // namespace
}  // namespace ui::detail
