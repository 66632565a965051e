// Fuzz target for the Ad file tool on any Ad file with its form, built from the fuzzer's bytes (or the
// shipped one): the check finds exactly the fields the editor could not have stored and the end of a file
// that is no whole number of records, and the exports are valid CSV and JSON Lines with every field's text.
// The input is that of fuzz_ad_records (ad_input.h), which runs the program on it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ad_input.h"
#include "ads/ads.h"
#include "fuzz_support.h"
#include "store/store.h"
#include "sys/sys.h"

namespace {

std::string Trimmed(std::string_view value) {
    return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

// The bytes below 0x80 stand for themselves; only the others need the decoder.
bool ValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<std::uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const sys::Utf8Char ch = sys::DecodeUtf8(text.substr(at));
        if (ch.status != sys::Utf8Char::Ok) return false;
        at += ch.length;
    }
    return true;
}

// Ads of the file as the tool goes through them: each with the record it reads for it (a view into the
// file, or into `blank` for an ad without a complete record).
struct Ad {
    std::int32_t number;
    std::string_view record;
};

std::vector<Ad> AdsOf(const ads::Place& place, const std::string& file, const ads::Range& range, std::string& blank) {
    const std::size_t length = static_cast<std::size_t>(place.form.RecordLength());
    blank.assign(length, ' ');
    const std::int32_t first = range.from > 0 ? range.from : 1, last = range.to > 0 ? range.to : place.count;
    std::vector<Ad> list;
    for (std::int32_t n = first; n <= last; ++n) {
        const std::size_t offset = static_cast<std::size_t>(n - 1) * length;
        const Ad ad{n, offset + length <= file.size() ? std::string_view(file).substr(offset, length) : std::string_view(blank)};
        if (!(range.skipBlank && ads::IsBlankRecord(ad.record))) list.push_back(ad);
    }
    return list;
}

// Where a finding is: an ad and its field, or an ad and field 0 for the end of the file.
using Where = std::pair<std::int64_t, std::int64_t>;

// A number as std::to_string writes it: digits, the first not 0. -1 when it is not that.
std::int64_t NumberAt(std::string_view text, std::size_t& at) {
    std::int64_t n = 0;
    const std::size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 12; ++at) n = n * 10 + (text[at] - '0');
    return at == first || text[first] == '0' ? -1 : n;
}

// "ad:field: " or "ad: " at the start of `text`; false when it is neither.
bool ParseWhere(std::string_view text, Where& where) {
    std::size_t at = 0;
    where.first = NumberAt(text, at);
    if (where.first < 0 || at >= text.size() || text[at++] != ':') return false;
    where.second = 0;
    if (at < text.size() && text[at] != ' ') {
        where.second = NumberAt(text, at);
        if (where.second < 0 || at >= text.size() || text[at++] != ':') return false;
    }
    return at < text.size() && text[at] == ' ';
}

// The check reports exactly the fields that have findings, and the end of a file that is no whole number of
// records.
void CheckCheck(ads::Place& place, const std::string& file) {
    ads::Output out(-1);
    const ads::CheckResult result = ads::Check(std::span(&place, 1), out);
    const std::string_view text = out.Text();
    fuzz::Check(!result.failure.failed() && ValidUtf8(text), "the check runs and writes UTF-8");
    const std::string prefix = place.name + ":";
    std::vector<Where> reported;
    std::int64_t lines = 0;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1, ++lines) {
        const std::string_view line(text.data() + at, end - at);
        fuzz::Check(line.starts_with(prefix), "every finding names the file");
        Where where;
        fuzz::Check(ParseWhere(line.substr(prefix.size()), where), "every finding says where it is");
        reported.push_back(where);
    }
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    fuzz::Check(lines == result.findings, "one line per finding");
    std::vector<Where> expected;
    std::vector<std::string_view> fields;
    std::string blank;
    for (const Ad& ad : AdsOf(place, file, {}, blank)) {
        store::CutRecord(place.form, ad.record, fields);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!ads::FieldFindings(place.form.Fields[i].Mask, fields[i]).empty())
                expected.emplace_back(ad.number, static_cast<std::int64_t>(i + 1));
        }
    }
    const std::size_t length = static_cast<std::size_t>(place.form.RecordLength());
    if (file.size() % length != 0) expected.emplace_back(static_cast<std::int64_t>(file.size() / length + 1), 0);
    std::sort(expected.begin(), expected.end());
    fuzz::Check(reported == expected, "the check finds exactly the fields whose bytes their masks refuse");
}

// RFC 4180: rows end with CR LF; a field in quotes may hold anything, a quote doubled; without quotes none.
bool ParseCsv(std::string_view text, char separator, std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> row;
    std::size_t at = 0;
    while (at < text.size()) {
        std::string cell;
        if (text[at] == '"') {
            for (++at;; ++at) {
                if (at >= text.size()) return false;
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') ++at;
                    else break;
                }
                cell += text[at];
            }
            ++at;
        } else {
            while (at < text.size() && text[at] != separator && text[at] != '\r') {
                if (text[at] == '"' || text[at] == '\n') return false;
                cell += text[at++];
            }
        }
        row.push_back(cell);
        if (at < text.size() && text[at] == separator) {
            ++at;
        } else if (text.substr(at, 2) == "\r\n") {
            at += 2;
            rows.push_back(std::move(row));
            row.clear();
        } else {
            return false;
        }
    }
    return row.empty();
}

