// Which ads go out: --skip-blank, --match, --not-in and --unique. Two ads are equal when every column
// holds the same text, its blanks at either end trimmed and its letters in the program's upper case; the
// set of ads seen keeps a 128-bit hash of that text per different ad, so that its memory grows with the
// different ads only (a chance collision, which would leave out an ad, is about 1 in 10^25 for a million).
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ads/ads.h"
#include "ads/internal.h"
#include "sys/sys.h"

namespace ads {
namespace {


// The program's upper case of every byte, as a table for the hot loop.
const std::array<std::uint8_t, 256>& UpperTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int byte = 0; byte < 256; ++byte) t[byte] = store::UpcaseChar(static_cast<std::uint8_t>(byte));
        t[0] = ' ';  // a NUL byte shows as a blank, and is exported as one
        return t;
    }();
    return table;
}

// Eight bytes in the program's upper case: letters a-z at once where the word is plain ASCII without NUL
// bytes (most text), else byte by byte through the table.
std::uint64_t UpperWord(const char* bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const std::uint64_t word = WordAt(bytes);
    const bool hasZero = ((word - kOnes) & ~word & kHigh) != 0;
    if ((word & kHigh) == 0 && !hasZero) {
        // Bytes above 'a' - 1 and below 'z' + 1, each test's carry kept in the byte's top bit.
        const std::uint64_t aboveA = word + (0x80 - 'a') * kOnes;
        const std::uint64_t aboveZ = word + (0x80 - 'z' - 1) * kOnes;
        const std::uint64_t lower = aboveA & ~aboveZ & kHigh;
        return word - (lower >> 2);  // 0x80 >> 2 = 0x20, the distance from a to A
    }
    const std::array<std::uint8_t, 256>& upper = UpperTable();
    std::uint64_t folded = 0;
    for (int i = 0; i < 8; ++i) folded |= std::uint64_t{upper[static_cast<std::uint8_t>(bytes[i])]} << (8 * i);
    return folded;
}

struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend bool operator==(const Key&, const Key&) = default;
};

constexpr std::uint64_t Rotated(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// The final mix of a 64-bit state: every bit of it reaches every bit of the result.
constexpr std::uint64_t Avalanche(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    return x ^ (x >> 33);
}

// A 128-bit hash of a row's texts, folded to upper case, each with its length: two lanes of 64 bits that
// take every word with different multipliers and feed each other.
class Hasher {
public:
    void Add(std::string_view cp437) {
        Mix(cp437.size() + 0x9E3779B97F4A7C15ULL);
        std::size_t at = 0;
        for (; at + 8 <= cp437.size(); at += 8) Mix(UpperWord(cp437.data() + at));
        if (at < cp437.size()) {
            char tail[8] = {};
            std::memcpy(tail, cp437.data() + at, cp437.size() - at);
            Mix(UpperWord(tail) & (~std::uint64_t{0} >> (8 * (8 - (cp437.size() - at)))));
        }
    }
    Key Final() const {
        Key key{Avalanche(a_ ^ Rotated(b_, 17)), Avalanche(b_ + a_)};
        if (key == Key{}) key.low = 1;  // all zero marks an empty slot
        return key;
    }

private:
    void Mix(std::uint64_t word) {
        a_ = Rotated((a_ ^ word) * 0x87C37B91114253D5ULL, 31);
        b_ = Rotated((b_ ^ word) * 0x4CF5AD432745937FULL, 29) + a_;
    }
    std::uint64_t a_ = 0x243F6A8885A308D3ULL;
    std::uint64_t b_ = 0x13198A2E03707344ULL;
};

}  // namespace

// The keys of the ads seen: open addressing, grown to twice its size at three quarters full.
struct Selection::Keys {
    std::vector<Key> slots = std::vector<Key>(1024);
    std::size_t used = 0;

    std::size_t SlotOf(const Key& key) const {
        std::size_t slot = static_cast<std::size_t>(key.low) & (slots.size() - 1);
        while (!(slots[slot] == Key{}) && !(slots[slot] == key)) slot = (slot + 1) & (slots.size() - 1);
        return slot;
    }
    bool Contains(const Key& key) const { return slots[SlotOf(key)] == key; }
    // False when it was there already.
    bool Insert(const Key& key) {
        std::size_t slot = SlotOf(key);
        if (slots[slot] == key) return false;
        if (4 * (used + 1) > 3 * slots.size()) {
            std::vector<Key> old(2 * slots.size());
            old.swap(slots);
            for (const Key& k : old) {
                if (!(k == Key{})) slots[SlotOf(k)] = k;
            }
            slot = SlotOf(key);
        }
        slots[slot] = key;
        ++used;
        return true;
    }
};

