// Export: every ad (or a range) as CSV, JSON Lines or the printed mail-in form's text. The hot loops work
// on the records where the reader holds them and write straight into the output's buffer, a table
// lookup per byte.
#include <charconv>
#include <cstring>

#include "ads/ads.h"
#include "ads/internal.h"
#include "print/printout.h"
#include "sys/sys.h"

namespace ads {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kRowEnd = "\r\n";  // CSV rows end with CR LF
// Every table entry is copied as a whole 8-byte piece, then the pointer moves on by its length.
constexpr std::size_t kCopySlack = 8;
constexpr std::size_t kNumberDigits = 11;  // a 32-bit number

char* Encode(char* at, std::string_view cp437, const EncodingTable& table) {
    for (char c : cp437) {
        const Encoded& e = table[static_cast<std::uint8_t>(c)];
        std::memcpy(at, e.bytes.data(), sizeof e.bytes);
        at += e.length;
    }
    return at;
}

char* Number(char* at, std::int32_t n) { return std::to_chars(at, at + kNumberDigits, n).ptr; }

// ---------------------------------------------------------------------------------------------------------
// CSV

struct CsvWriter {
    char separator;
    // The CP437 bytes whose UTF-8 makes a field need quotes: those that become the separator, the quote,
    // CR or LF (after the table, no more than the separator and the quote).
    std::vector<char> needsQuotes;

    explicit CsvWriter(char sep) : separator(sep) {
        for (int byte = 0; byte < 256; ++byte) {
            const Encoded& e = Utf8Table()[static_cast<std::size_t>(byte)];
            const std::string_view utf8(e.bytes.data(), e.length);
            if (utf8.find_first_of(std::string{separator, '"', '\r', '\n'}) != std::string_view::npos) {
                needsQuotes.push_back(static_cast<char>(byte));
            }
        }
    }

    bool NeedsQuotes(std::string_view cp437) const {
        for (char special : needsQuotes) {
            if (std::memchr(cp437.data(), special, cp437.size()) != nullptr) return true;
        }
        return false;
    }

    // The field as it goes into a row: as it is, or in quotes with every quote doubled. Worst case 3 bytes
    // per byte and the two quotes.
    char* Field(char* at, std::string_view cp437) const {
        const EncodingTable& table = Utf8Table();
        if (!NeedsQuotes(cp437)) return Encode(at, cp437, table);
        *at++ = '"';
        for (char c : cp437) {
            const Encoded& e = table[static_cast<std::uint8_t>(c)];
            std::memcpy(at, e.bytes.data(), sizeof e.bytes);
            at += e.length;
            if (c == '"') *at++ = '"';
        }
        *at++ = '"';
        return at;
    }

    // A text that is already UTF-8 (a name, a file's path).
    std::string Cell(std::string_view utf8) const {
        if (utf8.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos) {
            return std::string(utf8);
        }
        std::string quoted = "\"";
        for (char c : utf8) {
            quoted += c;
            if (c == '"') quoted += '"';
        }
        return quoted + "\"";
    }
};

// The widest a row can be: every byte of the record 3 bytes of UTF-8 (6 for JSON), quotes, separators.
std::size_t RowRoom(const Place& place, std::size_t fixed, std::size_t perByte) {
    return fixed + perByte * static_cast<std::size_t>(place.file.RecordLength) +
           8 * place.form.Fields.size() + kNumberDigits + kCopySlack + 64;
}

Failure ExportCsv(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    const CsvWriter csv(options.separator);
    const bool withFile = places.size() > 1;
    std::string header = withFile ? "Datei" + std::string(1, options.separator) : "";
    header += "Nr";
    for (const std::string& name : FieldNames(places.front().form)) {
        header += options.separator;
        header += csv.Cell(ToUtf8(name));
    }
    out.Append(header);
    out.Append(kRowEnd);

    std::vector<std::string_view> fields;
    std::string fileCell;
    const Place* cellOf = nullptr;
    AdRun run(places, options.range, out, progress);
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        if (cellOf != &place) {
            fileCell = withFile ? csv.Cell(place.name) + options.separator : "";
            cellOf = &place;
        }
        store::CutRecord(place.form, record, fields);
        char* at = out.Reserve(RowRoom(place, fileCell.size(), 3) + 2 * fields.size());
        std::memcpy(at, fileCell.data(), fileCell.size());
        at = Number(at + fileCell.size(), number);
        for (std::string_view value : fields) {
            *at++ = options.separator;
            at = csv.Field(at, TrimmedEnd(value));
        }
        std::memcpy(at, kRowEnd.data(), kRowEnd.size());
        out.Commit(at + kRowEnd.size());
    });
}

