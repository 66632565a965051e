// Fuzz target for Ad records against a form: any bytes as the Ad file, read with a form built from the
// fuzzer's bytes (or the shipped one). Each ad is loaded, drawn, stored back, printed to a file printer;
// the ad tool checks and exports the file. Whatever the records hold (control bytes, bytes no mask takes, a
// damaged last record), every ad loads as its record or as blanks, storing a loaded ad back changes no
// byte of another, the printout is the mail-in form, the check finds exactly the fields the editor could
// not have stored, and the exports are valid CSV and JSON Lines with every field's text.
//
// Layout: a form byte (0 mod 4: the shipped form; else a form built from the bytes that follow: per field
// a label, a mask and whether the next field shares its line), the choices of ads, keys and export, and
// then the Ad file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ads/ads.h"
#include "edit/edit.h"
#include "fuzz_support.h"
#include "print/print.h"
#include "store/store.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

constexpr int kTop = 3, kLeft = 1;
constexpr ui::Attr kText = ui::ColourAttr(ui::colour::LightGreen, ui::colour::Blue);
constexpr ui::Attr kField = ui::ColourAttr(ui::colour::White, ui::colour::Blue);

// ---------------------------------------------------------------------------------------------------------
// The form

// A byte that may stand in a label or mask: none that ends a line or the file, or makes a marker.
char FormByte(char c) {
    return c == '<' || c == '>' || c == '\r' || c == '\n' || c == '\x1a' ? '.' : c;
}

std::string BuildForm(fuzz::ByteReader& in) {
    const int fields = 1 + in.Byte() % 8;
    std::string file, line;
    for (int i = 0; i < fields; ++i) {
        std::string label = in.Text(12), mask = fuzz::MaskText(in, 76);
        std::transform(label.begin(), label.end(), label.begin(), FormByte);
        std::transform(mask.begin(), mask.end(), mask.begin(), FormByte);
        line += label + "<";
        const std::size_t room = line.size() < 77 ? 77 - line.size() : 0;  // the field inside 78 columns
        line += mask.substr(0, room) + ">";
        if (i + 1 == fields || in.Byte() % 2 == 0 || line.size() > 70) {
            file += line + "\r\n";
            line.clear();
        }
    }
    return file;
}

// ---------------------------------------------------------------------------------------------------------
// Loading, drawing and storing back

void CheckLoadedAd(const store::FormTemplate& form, const std::string& file, std::int32_t n,
                   const store::FieldValues& values) {
    const std::size_t length = static_cast<std::size_t>(form.RecordLength());
    const bool complete = n >= 1 && static_cast<std::size_t>(n) * length <= file.size();
    const std::string record = complete ? file.substr((n - 1) * length, length) : std::string(length, ' ');
    std::vector<std::string_view> fields;
    store::CutRecord(form, record, fields);
    fuzz::Check(values.size() == fields.size(), "one value per field");
    for (std::size_t i = 0; i < fields.size(); ++i)
        fuzz::Check(values[i] == fields[i], "an ad loads as its record, or blank without a complete one");
}

void DrawAd(const store::FormTemplate& form, store::AdFile& adFile, const std::string& file, std::int32_t n,
            store::FieldValues& values) {
    fuzz::PaintBackground();
    edit::DrawAdForm(form, adFile, values, kTop, kLeft, kText, kField, n);
    CheckLoadedAd(form, file, n, values);
    const fuzz::Screen after = fuzz::TakeScreen();
    fuzz::Check(fuzz::SameOutside(fuzz::Background(), after, kTop, kLeft, store::kFormAreaLines, store::kFormAreaColumns),
                "an ad is drawn inside the form area");
    for (int f = 0; f < form.FieldCount(); ++f) {
        const int row = kTop + form.Fields[f].Row - 1, col = kLeft + form.Fields[f].Column - 1;
        for (std::size_t p = 0; p < values[f].size(); ++p) {
            const ui::Cell cell = after[fuzz::CellIndex(row, col + static_cast<int>(p))];
            fuzz::Check(cell == ui::Cell{static_cast<std::uint8_t>(values[f][p]), kField},
                        "every byte of a value is drawn as its glyph in the field colour");
        }
    }
}

// Stores the loaded ad n back: a complete record keeps every byte of the file; any other ad becomes a whole
// record at its place, and no byte in front of it changes.
void StoreBack(const store::FormTemplate& form, store::AdFile& adFile, const std::string& path, std::int32_t n,
               const store::FieldValues& values) {
    const std::string before = fuzz::ReadFile(path);
    const store::StoreResult result = store::StoreAd(adFile, form, n, values);
    fuzz::Check(result.ok(), "a scratch Ad file takes a record");
    const std::string after = fuzz::ReadFile(path);
    const std::size_t length = static_cast<std::size_t>(form.RecordLength());
    const std::size_t offset = static_cast<std::size_t>(n - 1) * length;
    if (offset + length <= before.size()) {
        fuzz::Check(after == before, "storing a loaded ad back changes nothing");
        return;
    }
    std::string record;
    for (const std::string& value : values) record += value;
    fuzz::Check(after.size() == offset + length, "an appended ad ends the file");
    fuzz::Check(after.compare(offset, length, record) == 0, "the record is the ad's values");
    const std::size_t kept = std::min(offset, before.size());
    fuzz::Check(after.compare(0, kept, before, 0, kept) == 0, "nothing in front of the record changes");
}

// ---------------------------------------------------------------------------------------------------------
// Printing

std::string WithoutLineEnds(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
    return text;
}