namespace {

Key KeyOfTexts(const std::vector<std::string_view>& texts) {
    Hasher hasher;
    for (std::string_view text : texts) hasher.Add(TrimmedBoth(text));
    return hasher.Final();
}

// ---------------------------------------------------------------------------------------------------------
// A previous export read row by row: CSV as this tool writes it (any separator, quotes, a byte order mark)
// or JSON Lines; each row as its cells under their column names.

class ExportReader {
public:
    explicit ExportReader(int fd) : fd_(fd) {}

    // The next byte, or -1 at the end (or on a read failure: error()).
    int Next() {
        if (pos_ == filled_ && !Fill()) return -1;
        return static_cast<std::uint8_t>(buffer_[pos_++]);
    }
    // Whether the bytes ahead are `text` (which is then passed over).
    bool Ahead(std::string_view text) {
        if (filled_ - pos_ < text.size()) {
            buffer_.erase(0, pos_);
            filled_ -= pos_;
            pos_ = 0;
            while (filled_ < text.size() && Fill(true)) {}
        }
        if (filled_ - pos_ < text.size() || std::memcmp(buffer_.data() + pos_, text.data(), text.size()) != 0) return false;
        pos_ += text.size();
        return true;
    }
    // The bytes read and not yet taken (more are read when none are left; empty at the end), and taking
    // `n` of them: for the loops that copy a run of plain bytes at once.
    std::string_view Window() {
        if (pos_ == filled_) Fill();
        return std::string_view(buffer_.data() + pos_, filled_ - pos_);
    }
    void Skip(std::size_t n) { pos_ += n; }
    int error() const { return error_; }

private:
    bool Fill(bool append = false) {
        if (!append) pos_ = filled_ = 0;
        buffer_.resize(filled_ + kPiece);
        const ssize_t got = sys::Uninterrupted([&] { return read(fd_, buffer_.data() + filled_, kPiece); });
        if (got < 0) error_ = errno;
        if (got <= 0) return false;
        filled_ += static_cast<std::size_t>(got);
        return true;
    }
    static constexpr std::size_t kPiece = std::size_t{1} << 16;
    int fd_;
    std::string buffer_;
    std::size_t pos_ = 0;
    std::size_t filled_ = 0;
    int error_ = 0;
};

// One CSV row (RFC 4180, LF or CR LF at its end, `separator` between cells); false at the end of the file.
// `broken` is set for a quote that never closes.
bool ReadCsvRow(ExportReader& in, const std::string& separator, std::vector<std::string>& cells, bool& broken) {
    cells.clear();
    if (in.Window().empty()) return false;
    std::string cell;
    bool quoted = false, wasQuoted = false;
    const std::string specials = std::string("\"\r\n") + separator[0];
    for (;;) {
        // A run of plain bytes at once, up to the next byte that means something.
        const std::string_view window = in.Window();
        if (window.empty()) {
            broken = quoted;
            cells.push_back(std::move(cell));
            return true;
        }
        const std::size_t plain = quoted ? window.find('"') : window.find_first_of(specials);
        if (plain == std::string_view::npos) {
            cell.append(window);
            in.Skip(window.size());
            continue;
        }
        cell.append(window.substr(0, plain));
        in.Skip(plain);
        const int c = in.Next();
        if (quoted) {  // a quote: doubled, or the end of the quotes
            if (in.Ahead("\"")) cell += '"';
            else quoted = false;
            continue;
        }
        if (c == '"' && cell.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
            continue;
        }
        if (c == '\n' || (c == '\r' && in.Ahead("\n"))) {
            cells.push_back(std::move(cell));
            return true;
        }
        if (static_cast<char>(c) == separator[0] && in.Ahead(std::string_view(separator).substr(1))) {
            cells.push_back(std::move(cell));
            cell.clear();
            wasQuoted = false;
            continue;
        }
        cell += static_cast<char>(c);
    }
}

// One line of JSON Lines as this tool writes it: an object of strings and numbers. False when it is not.
bool ParseJsonLine(std::string_view line, std::vector<std::pair<std::string, std::string>>& members) {
    members.clear();
    std::size_t at = 0;
    const auto space = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    };
    const auto hex4 = [&](char32_t& value) {
        if (at + 4 > line.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = line[at++];
            const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return true;
    };
    const auto text = [&](std::string& out) {
        if (at >= line.size() || line[at] != '"') return false;
        for (++at; at < line.size() && line[at] != '"';) {
            const char c = line[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= line.size()) return false;
            const char e = line[at++];
            char32_t value = 0;
            if (e == 'u') {
                if (!hex4(value)) return false;
                if (value >= 0xD800 && value <= 0xDBFF) {  // a surrogate pair
                    char32_t low = 0;
                    if (line.substr(at, 2) != "\\u") return false;
                    at += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
                }
                sys::AppendUtf8(out, value);
                continue;
            }
            const std::string_view escapes = "\"\"\\\\//b\bf\fn\nr\rt\t";
            std::size_t found = std::string_view::npos;
            for (std::size_t i = 0; i < escapes.size(); i += 2) {
                if (escapes[i] == e) found = i;
            }
            if (found == std::string_view::npos) return false;
            out += escapes[found + 1];
        }
        return at++ < line.size();
    };
    space();
    if (at >= line.size() || line[at++] != '{') return false;
    space();
    if (at < line.size() && line[at] == '}') return ++at, space(), at == line.size();
    for (;;) {
        std::pair<std::string, std::string> member;
        space();
        if (!text(member.first)) return false;
        space();
        if (at >= line.size() || line[at++] != ':') return false;
        space();
        if (at < line.size() && line[at] == '"') {
            if (!text(member.second)) return false;
        } else {
            while (at < line.size() && ((line[at] >= '0' && line[at] <= '9') || line[at] == '-')) member.second += line[at++];
            if (member.second.empty()) return false;
        }
        members.push_back(std::move(member));
        space();
        if (at < line.size() && line[at] == ',') {
            ++at;
            continue;
        }
        if (at >= line.size() || line[at++] != '}') return false;
        space();
        return at == line.size();
    }
}

bool IsKeyOfTheTool(std::string_view name) { return name == "Datei" || name == "Nr"; }

}  // namespace

