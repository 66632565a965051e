// The commands for people at a terminal: count, list and show.
#include <algorithm>

#include "ads/ads.h"
#include "ads/internal.h"

namespace ads {
namespace {

constexpr std::string_view kColumnGap = "  ";

// Strips blanks at both ends. An all-blank value gives an empty view: without the npos check,
// substr(npos) would throw.
std::string_view Trimmed(std::string_view value) {
    value = TrimmedEnd(value);
    const std::size_t first = value.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : value.substr(first);
}

// Pads on the left up to `width`; a longer number is left whole. For example, 7 at width 3 gives "
// 7".
std::string RightAligned(std::int64_t n, std::size_t width) {
    std::string text = std::to_string(n);
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// UTF-8 cut after `columns` characters (each character of an ad takes one column).
std::string CutToColumns(std::string line, int columns) {
    // Counts only bytes that start a UTF-8 character (those not of the form 10xxxxxx), and cuts in
    // front of the start that would be number columns + 1. For example, with columns 2, "äbc" (ä
    // is two bytes) gets starts at 0, 2 and 3, and the third start cuts it to "äb". A line with no
    // more than `columns` characters stays whole.
    int seen = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        if (starts && seen++ == columns) {
            line.resize(i);
            break;
        }
    }
    return line;
}

// The first text line (fields 3 to the last but one) that is not blank.
std::string_view FirstTextLine(const std::vector<std::string_view>& fields) {
    // Index 2 is the third field, and the loop stops before the last one. A record with fewer than
    // four fields therefore has no text line and gives an empty view.
    for (std::size_t i = 2; i + 1 < fields.size(); ++i) {
        if (std::string_view text = Trimmed(fields[i]); !text.empty()) return text;
    }
    return {};
}

}  // namespace

// With one place only the bare number is printed. With several, each count is right-aligned to the
// width of the total, which is the widest number. For example, 5 and 120 give "  5 name", "120
// name", "125 insgesamt".
Failure Count(std::span<Place> places, Output& out) {
    if (places.size() == 1) {
        out.Append(std::to_string(places.front().count) + "\n");
    } else {
        std::int64_t total = 0;
        for (const Place& place : places) total += place.count;
        const std::size_t width = std::to_string(total).size();
        for (const Place& place : places) out.Append(RightAligned(place.count, width) + " " + place.name + "\n");
        out.Append(RightAligned(total, width) + " insgesamt\n");
    }
    return out.Flush() ? Failure() : out.error();
}

// Every place's range is checked before anything is written, so a range outside any one place ends
// the command with no rows.
Failure List(std::span<Place> places, const Range& range, int columns, Output& out) {
    std::int32_t highest = 0;
    std::size_t nameWidth = 0;
    for (const Place& place : places) {
        if (Failure outside = CheckRange(place, range); outside.failed()) return outside;
        highest = std::max(highest, place.count);
        nameWidth = std::max(nameWidth, place.name.size());
    }
    // The number column is as wide as the highest count of all places, so the columns line up
    // across places.
    const std::size_t numberWidth = std::to_string(highest).size();
    std::vector<std::string_view> fields;
    AdRun run(places, range, out, Progress{});
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        store::CutRecord(place.form, record, fields);
        std::string line;
        // The place column appears only with several places, padded to the longest name.
        if (places.size() > 1) line = place.name + std::string(nameWidth - place.name.size(), ' ') + std::string(kColumnGap);
        line += RightAligned(number, numberWidth);
        if (!fields.empty()) {
            std::string rubric(TrimmedEnd(fields[0]));
            // Padded with blanks to the field's full width, so the text column starts at the same
            // place in every row.
            rubric.resize(std::max(rubric.size(), fields[0].size()), ' ');
            line += std::string(kColumnGap) + ToUtf8(rubric) + std::string(kColumnGap) + ToUtf8(FirstTextLine(fields));
        }
        // A blank first text line then leaves no trailing blanks after the rubric.
        line = std::string(TrimmedEnd(line));
        // With columns 0 (no terminal), lines are never cut.
        if (columns > 0) line = CutToColumns(std::move(line), columns);
        out.Append(line + "\n");
    });
}

// Every number is checked in every place first, so a number that does not exist stops the command
// before any ad is written.
Failure Show(std::span<Place> places, std::span<const std::int32_t> numbers, Output& out) {
    for (const Place& place : places) {
        for (std::int32_t n : numbers) {
            if (n < 1 || n > place.count) return NoSuchAd(place, n);
        }
    }
    bool first = true;
    std::vector<std::string_view> values;
    for (Place& place : places) {
        const store::FormTemplate& form = place.form;
        for (std::int32_t n : numbers) {
            // As every reader reads: under a read lock, so that an F10 of the program is never half in it.
            store::RecordReader reader;
            std::string_view record;
            std::int32_t number = 0;
            // Reads exactly ad n. When starting or reading fails, the reader's error is the
            // failure returned.
            if (store::StartReading(reader, place.file, n, n).failed() || !store::ReadNextRecord(reader, record, number)) {
                return reader.error;
            }
            store::CutRecord(form, record, values);
            // A blank line goes between ads, but not before the first.
            std::string text = first ? "" : "\n";
            first = false;
            text += (places.size() > 1 ? place.name + ", Anzeige " : std::string("Anzeige ")) + std::to_string(n) + "\n";
            // Each value is pasted into a copy of the form's lines at its field's 1-based Row and
            // Column. A line too short is first padded with blanks; for example, a value "abc" at
            // Column 5 makes a two-character line seven long.
            std::vector<std::string> lines(form.FormLines.begin(), form.FormLines.end());
            for (std::size_t i = 0; i < form.Fields.size(); ++i) {
                std::string& line = lines[static_cast<std::size_t>(form.Fields[i].Row - 1)];
                const std::size_t column = static_cast<std::size_t>(form.Fields[i].Column - 1);
                if (line.size() < column + values[i].size()) line.resize(column + values[i].size(), ' ');
                line.replace(column, values[i].size(), values[i]);
            }
            for (const std::string& line : lines) text += ToUtf8(TrimmedEnd(line)) + "\n";
            out.Append(text);
        }
    }
    return out.Flush() ? Failure() : out.error();
}

}  // namespace ads
