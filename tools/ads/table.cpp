// The columns of a table of ads from places whose forms may differ, matched by the fields' names.
#include <algorithm>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {

// The name given to a place's joined column.
constexpr std::string_view kJoinedName = "Text";

// The lines of a joined column: each field trimmed at both ends, without the empty ones before the first
// and after the last line of text.
std::string_view JoinLines(const Table::Source& source, const std::vector<std::string_view>& fields, std::string& scratch) {
    // For fields "", "a", "", "", "b", "": the leading empty field is dropped, the two empty ones
    // count as pending breaks, "b" adds three newlines, giving "a\n\n\nb", and the trailing empty
    // field is never written.
    scratch.clear();
    std::size_t pendingBreaks = 0;
    // Fields past the end of the record are ignored, so a short record joins only what it has.
    for (std::size_t i = source.from; i < source.to && i < fields.size(); ++i) {
        const std::string_view line = TrimmedBoth(fields[i]);
        if (line.empty()) {
            if (!scratch.empty()) ++pendingBreaks;
            continue;
        }
        if (!scratch.empty()) scratch.append(pendingBreaks + 1, '\n');
        pendingBreaks = 0;
        scratch.append(line);
    }
    return scratch;
}

}  // namespace

std::string Folded(std::string_view cp437) {
    std::string folded(cp437);
    for (char& c : folded) c = static_cast<char>(store::UpcaseChar(static_cast<std::uint8_t>(c)));
    return folded;
}

Table::Table(std::span<const Place> places, int joinFrom, int joinTo) {
    for (const Place& place : places) {
        // The place's own columns: its fields, the joined ones as one.
        const std::vector<std::string> fieldNames = FieldNames(place.form);
        const int fieldCount = place.form.FieldCount();
        // joinFrom and joinTo are 1-based and inclusive: with 5 fields, 3..9 becomes from 3, to 5,
        // the Source 2..5; a start past the last field makes from > to, so there is no join.
        const int from = std::min(joinFrom, fieldCount + 1), to = std::min(joinTo, fieldCount);
        const bool joins = joinFrom > 0 && from <= to;
        std::vector<std::pair<std::string, Source>> columns;
        for (int field = 0; field < fieldCount; ++field) {
            if (joins && field + 1 == from) {
                columns.push_back({std::string(kJoinedName), Source{static_cast<std::uint16_t>(from - 1), static_cast<std::uint16_t>(to), true}});
                // The loop's ++field then resumes at the first field after the joined ones.
                field = to - 1;
                continue;
            }
            columns.push_back({fieldNames[static_cast<std::size_t>(field)],
                               Source{static_cast<std::uint16_t>(field), static_cast<std::uint16_t>(field + 1), false}});
        }
        // A field of the joined column's name gives way ("Text 2").
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Names are compared exactly here; the later of two equal names gets the first free "
            // n" suffix, starting at 2.
            for (std::size_t k = 0; k < i; ++k) {
                if (columns[k].first != columns[i].first) continue;
                std::string unique = columns[i].first;
                for (int n = 2; std::any_of(columns.begin(), columns.end(), [&](const auto& c) { return c.first == unique; }); ++n) {
                    unique = columns[i].first + " " + std::to_string(n);
                }
                columns[i].first = unique;
            }
        }
        std::vector<std::size_t> own;
        for (const auto& [name, source] : columns) {
            // A name new to the table adds an empty Source to every earlier place, so every
            // place's row keeps one entry per name.
            auto at = std::find(names_.begin(), names_.end(), name);
            if (at == names_.end()) {
                names_.push_back(name);
                for (std::vector<Source>& earlier : sources_) earlier.emplace_back();
                at = names_.end() - 1;
            }
            own.push_back(static_cast<std::size_t>(at - names_.begin()));
        }
        // Columns this place lacks stay empty Sources, for which Text returns an empty view.
        sources_.emplace_back(names_.size());
        for (std::size_t i = 0; i < columns.size(); ++i) sources_.back()[own[i]] = columns[i].second;
        own_.push_back(std::move(own));
    }
}

// The first name equal to utf8, ignoring ASCII case only, wins; -1 when none is.
int Table::ColumnNamed(std::string_view utf8) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (sys::EqualIgnoringAsciiCase(ToUtf8(names_[i]), utf8)) return static_cast<int>(i);
    }
    return -1;
}

std::string_view Table::Text(const Source& source, const std::vector<std::string_view>& fields, std::string& scratch) {
    if (source.empty()) return {};
    // A single field comes back untrimmed; a joined one lives in scratch, valid only until scratch
    // is next used.
    if (!source.joined) return fields[source.from];
    return JoinLines(source, fields, scratch);
}

}  // namespace ads
