// Pieces shared by the commands of the Ad file tool. Only tools/ads/ includes this.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "ads/ads.h"

namespace ads {

// A name or text set off in a message: „text“.
inline std::string Quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

// The message for an ad number the place does not have.
Failure NoSuchAd(const Place& place, std::int32_t n);

// Eight bytes of a text as one number, for the loops that look at a word at a time.
inline std::uint64_t WordAt(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}
inline constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;

// The value without its trailing blanks (eight at a time: a field is mostly blanks at its end).
inline std::string_view TrimmedEnd(std::string_view value) {
    std::size_t end = value.size();
    while (end >= 8 && WordAt(value.data() + end - 8) == kEightBlanks) end -= 8;
    while (end > 0 && value[end - 1] == ' ') --end;
    return value.substr(0, end);
}

// The value without its blanks (and NUL bytes, which show as blanks) at either end.
inline std::string_view TrimmedBoth(std::string_view value) {
    std::size_t begin = 0, end = TrimmedEnd(value).size();
    while (end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\0')) end = TrimmedEnd(value.substr(0, end - 1)).size();
    while (begin < end && (value[begin] == ' ' || value[begin] == '\0')) ++begin;
    return value.substr(begin, end - begin);
}

// The first and last ad of `range` in a place.
inline std::int32_t FirstOf(const Range& range) { return range.from > 0 ? range.from : 1; }
inline std::int32_t LastOf(const Range& range, const Place& place) { return range.to > 0 ? range.to : place.count; }

// A CP437 text in a form that ignores case (the program's upper case of each byte).
std::string Folded(std::string_view cp437);

// ---------------------------------------------------------------------------------------------------------
// The columns of a table of ads from places whose forms may differ: a column for each field name (or "Text"
// for the fields that --join puts into one), in the order they first appear; a place's fields go into the
// columns of their names, and a column whose field a place lacks stays empty for its ads.

class Table {
public:
    // Fields `joinFrom` to `joinTo` (numbers from 1; 0 for none) of every form become the one column "Text".
    Table(std::span<const Place> places, int joinFrom = 0, int joinTo = 0);

    // The column names (CP437).
    const std::vector<std::string>& Names() const { return names_; }
    // Where a place's column comes from: fields [from, to) of its form; joined: their trimmed lines, joined
    // by line breaks. Empty (from == to) when the place has no such field.
    struct Source {
        std::uint16_t from = 0;
        std::uint16_t to = 0;
        bool joined = false;
        bool empty() const { return from == to; }
    };
    // The sources of every column for the place with this index.
    const std::vector<Source>& SourcesOf(std::size_t place) const { return sources_[place]; }
    // The place's own columns in its form's order: indexes into Names().
    const std::vector<std::size_t>& OwnColumns(std::size_t place) const { return own_[place]; }
    // The column of a name (given in UTF-8; letters A-Z in any case), or -1.
    int ColumnNamed(std::string_view utf8) const;

    // A column's text for an ad: a view of the field, or the joined lines written into `scratch`. The
    // field's trailing blanks stay; joined lines are trimmed.
    static std::string_view Text(const Source& source, const std::vector<std::string_view>& fields, std::string& scratch);

private:
    std::vector<std::string> names_;
    std::vector<std::vector<Source>> sources_;
    std::vector<std::vector<std::size_t>> own_;
};

// ---------------------------------------------------------------------------------------------------------
// Which ads of a range go out: not blank (--skip-blank), every --match, not in a previous export
// (--not-in), not equal to one before (--unique).

class Selection {
public:
    Selection(const Table& table, const Range& range);
    ~Selection();
    // Reads the previous exports and the patterns; the failure says which file or option is wrong.
    Failure Prepare();
    // Whether the ad goes out. `fields` are the record's fields; `place` the place's index in the table.
    bool Takes(std::size_t place, std::string_view record, const std::vector<std::string_view>& fields);
    // Whether anything beyond a range of numbers is asked for.
    bool Filters() const { return filters_; }

private:
    struct Keys;
    struct Pattern {
        int column;
        std::string folded;  // CP437, upper case, NUL-terminated for fnmatch
    };
    const Table& table_;
    const Range& range_;
    bool filters_ = false;
    std::vector<Pattern> patterns_;
    std::unique_ptr<Keys> seen_;    // --unique
    std::unique_ptr<Keys> before_;  // --not-in
    std::string scratch_;
    std::string folded_;
    std::vector<std::string> cells_;
    Failure ReadPreviousExport(const std::string& path);
};

// ---------------------------------------------------------------------------------------------------------
// The ads of a range in every place, one after another: reads them in big pieces, shows them with the
// journal's pending change (unless `asStored`), leaves out what the selection does not take, tells the
// progress, and stops on a read or output failure.
class AdRun {
public:
    AdRun(std::span<Place> places, const Range& range, Output& out, const Progress& progress,
          Selection* selection = nullptr, bool asStored = false)
        : places_(places), range_(range), out_(out), progress_(progress), selection_(selection), asStored_(asStored) {
        for (const Place& place : places) {
            const std::int32_t last = asStored ? std::min(LastOf(range, place), place.storedCount) : LastOf(range, place);
            if (last >= FirstOf(range)) total_ += last - FirstOf(range) + 1;
        }
    }

    // Calls `before(place)`, then `row(place, number, record)` for every ad that goes out, then `after(place)`;
    // empty, or the failure of the reading or the output.
    template <typename Before, typename Row, typename After>
    Failure ForEachAd(Before before, Row row, After after) {
        for (std::size_t index = 0; index < places_.size(); ++index) {
            Place& place = places_[index];
            before(place);
            const std::int32_t last = asStored_ ? std::min(LastOf(range_, place), place.storedCount) : LastOf(range_, place);
            store::RecordReader reader;
            if (sys::Error started = store::StartReading(reader, place.file, FirstOf(range_), last); started.failed()) {
                return started;
            }
            const bool pending = !asStored_ && place.pending.ad > 0;
            std::string_view record;
            std::int32_t number = 0;
            while (store::ReadNextRecord(reader, record, number)) {
                if (pending) record = WithPendingChange(place, number, record);
                if (Takes(index, place, record)) row(place, number, record);
                if ((++done_ & kProgressMask) == 0) {
                    if (out_.error().failed()) return out_.error();
                    if (progress_.advance != nullptr) progress_.advance(progress_.context, done_, total_);
                }
            }
            if (reader.error.failed()) return reader.error;
            after(place);
        }
        if (progress_.advance != nullptr) progress_.advance(progress_.context, done_, total_);
        return out_.Flush() ? Failure() : out_.error();
    }

    template <typename Row>
    Failure ForEachAd(Row row) {
        return ForEachAd([](const Place&) {}, row, [](const Place&) {});
    }

private:
    static constexpr std::int64_t kProgressMask = 4095;  // every 4,096 ads

    bool Takes(std::size_t index, const Place& place, std::string_view record) {
        if (selection_ != nullptr) {
            if (!selection_->Filters()) return true;
            store::CutRecord(place.form, record, fields_);
            return selection_->Takes(index, record, fields_);
        }
        return !(range_.skipBlank && IsBlankRecord(record));
    }

    // The record with the bytes that the program's next start writes over it.
    std::string_view WithPendingChange(const Place& place, std::int32_t number, std::string_view record) {
        const std::int64_t length = static_cast<std::int64_t>(record.size());
        const std::int64_t start = (number - std::int64_t{1}) * length, end = start + length;
        const PendingChange& change = place.pending;
        if (end <= change.start || start >= change.End()) return record;
        patched_.assign(record);
        const std::int64_t from = std::max(start, change.start), to = std::min(end, change.End());
        std::memcpy(patched_.data() + (from - start), change.bytes.data() + (from - change.start),
                    static_cast<std::size_t>(to - from));
        return patched_;
    }

    std::span<Place> places_;
    const Range& range_;
    Output& out_;
    Progress progress_;
    Selection* selection_;
    bool asStored_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    std::string patched_;
    std::vector<std::string_view> fields_;
};

}  // namespace ads