// A UTF-8 text as a JSON string's content: quotes, backslashes and controls escaped, and any byte that is
// not part of valid UTF-8 (a file name can hold anything) as U+FFFD.
std::string JsonText(std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const sys::Utf8Char ch = sys::DecodeUtf8(utf8.substr(pos));
        if (ch.status != sys::Utf8Char::Ok) {
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        if (ch.value == U'"' || ch.value == U'\\') {
            out += '\\';
            out += static_cast<char>(ch.value);
        } else if (ch.value < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[ch.value >> 4];
            out += kHex[ch.value & 15];
        } else {
            out.append(utf8.substr(pos, ch.length));
        }
        pos += ch.length;
    }
    return out;
}

Failure ExportJson(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    // The text between the values: `"Name":"` after the number, `","Name":"` after a field.
    std::vector<std::string> keys;
    for (const std::string& name : FieldNames(places.front().form)) {
        keys.push_back((keys.empty() ? ",\"" : "\",\"") + JsonText(ToUtf8(name)) + "\":\"");
    }
    const bool withFile = places.size() > 1;
    const std::string_view end = keys.empty() ? "}\n" : "\"}\n";
    std::vector<std::string_view> fields;
    std::string start;
    const Place* startOf = nullptr;
    std::size_t keyBytes = 0;
    for (const std::string& key : keys) keyBytes += key.size();
    AdRun run(places, options.range, out, progress);
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        if (startOf != &place) {
            start = withFile ? "{\"Datei\":\"" + JsonText(place.name) + "\",\"Nr\":" : "{\"Nr\":";
            startOf = &place;
        }
        store::CutRecord(place.form, record, fields);
        char* at = out.Reserve(RowRoom(place, start.size() + keyBytes, 6));
        std::memcpy(at, start.data(), start.size());
        at = Number(at + start.size(), number);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::memcpy(at, keys[i].data(), keys[i].size());
            at = Encode(at + keys[i].size(), TrimmedEnd(fields[i]), JsonTable());
        }
        std::memcpy(at, end.data(), end.size());
        out.Commit(at + end.size());
    });
}

Failure ExportText(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    const bool withFile = places.size() > 1;
    std::vector<std::string_view> fields;
    store::FieldValues values;
    bool firstAd = true;
    AdRun run(places, options.range, out, progress);
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        store::CutRecord(place.form, record, fields);
        values.assign(fields.begin(), fields.end());
        std::string text = firstAd ? "" : "\n";
        firstAd = false;
        text += (withFile ? place.name + ", Anzeige " : std::string("Anzeige ")) + std::to_string(number) + "\n";
        for (const std::string& line : print::MailInFormLines(place.form, values)) text += ToUtf8(line) + "\n";
        out.Append(text);
    });
}

}  // namespace

Failure Export(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    if (places.empty()) return {};
    if (std::string differ = SameFields(places); !differ.empty()) return differ;
    for (const Place& place : places) {
        if (Failure outside = CheckRange(place, options.range); outside.failed()) return outside;
    }
    switch (options.format) {
        case Format::Csv:
            if (options.byteOrderMark) out.Append(kByteOrderMark);
            return ExportCsv(places, options, out, progress);
        case Format::Json:
            return ExportJson(places, options, out, progress);
        case Format::Text:
            return ExportText(places, options, out, progress);
    }
    return {};
}

}  // namespace ads
