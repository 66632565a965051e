// Pieces shared by the commands of the Ad file tool. Only tools/ads/ includes this.
#pragma once

#include <string_view>

#include "ads/ads.h"

namespace ads {

// The message for an ad number the place does not have.
Failure NoSuchAd(const Place& place, std::int32_t n);

// The value without its trailing blanks.
inline std::string_view TrimmedEnd(std::string_view value) {
    std::size_t end = value.size();
    while (end > 0 && value[end - 1] == ' ') --end;
    return value.substr(0, end);
}

// The first and last ad of `range` in a place.
inline std::int32_t FirstOf(const Range& range) { return range.from > 0 ? range.from : 1; }
inline std::int32_t LastOf(const Range& range, const Place& place) { return range.to > 0 ? range.to : place.count; }

// The ads of a range in every place, one after another: reads them in big pieces, leaves out blank ones
// when asked, tells the progress, and stops on a read or output failure.
class AdRun {
public:
    AdRun(std::span<Place> places, const Range& range, Output& out, const Progress& progress)
        : places_(places), range_(range), out_(out), progress_(progress) {
        for (const Place& place : places) {
            if (LastOf(range, place) >= FirstOf(range)) total_ += LastOf(range, place) - FirstOf(range) + 1;
        }
    }

    // Calls `row(place, number, record)` for every ad, and `after(place)` after a place's last one; empty,
    // or the failure of the reading or the output.
    template <typename Row, typename After>
    Failure ForEachAd(Row row, After after) {
        for (Place& place : places_) {
            store::RecordReader reader;
            if (sys::Error started = store::StartReading(reader, place.file, FirstOf(range_), LastOf(range_, place));
                started.failed()) {
                return started;
            }
            std::string_view record;
            std::int32_t number = 0;
            while (store::ReadNextRecord(reader, record, number)) {
                if (!(range_.skipBlank && IsBlankRecord(record))) row(place, number, record);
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
        return ForEachAd(row, [](const Place&) {});
    }

private:
    static constexpr std::int64_t kProgressMask = 4095;  // every 4,096 ads

    std::span<Place> places_;
    Range range_;
    Output& out_;
    Progress progress_;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
};

}  // namespace ads