Selection::Selection(const Table& table, const Range& range)
    : table_(table), range_(range), filters_(range.skipBlank || !range.matches.empty() || range.unique || !range.notIn.empty()) {}

Selection::~Selection() = default;

Failure Selection::Prepare() {
    for (const std::string& match : range_.matches) {
        const std::size_t equals = match.find('=');
        if (equals == std::string::npos) {
            return "--match braucht NAME=MUSTER, etwa 'Rubrik=BIETE*', nicht " + Quoted(match);
        }
        const std::string name = match.substr(0, equals), pattern = match.substr(equals + 1);
        const int column = table_.ColumnNamed(name);
        if (column < 0) {
            std::string names;
            for (const std::string& known : table_.Names()) names += (names.empty() ? "" : ", ") + ToUtf8(known);
            return "--match: ein Feld " + Quoted(name) + " hat kein Formular; die Felder hei\xC3\x9F" "en " + names;
        }
        const std::string cp437 = sys::Utf8ToCp437(pattern);
        if (cp437.size() != CharactersOf(pattern)) {
            return "--match " + Quoted(match) + ": das Muster hat ein Zeichen, das es in der Codepage 437 nicht gibt "
                   "und das so in keiner Anzeige steht";
        }
        patterns_.push_back({column, Folded(cp437)});
    }
    if (range_.unique) seen_ = std::make_unique<Keys>();
    if (!range_.notIn.empty()) {
        before_ = std::make_unique<Keys>();
        for (const std::string& path : range_.notIn) {
            if (Failure failure = ReadPreviousExport(path); failure.failed()) return failure;
        }
    }
    return {};
}

