// The input of the two Ad record targets, the program's side (fuzz_ad_records) and the Ad file tool's
// (fuzz_ad_tool). Both read the same layout, so that what one of them finds seeds the other: a form byte
// (0 mod 4: the shipped form; else a form built from the bytes that follow: per field a label, a mask and
// whether the next field shares its line), the program's choices of ads and keys, the tool's choices of
// export, and then the Ad file: the rest of the bytes, but at most kMostAds records and what a last,
// damaged one of the rest held. More ads reach no code that these do not (the store reads a megabyte at a
// time), while every one costs the check and the export their lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "ads/ads.h"
#include "fuzz_support.h"
#include "store/store.h"

namespace fuzz {

inline constexpr std::size_t kMostAds = 8;

struct AdInput {
    std::string form;                             // the Form template file
    std::uint8_t loadChoice = 0, storeChoice = 0;  // which ads the program loads and stores
    std::string keys;                             // the typist's keys in the print dialog
    ads::ExportOptions options;                   // without its range, which needs the number of ads
    std::uint8_t from = 0, to = 0;                // the range's ends, before they are fitted to the file
    bool placeIsFile = false;                     // the tool is given the Ad file, else its folder
    std::string file;                             // the Ad file
};

namespace detail {

// A byte that may stand in a label or mask: none that ends a line or the file, or makes a marker.
inline char FormByte(char c) {
    return c == '<' || c == '>' || c == '\r' || c == '\n' || c == '\x1a' ? '.' : c;
}

// A form file and the length of its records (the sum of its masks), should the reader take it.
inline std::string BuildForm(ByteReader& in, std::size_t& recordLength) {
    const int fields = 1 + in.Byte() % 8;
    std::string file, line;
    recordLength = 0;
    for (int i = 0; i < fields; ++i) {
        std::string label = in.Text(12), mask = MaskText(in, 76);
        std::transform(label.begin(), label.end(), label.begin(), FormByte);
        std::transform(mask.begin(), mask.end(), mask.begin(), FormByte);
        line += label + "<";
        const std::size_t room = line.size() < 77 ? 77 - line.size() : 0;  // the field inside 78 columns
        mask.resize(std::min(mask.size(), room));
        recordLength += mask.size();
        line += mask + ">";
        if (i + 1 == fields || in.Byte() % 2 == 0 || line.size() > 70) {
            file += line + "\r\n";
            line.clear();
        }
    }
    return file;
}

}  // namespace detail

inline AdInput ReadAdInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in{{data, size}};
    static const std::string shippedForm = ReadFile(SULVARA_SHIPPED_FORM);
    static const std::size_t shippedRecordLength = [] {
        store::FormTemplate form;
        Check(store::ReadFormTemplate(SULVARA_SHIPPED_FORM, form).ok(), "the shipped form loads");
        return static_cast<std::size_t>(form.RecordLength());
    }();
    AdInput input;
    std::size_t recordLength = shippedRecordLength;
    input.form = in.Byte() % 4 == 0 ? shippedForm : detail::BuildForm(in, recordLength);
    input.loadChoice = in.Byte();
    input.storeChoice = in.Byte();
    input.keys = in.Text(6);
    input.options.format = static_cast<ads::Format>(in.Byte() % 3);
    input.options.separator = ",;\t|"[in.Byte() % 4];
    input.options.byteOrderMark = in.Byte() % 2;
    input.from = in.Byte();
    input.to = in.Byte();
    const std::uint8_t last = in.Byte();
    input.options.range.skipBlank = last % 2;
    input.placeIsFile = (last >> 1) % 2;
    const std::size_t rest = size - std::min(size, in.next);
    const std::size_t kept = recordLength == 0 ? rest : std::min(rest, kMostAds * recordLength + rest % recordLength);
    input.file.assign(reinterpret_cast<const char*>(data) + in.next, kept);
    return input;
}

// The form and the Ad file in the scratch directory, under the names the program uses.
inline std::string AdFormPath() { return ScratchDirectory() + "Sulvara.use"; }
inline std::string AdFilePath() { return ScratchDirectory() + "ANZEIGEN.DAT"; }

inline void WriteAdFiles(const AdInput& input) {
    WriteFile(AdFormPath(), input.form);
    WriteFile(AdFilePath(), input.file);
}

}  // namespace fuzz
