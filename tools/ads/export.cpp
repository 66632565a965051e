// Export: every ad (or a range) as CSV, JSON Lines or the printed mail-in form's text. The hot loops work
// on the records where the reader holds them and write straight into the output's buffer, a table
// lookup per byte.
#include <algorithm>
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
    std::string separator;  // one character, UTF-8
    bool quoteAll;
    // The CP437 bytes whose UTF-8 makes a field need quotes: those that become the separator, the quote,
    // CR or LF (after the table, no more than the separator and the quote).
    std::vector<char> needsQuotes;

    CsvWriter(std::string sep, bool all) : separator(std::move(sep)), quoteAll(all) {
        for (int byte = 0; byte < 256; ++byte) {
            const Encoded& e = Utf8Table()[static_cast<std::size_t>(byte)];
            const std::string_view utf8(e.bytes.data(), e.length);
            if (utf8 == separator || utf8.find_first_of("\"\r\n") != std::string_view::npos) {
                needsQuotes.push_back(static_cast<char>(byte));
            }
        }
    }

    bool NeedsQuotes(std::string_view cp437) const {
        if (quoteAll) return true;
        for (char special : needsQuotes) {
            if (std::memchr(cp437.data(), special, cp437.size()) != nullptr) return true;
        }
        return false;
    }

    char* Separator(char* at) const {
        std::memcpy(at, separator.data(), separator.size());
        return at + separator.size();
    }

    // The field as it goes into a row: as it is, or in quotes with every quote doubled. Worst case 3 bytes
    // per byte and the two quotes. A LF is a line break of a joined column (the ads' own bytes 0x0A are
    // glyphs, as everywhere), and puts the cell in quotes.
    char* Field(char* at, std::string_view cp437, bool lineBreaks = false) const {
        const EncodingTable& table = Utf8Table();
        if (!NeedsQuotes(cp437) && !(lineBreaks && cp437.find('\n') != std::string_view::npos)) {
            return Encode(at, cp437, table);
        }
        *at++ = '"';
        for (char c : cp437) {
            if (lineBreaks && c == '\n') {
                *at++ = '\n';
                continue;
            }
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
        if (!quoteAll && utf8.find(separator) == std::string_view::npos && utf8.find_first_of("\"\r\n") == std::string_view::npos) {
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
std::size_t RowRoom(const Place& place, std::size_t fixed, std::size_t perByte, std::size_t columns, std::size_t separator) {
    return fixed + perByte * static_cast<std::size_t>(place.file.RecordLength) + (8 + separator) * columns +
           kNumberDigits + kCopySlack + 64;
}

Failure ExportCsv(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    const CsvWriter csv(options.separator, options.quoteAll);
    const Table table(places, options.joinFrom, options.joinTo);
    Selection selection(table, options.range);
    if (Failure failure = selection.Prepare(); failure.failed()) return failure;
    const bool withFile = places.size() > 1;
    std::string header = withFile ? csv.Cell("Datei") + options.separator : "";
    header += csv.Cell("Nr");
    for (const std::string& name : table.Names()) {
        header += options.separator;
        header += csv.Cell(ToUtf8(name));
    }
    if (options.byteOrderMark) out.Append(kByteOrderMark);
    out.Append(header);
    out.Append(kRowEnd);

    const std::size_t columns = table.Names().size();
    std::vector<std::string_view> fields;
    std::string fileCell, scratch;
    const Place* cellOf = nullptr;
    const std::vector<Table::Source>* sources = nullptr;
    AdRun run(places, options.range, out, progress, &selection);
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        if (cellOf != &place) {
            fileCell = withFile ? csv.Cell(place.name) + options.separator : "";
            cellOf = &place;
            sources = &table.SourcesOf(static_cast<std::size_t>(&place - places.data()));
        }
        store::CutRecord(place.form, record, fields);
        char* at = out.Reserve(RowRoom(place, fileCell.size(), 3, columns, options.separator.size()) + 2 * columns);
        std::memcpy(at, fileCell.data(), fileCell.size());
        at += fileCell.size();
        if (options.quoteAll) *at++ = '"';
        at = Number(at, number);
        if (options.quoteAll) *at++ = '"';
        for (const Table::Source& source : *sources) {
            at = csv.Separator(at);
            if (source.joined) {
                at = csv.Field(at, Table::Text(source, fields, scratch), true);
            } else if (!source.empty()) {
                at = csv.Field(at, TrimmedEnd(fields[source.from]));
            } else if (options.quoteAll) {
                *at++ = '"';
                *at++ = '"';
            }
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

// A joined column's lines as JSON: each line through the table, "\n" between them.
char* JsonLines(char* at, std::string_view cp437) {
    for (std::size_t start = 0;;) {
        const std::size_t end = cp437.find('\n', start);
        at = Encode(at, cp437.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), JsonTable());
        if (end == std::string_view::npos) return at;
        *at++ = '\\';
        *at++ = 'n';
        start = end + 1;
    }
}

Failure ExportJson(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    const Table table(places, options.joinFrom, options.joinTo);
    Selection selection(table, options.range);
    if (Failure failure = selection.Prepare(); failure.failed()) return failure;
    // Each place's own columns; the text between the values: `,"Name":"` after the number, `","Name":"`
    // after a field.
    struct Layout {
        std::vector<std::string> keys;
        std::vector<Table::Source> sources;
        std::size_t keyBytes = 0;
        std::string start;
    };
    std::vector<Layout> layouts(places.size());
    const bool withFile = places.size() > 1;
    for (std::size_t p = 0; p < places.size(); ++p) {
        Layout& layout = layouts[p];
        for (std::size_t column : table.OwnColumns(p)) {
            layout.keys.push_back((layout.keys.empty() ? ",\"" : "\",\"") + JsonText(ToUtf8(table.Names()[column])) + "\":\"");
            layout.sources.push_back(table.SourcesOf(p)[column]);
            layout.keyBytes += layout.keys.back().size();
        }
        layout.start = withFile ? "{\"Datei\":\"" + JsonText(places[p].name) + "\",\"Nr\":" : "{\"Nr\":";
    }
    std::vector<std::string_view> fields;
    std::string scratch;
    AdRun run(places, options.range, out, progress, &selection);
    return run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        const Layout& layout = layouts[static_cast<std::size_t>(&place - places.data())];
        const std::string_view end = layout.keys.empty() ? "}\n" : "\"}\n";
        store::CutRecord(place.form, record, fields);
        char* at = out.Reserve(RowRoom(place, layout.start.size() + layout.keyBytes, 6, layout.keys.size(), 2));
        std::memcpy(at, layout.start.data(), layout.start.size());
        at = Number(at + layout.start.size(), number);
        for (std::size_t i = 0; i < layout.keys.size(); ++i) {
            std::memcpy(at, layout.keys[i].data(), layout.keys[i].size());
            at += layout.keys[i].size();
            const Table::Source& source = layout.sources[i];
            at = source.joined ? JsonLines(at, Table::Text(source, fields, scratch))
                               : Encode(at, TrimmedEnd(fields[source.from]), JsonTable());
        }
        std::memcpy(at, end.data(), end.size());
        out.Commit(at + end.size());
    });
}

Failure ExportText(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    const Table table(places);
    Selection selection(table, options.range);
    if (Failure failure = selection.Prepare(); failure.failed()) return failure;
    const bool withFile = places.size() > 1;
    std::vector<std::string_view> fields;
    store::FieldValues values;
    bool firstAd = true;
    AdRun run(places, options.range, out, progress, &selection);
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

// A UTF-8 text with every byte that is not part of valid UTF-8, and every control character but LF, as
// U+FFFD: what a sheet's cell may hold.
std::string SheetText(std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const sys::Utf8Char ch = sys::DecodeUtf8(utf8.substr(pos));
        if (ch.status != sys::Utf8Char::Ok || (ch.value < 0x20 && ch.value != U'\n')) {
            out += "\xEF\xBF\xBD";
            pos += ch.status == sys::Utf8Char::Ok ? ch.length : 1;
            continue;
        }
        out.append(utf8.substr(pos, ch.length));
        pos += ch.length;
    }
    return out;
}

// A column's text as UTF-8 for a sheet: through the table, a joined column's line breaks kept.
void SheetCell(std::string_view cp437, bool lineBreaks, std::string& cell) {
    cell.resize(3 * cp437.size() + kCopySlack);
    char* at = cell.data();
    for (char c : cp437) {
        if (lineBreaks && c == '\n') {
            *at++ = '\n';
            continue;
        }
        const Encoded& e = Utf8Table()[static_cast<std::uint8_t>(c)];
        std::memcpy(at, e.bytes.data(), sizeof e.bytes);
        at += e.length;
    }
    cell.resize(static_cast<std::size_t>(at - cell.data()));
}

}  // namespace

Failure Export(std::span<Place> places, const ExportOptions& options, Output& out, const Progress& progress) {
    if (places.empty()) return {};
    for (const Place& place : places) {
        if (Failure outside = CheckRange(place, options.range); outside.failed()) return outside;
    }
    switch (options.format) {
        case Format::Csv:
            return ExportCsv(places, options, out, progress);
        case Format::Json:
            return ExportJson(places, options, out, progress);
        case Format::Text:
            return ExportText(places, options, out, progress);
        case Format::Xlsx:
            return "xlsx braucht eine Datei (-o DATEI)";
    }
    return {};
}

Failure ExportSheet(std::span<Place> places, const ExportOptions& options, Sheet& sheet, const Progress& progress) {
    if (places.empty()) return {};
    for (const Place& place : places) {
        if (Failure outside = CheckRange(place, options.range); outside.failed()) return outside;
    }
    const Table table(places, options.joinFrom, options.joinTo);
    // The rows a sheet can take, checked before anything is written: the ads of the range, or, when a
    // filter leaves some out and the range alone is too many, the ads it takes, counted first.
    std::int64_t rows = 0;
    for (const Place& place : places) rows += std::max(0, LastOf(options.range, place) - FirstOf(options.range) + 1);
    if (rows + 1 > sheet.MaxRows()) {
        Selection counting(table, options.range);
        if (Failure failure = counting.Prepare(); failure.failed()) return failure;
        if (counting.Filters()) {
            Output none(-1);
            rows = 0;
            AdRun run(places, options.range, none, Progress{}, &counting);
            if (Failure failure = run.ForEachAd([&](const Place&, std::int32_t, std::string_view) { ++rows; }); failure.failed()) {
                return failure;
            }
        }
        if (rows + 1 > sheet.MaxRows()) {
            return std::to_string(rows) + " Anzeigen sind zu viele f\xC3\xBCr ein Tabellenblatt (h\xC3\xB6" "chstens " +
                   std::to_string(sheet.MaxRows() - 1) + " unter der Kopfzeile); mit --from/--to, --match oder "
                   "--skip-blank weniger w\xC3\xA4hlen oder in Teilen exportieren";
        }
    }
    Selection selection(table, options.range);
    if (Failure failure = selection.Prepare(); failure.failed()) return failure;
    const bool withFile = places.size() > 1;
    std::vector<std::string> header;
    if (withFile) header.emplace_back("Datei");
    header.emplace_back("Nr");
    for (const std::string& name : table.Names()) header.push_back(ToUtf8(name));
    if (Failure failure = sheet.Header(header); failure.failed()) return failure;

    std::vector<std::string> cells(table.Names().size());
    std::vector<std::string_view> fields;
    std::string fileName, scratch;
    const Place* nameOf = nullptr;
    const std::vector<Table::Source>* sources = nullptr;
    Failure rowFailure;
    Output none(-1);
    AdRun run(places, options.range, none, progress, &selection);
    const Failure failure = run.ForEachAd([&](const Place& place, std::int32_t number, std::string_view record) {
        if (rowFailure.failed()) return;
        if (nameOf != &place) {
            fileName = withFile ? SheetText(place.name) : "";
            nameOf = &place;
            sources = &table.SourcesOf(static_cast<std::size_t>(&place - places.data()));
        }
        store::CutRecord(place.form, record, fields);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const Table::Source& source = (*sources)[c];
            SheetCell(source.joined ? Table::Text(source, fields, scratch) : source.empty() ? std::string_view()
                                                                                           : TrimmedEnd(fields[source.from]),
                      source.joined, cells[c]);
        }
        rowFailure = sheet.Row(fileName, number, cells);
    });
    return rowFailure.failed() ? rowFailure : failure;
}

}  // namespace ads
