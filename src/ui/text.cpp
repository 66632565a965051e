// Text of an input line, shared by the line input and the field editor: where it ends, and the moves by
// word. Blanks separate the words. And text broken into rows for the screen: the message windows and the
// size notice.
#include <algorithm>
#include <cstdint>

#include "ui/internal.h"

namespace ui {

int EndOfText(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

int NextWordStart(std::string_view text, int cursor) {
    const int length = static_cast<int>(text.size());
    int pos = cursor;
    while (pos < length && text[pos] != ' ') ++pos;  // the rest of the word
    while (pos < length && text[pos] == ' ') ++pos;  // the blanks after it
    return pos;
}

int WordLeft(std::string_view text, int cursor) {
    if (cursor <= 1) return 0;
    int pos = cursor - 1;
    while (pos > 0 && text[pos] == ' ') --pos;
    while (pos > 0 && text[pos] != ' ') --pos;
    return pos > 0 ? pos + 1 : 0;
}

namespace detail {
namespace {

// The bytes that the first `columns` columns of `text` take (all of it when it is shorter).
std::size_t BytesOfColumns(std::string_view text, std::size_t columns, Encoding encoding) {
    if (encoding == Encoding::Cp437) return std::min(columns, text.size());
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool continues = (static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80;
        if (!continues && seen++ == columns) return i;
    }
    return text.size();
}

}  // namespace

std::vector<std::string_view> BreakIntoRows(std::string_view text, std::size_t width, Encoding encoding) {
    std::vector<std::string_view> rows;
    if (width == 0) return rows;
    while (!text.empty()) {
        const std::size_t fits = BytesOfColumns(text, width, encoding);
        std::size_t take = fits;
        if (fits < text.size()) {
            // The last blank at or right after the row's end; a row that would be empty is cut instead.
            const std::size_t blank = text.rfind(' ', fits);
            if (blank != std::string_view::npos && blank > 0) take = blank;
        }
        rows.push_back(text.substr(0, take));
        text.remove_prefix(take);
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    }
    return rows;
}

}  // namespace detail

}  // namespace ui