// Prints with the typist's keys into a scratch file: when anything was printed, it is the mail-in form,
// line by line with CR LF, save for the printer's own line ends after 80 characters.
void Print(const store::FormTemplate& form, const store::FieldValues& values, const store::AdFile& adFile,
           std::span<const std::uint8_t> keys) {
    const std::string printout = fuzz::ScratchDirectory() + "printout.prn";
    std::filesystem::remove(printout);
    setenv("SULVARA_LPT1", printout.c_str(), 1);
    fuzz::PaintBackground();
    fuzz::Typist::Current().Start(keys, 3);
    const store::FieldValues copy = values;
    print::PrintAd(form, values, store::IdentityOf(adFile));
    fuzz::Check(values == copy && fuzz::SameScreen(fuzz::TakeScreen(), fuzz::Background()) && ui::WindowCount() == 0,
                "printing changes neither the ad nor the screen");
    if (!std::filesystem::exists(printout)) return;
    std::string expected;
    for (const std::string& line : print::MailInFormLines(form, values)) expected += line + "\r\n";
    fuzz::Check(WithoutLineEnds(fuzz::ReadFile(printout)) == WithoutLineEnds(expected), "the printout is the mail-in form");
}

// ---------------------------------------------------------------------------------------------------------
// The ad tool

std::string Trimmed(std::string_view value) {
    return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

bool ValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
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

// The check reports exactly the fields that have findings, and the end of a file that is no whole number of
// records.
void CheckCheck(ads::Place& place, const std::string& file) {
    ads::Output out(-1);
    const ads::CheckResult result = ads::Check(std::span(&place, 1), out);
    const std::string_view text = out.Text();
    fuzz::Check(!result.failure.failed() && ValidUtf8(text), "the check runs and writes UTF-8");
    const std::string prefix = place.name + ":";
    // Where each finding is ("ad:field:", or "ad:" for the end of the file): short enough to need no
    // allocation, and sorted for the comparison.
    std::vector<std::string> reported;
    std::int64_t lines = 0;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string_view::npos; at = end + 1, ++lines) {
        const std::string_view line = text.substr(at, end - at);
        fuzz::Check(line.starts_with(prefix), "every finding names the file");
        const std::string_view where = line.substr(prefix.size());
        reported.emplace_back(where.substr(0, where.find(' ')));
    }
    std::sort(reported.begin(), reported.end());
    reported.erase(std::unique(reported.begin(), reported.end()), reported.end());
    fuzz::Check(lines == result.findings, "one line per finding");
    std::vector<std::string> expected;
    std::vector<std::string_view> fields;
    std::string blank;
    for (const Ad& ad : AdsOf(place, file, {}, blank)) {
        store::CutRecord(place.form, ad.record, fields);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!ads::FieldFindings(place.form.Fields[i].Mask, fields[i]).empty())
                expected.push_back(std::to_string(ad.number) + ":" + std::to_string(i + 1) + ":");
        }
    }
    const std::size_t length = static_cast<std::size_t>(place.form.RecordLength());
    if (file.size() % length != 0) expected.push_back(std::to_string(file.size() / length + 1) + ":");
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
    fuzz::ByteReader in{{data, size}};
    const std::string dir = fuzz::ScratchDirectory();
    const std::string formPath = dir + "Sulvara.use", adPath = dir + "ANZEIGEN.DAT";
    static const std::string shippedForm = fuzz::ReadFile(SULVARA_SHIPPED_FORM);
    const std::string formFile = in.Byte() % 4 == 0 ? shippedForm : BuildForm(in);
    const std::uint8_t loadChoice = in.Byte(), storeChoice = in.Byte();
    const std::string keys = in.Text(6);
    ads::ExportOptions options;
    options.format = static_cast<ads::Format>(in.Byte() % 3);
    options.separator = ",;\t|"[in.Byte() % 4];
    options.byteOrderMark = in.Byte() % 2;
    const std::uint8_t from = in.Byte(), to = in.Byte();
    options.range.skipBlank = in.Byte() % 2;
    const std::string file(reinterpret_cast<const char*>(data) + in.next, size - std::min(size, in.next));
    fuzz::WriteFile(formPath, formFile);
    fuzz::WriteFile(adPath, file);

    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    if (!store::LoadFormTemplate(formPath, adPath, form, adFile, values).ok()) return 0;
    ui::InitHeadless();
    ui::SetIdleHook(fuzz::Typist::OnIdle);

    std::int32_t count = 0;
    fuzz::Check(!store::ReadAdCount(adFile, count).failed(), "the Ad file is counted");
    // Loaded and drawn: the first ad, the last, the one after it, and any other of them.
    for (const std::int32_t n : {1, count, count + 1, static_cast<std::int32_t>(loadChoice % (count + 3))})
        DrawAd(form, adFile, file, n, values);
    // Stored back as the program does it: at an ad from 1 to one past the last.
    const std::int32_t storeAt = 1 + storeChoice % (count + 1);
    fuzz::Check(!store::ReadAd(adFile, form, storeAt, values).failed(), "the ad is loaded");
    Print(form, values, adFile, {reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size()});
    StoreBack(form, adFile, adPath, storeAt, values);
    store::CloseAdFile(adFile);

    // The ad tool on the file as it is now.
    const std::string stored = fuzz::ReadFile(adPath);
    ads::Place place;
    fuzz::Check(!ads::OpenPlace(dir, "", place).failed(), "the tool opens the Ad file with its form");
    options.range.from = from % (place.count + 2);
    options.range.to = to % (place.count + 2);
    CheckCheck(place, stored);
    CheckExport(place, stored, options);
    ads::ClosePlace(place);
    return 0;
}