Failure Selection::ReadPreviousExport(const std::string& path) {
    const int fd = sys::Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return "--not-in " + path + ": l\xC3\xA4sst sich nicht lesen: " + ToUtf8(sys::SystemErrorText(errno));
    ExportReader in(fd);
    const std::string where = "--not-in " + path + ": ";
    const auto add = [&](const std::vector<int>& columns, const std::vector<std::string>& values) {
        cells_.assign(table_.Names().size(), std::string());
        for (std::size_t i = 0; i < values.size() && i < columns.size(); ++i) {
            if (columns[i] < 0) continue;
            std::string cp437 = sys::Utf8ToCp437(values[i]);
            if (cp437.size() != CharactersOf(values[i])) return;  // a character no ad can hold: equal to none
            cells_[static_cast<std::size_t>(columns[i])] = std::move(cp437);
        }
        std::vector<std::string_view> texts(cells_.begin(), cells_.end());
        before_->Insert(KeyOfTexts(texts));
    };
    const auto unknown = [&](const std::string& name) -> Failure {
        return where + "die Spalte " + Quoted(name) + " hat kein Formular der Orte" +
               (name == "Text" ? " (mit --join exportiert? Dann hier dasselbe --join)" : "");
    };
    Failure failure;
    (void)in.Ahead("\xEF\xBB\xBF");
    std::vector<std::string> cells;
    std::vector<int> columns;
    if (in.Ahead("{")) {
        // JSON Lines: each line an object; its keys are the columns.
        std::string line = "{";
        std::vector<std::pair<std::string, std::string>> members;
        std::vector<std::string> values;
        std::int64_t number = 1;
        for (bool more = true; more && !failure.failed();) {
            const std::string_view window = in.Window();
            const std::size_t end = window.find('\n');
            line.append(window.substr(0, end));
            in.Skip(end == std::string_view::npos ? window.size() : end + 1);
            if (end == std::string_view::npos && !window.empty()) continue;
            more = end != std::string_view::npos;
            if (line.find_first_not_of(" \t\r") != std::string::npos) {
                if (!ParseJsonLine(line, members)) {
                    failure = where + "Zeile " + std::to_string(number) + " ist kein JSON-Objekt, wie sulvara-ads es schreibt";
                    break;
                }
                columns.clear();
                values.clear();
                for (const auto& [name, value] : members) {
                    const int column = IsKeyOfTheTool(name) ? -1 : table_.ColumnNamed(name);
                    if (column < 0 && !IsKeyOfTheTool(name)) {
                        failure = unknown(name);
                        break;
                    }
                    columns.push_back(column);
                    values.push_back(value);
                }
                if (!failure.failed()) add(columns, values);
            }
            line.clear();
            ++number;
        }
    } else {
        // CSV: the header says the separator (what follows "Datei" or "Nr") and the columns.
        bool broken = false;
        std::string separator = ",";
        std::string first;
        const bool quoted = in.Ahead("\"");
        for (const char* name : {"Datei", "Nr"}) {
            if (in.Ahead(name)) first = name;
            if (!first.empty()) break;
        }
        if (first.empty() || (quoted && !in.Ahead("\""))) {
            close(fd);
            return where + "keine CSV und kein JSON von sulvara-ads (die erste Spalte hei\xC3\x9Ft weder \xE2\x80\x9E" "Datei\xE2\x80\x9C "
                           "noch \xE2\x80\x9ENr\xE2\x80\x9C)";
        }
        // The separator: the one character after the first name, unless the row ends there.
        if (!in.Ahead("\r\n") && !in.Ahead("\n")) {
            const int lead = in.Next();
            separator.assign(1, static_cast<char>(lead));
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            for (std::size_t i = 1; i < length; ++i) separator += static_cast<char>(in.Next());
            if (!ReadCsvRow(in, separator, cells, broken)) cells.clear();
        } else {
            cells.clear();
        }
        cells.insert(cells.begin(), first);
        for (const std::string& name : cells) {
            const int column = IsKeyOfTheTool(name) ? -1 : table_.ColumnNamed(name);
            if (column < 0 && !IsKeyOfTheTool(name)) {
                close(fd);
                return unknown(name);
            }
            columns.push_back(column);
        }
        for (std::int64_t row = 2; ReadCsvRow(in, separator, cells, broken); ++row) {
            if (broken) {
                failure = where + "Zeile " + std::to_string(row) + ": ein Feld in Anf\xC3\xBChrungszeichen endet nicht";
                break;
            }
            if (cells.size() > columns.size()) {
                failure = where + "Zeile " + std::to_string(row) + " hat " + std::to_string(cells.size()) +
                          " Spalten, die Kopfzeile " + std::to_string(columns.size());
                break;
            }
            add(columns, cells);
        }
    }
    if (!failure.failed() && in.error() != 0) {
        failure = where + "l\xC3\xA4sst sich nicht lesen: " + ToUtf8(sys::SystemErrorText(in.error()));
    }
    close(fd);
    return failure;
}

bool Selection::Takes(std::size_t place, std::string_view record, const std::vector<std::string_view>& fields) {
    if (range_.skipBlank && IsBlankRecord(record)) return false;
    const std::vector<Table::Source>& sources = table_.SourcesOf(place);
    for (const Pattern& pattern : patterns_) {
        const std::string_view text = TrimmedBoth(Table::Text(sources[static_cast<std::size_t>(pattern.column)], fields, scratch_));
        folded_.assign(text);
        const std::array<std::uint8_t, 256>& upper = UpperTable();
        for (char& c : folded_) c = static_cast<char>(upper[static_cast<std::uint8_t>(c)]);
        if (fnmatch(pattern.folded.c_str(), folded_.c_str(), 0) != 0) return false;
    }
    if (!seen_ && !before_) return true;
    Hasher hasher;
    for (const Table::Source& source : sources) hasher.Add(TrimmedBoth(Table::Text(source, fields, scratch_)));
    const Key key = hasher.Final();
    if (before_ && before_->Contains(key)) return false;
    return !seen_ || seen_->Insert(key);
}

}  // namespace ads
