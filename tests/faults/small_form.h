// The small form of the fault and crash tests, and ads for it that differ from each other in every
// version.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "store/internal.h"
#include "store/store.h"
#include "test_files.h"

namespace smallform {

constexpr int kRecordLength = 24;  // masks of widths 10, 4 and 10
inline const std::string kForm = "Rubrik: <LLLLLLLLLL> <####>\r\n<xxxxxxxxxx>\r\n";

// Record n of generation g: every ad and every version of it differs from every other.
inline std::string Record(int n, int g = 0) {
    std::string tag = std::to_string(n) + "/" + std::to_string(g);
    return (tag + std::string(10, '.')).substr(0, 10) + (std::to_string(g) + "    ").substr(0, 4) +
           (std::string(10, '-') + tag).substr(tag.size(), 10);
}

inline store::FieldValues Values(const std::string& record) {
    return {record.substr(0, 10), record.substr(10, 4), record.substr(14)};
}

inline std::string Ads(int count) {
    std::string file;
    for (int n = 1; n <= count; ++n) file += Record(n);
    return file;
}

// The journal entry that F10 writes for ad n of `record` (its length the record length) over `file`, which
// was `oldLength` bytes long then; the bytes it overwrites are taken from `file`.
inline std::string EntryOver(std::int32_t n, std::int64_t oldLength, const std::string& file, const std::string& record,
                             std::uint32_t layout) {
    const auto length = static_cast<std::int64_t>(record.size());
    const std::int64_t offset = (n - std::int64_t{1}) * length;
    const std::string old = oldLength > offset ? file.substr(static_cast<std::size_t>(offset),
                                                             static_cast<std::size_t>(std::min(oldLength - offset, length)))
                                               : "";
    return store::detail::EncodeEntry({n, oldLength, layout, old, record});
}

// The layout checksum of the form in the Form template file `path`.
inline std::uint32_t LayoutOf(const std::string& path) {
    store::FormTemplate form;
    EXPECT_TRUE(store::ReadFormTemplate(path, form).ok()) << path;
    return store::detail::LayoutChecksum(form);
}

// The small form's entry for ad n over `file`, as F10 writes it.
inline std::string Entry(std::int32_t n, const std::string& file, const std::string& record) {
    static const std::uint32_t layout = [] {
        testfiles::TempDir dir("sulvara-form");
        testfiles::WriteBytes(dir / "Sulvara.use", kForm);
        return LayoutOf(dir / "Sulvara.use");
    }();
    return EntryOver(n, static_cast<std::int64_t>(file.size()), file, record, layout);
}

// The Ad file in `dir` as the next start and end leave it, a start without faults (it settles a journal).
inline std::string NextStart(const testfiles::TempDir& dir) {
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    EXPECT_TRUE(store::LoadFormTemplate(dir / "Sulvara.use", dir / "anzeigen.dat", form, adFile, values).ok());
    store::CloseAdFile(adFile);
    return testfiles::ReadBytes(dir / "ANZEIGEN.DAT");
}

}  // namespace smallform
