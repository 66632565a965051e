// The small form of the fault and crash tests, and ads for it that differ from each other in every
// version.
#pragma once

#include <gtest/gtest.h>

#include <string>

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
