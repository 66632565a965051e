// Text broken into rows: the message windows, the size notice and the fatal error report.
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

// Where a row of `text` ends when the text is longer than the `fits` bytes that the row can show: at the
// last blank at or right after them, unless the row would hold only blanks; after the last '/' within them
// when that comes later and `breaks` allows it; else after all of them, cutting a word longer than the row.
std::size_t RowEnd(std::string_view text, std::size_t fits, Breaks breaks) {
    std::size_t end = 0;
    const std::size_t blank = text.rfind(' ', fits);
    if (blank != std::string_view::npos && blank > text.find_first_not_of(' ')) end = blank;
    if (breaks == Breaks::AlsoAfterSlashes) {
        const std::size_t slash = text.rfind('/', fits - 1);
        if (slash != std::string_view::npos && slash > 0) end = std::max(end, slash + 1);
    }
    return end > 0 ? end : fits;
}

}  // namespace

std::vector<std::string_view> BreakIntoRows(std::string_view text, std::size_t width, Encoding encoding,
                                            Breaks breaks) {
    std::vector<std::string_view> rows;
    if (width == 0) return rows;
    while (!text.empty()) {
        const std::size_t fits = BytesOfColumns(text, width, encoding);
        const std::size_t take = fits < text.size() ? RowEnd(text, fits, breaks) : fits;
        rows.push_back(text.substr(0, take));
        text.remove_prefix(take);
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    }
    return rows;
}

}  // namespace detail

}  // namespace ui
