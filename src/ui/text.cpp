// Text broken into rows for the screen: the message windows and the size notice.
#include <algorithm>
#include <cstdint>

#include "ui/internal.h"

namespace ui {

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