// One JSON Lines object of string and number members, in order; false when it is not valid JSON.
bool ParseJsonObject(std::string_view text, std::vector<std::pair<std::string, std::string>>& members) {
    std::size_t at = 0;
    auto string = [&](std::string& out) {
        if (at >= text.size() || text[at++] != '"') return false;
        while (at < text.size() && text[at] != '"') {
            const auto c = static_cast<std::uint8_t>(text[at++]);
            if (c < 0x20) return false;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size()) return false;
            const char e = text[at++];
            if (e == 'u') {
                if (at + 4 > text.size()) return false;
                const std::string hex(text.substr(at, 4));
                if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
                sys::AppendUtf8(out, static_cast<char32_t>(std::strtoul(hex.c_str(), nullptr, 16)));
                at += 4;
            } else if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else {
                const std::string_view escapes = "b\bf\fn\nr\rt\t";
                const std::size_t found = escapes.find(e);
                if (found == std::string_view::npos || found % 2 != 0) return false;
                out += escapes[found + 1];
            }
        }
        return at++ < text.size();
    };
    if (text.empty() || text[at++] != '{') return false;
    while (at < text.size()) {
        std::pair<std::string, std::string> member;
        if (!string(member.first) || at >= text.size() || text[at++] != ':') return false;
        if (at < text.size() && text[at] == '"') {
            if (!string(member.second)) return false;
        } else {
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') member.second += text[at++];
            if (member.second.empty()) return false;
        }
        members.push_back(std::move(member));
        if (at < text.size() && text[at] == ',') {
            ++at;
        } else {
            return at + 1 == text.size() && text[at] == '}';
        }
    }
    return false;
}

void CheckExport(ads::Place& place, const std::string& file, const ads::ExportOptions& options) {
    ads::Output out(-1);
    const ads::Failure failure = ads::Export(std::span(&place, 1), options, out);
    const ads::Range& range = options.range;
    const bool inside = range.from <= place.count && range.to <= place.count &&
                        !(range.from > 0 && range.to > 0 && range.from > range.to);
    fuzz::Check(!failure.failed() == inside, "an export runs exactly when its range lies inside the file");
    if (!inside) return;
    const std::string& text = out.Text();
    fuzz::Check(ValidUtf8(text), "an export is UTF-8");
    std::string blank;
    const std::vector<Ad> list = AdsOf(place, file, range, blank);
    const std::vector<std::string> names = ads::FieldNames(place.form);
    std::vector<std::string_view> fields;

    if (options.format == ads::Format::Csv) {
        std::vector<std::vector<std::string>> rows;
        const std::size_t bom = options.byteOrderMark ? 3 : 0;
        fuzz::Check(ParseCsv(std::string_view(text).substr(bom), options.separator.front(), rows), "the CSV is valid");
        fuzz::Check(rows.size() == list.size() + 1, "a header and one row per ad");
        fuzz::Check(rows[0].size() == names.size() + 1 && rows[0][0] == "Nr", "the header names every field");
        for (std::size_t r = 0; r < list.size(); ++r) {
            const std::vector<std::string>& row = rows[r + 1];
            store::CutRecord(place.form, list[r].record, fields);
            fuzz::Check(row.size() == fields.size() + 1 && row[0] == std::to_string(list[r].number), "a row per ad");
            for (std::size_t i = 0; i < fields.size(); ++i)
                fuzz::Check(row[i + 1] == ads::ToUtf8(Trimmed(fields[i])), "every field's text in its cell");
        }
    } else if (options.format == ads::Format::Json) {
        std::size_t r = 0;
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++r) {
            std::vector<std::pair<std::string, std::string>> members;
            fuzz::Check(ParseJsonObject(std::string_view(text).substr(at, end - at), members), "each line is JSON");
            fuzz::Check(r < list.size() && members.size() == names.size() + 1, "an object per ad with every field");
            fuzz::Check(members[0] == std::pair<std::string, std::string>("Nr", std::to_string(list[r].number)), "its number");
            store::CutRecord(place.form, list[r].record, fields);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                fuzz::Check(members[i + 1].first == ads::ToUtf8(names[i]) &&
                                members[i + 1].second == ads::ToUtf8(Trimmed(fields[i])),
                            "every field under its name");
            }
        }
        fuzz::Check(r == list.size(), "one line per ad");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::AdInput input = fuzz::ReadAdInput(data, size);
    fuzz::WriteAdFiles(input);
    ads::Place place;
    if (ads::OpenPlace(input.placeIsFile ? fuzz::AdFilePath() : fuzz::ScratchDirectory(), "", place).failed()) {
        store::FormTemplate form;
        fuzz::Check(!store::ReadFormTemplate(fuzz::AdFormPath(), form).ok(), "the tool opens the Ad file with its form");
        return 0;
    }
    input.options.range.from = input.from % (place.count + 2);
    input.options.range.to = input.to % (place.count + 2);
    CheckCheck(place, input.file);
    CheckExport(place, input.file, input.options);
    ads::ClosePlace(place);
    return 0;
}
