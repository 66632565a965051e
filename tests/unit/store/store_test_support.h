// Shared pieces of the ad store tests: a temporary program directory and a child process runner.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "store/store.h"
#include "test_files.h"

namespace store_test {

using testfiles::ReadBytes;
using testfiles::WriteBytes;

// A fresh directory under /tmp that stands for the program directory; removed with everything in it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override { store::CloseAdFile(adFile); }

    std::string WriteTemplate(const std::string& bytes, const std::string& name = "Sulvara.use") {
        WriteBytes(dir + name, bytes);
        return dir + name;
    }

    // Loads a template from `bytes`; the Ad file is dir/anzeigen.dat as the program names it.
    store::Outcome Load(const std::string& bytes) {
        WriteTemplate(bytes);
        return store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat", form, adFile, values);
    }

    testfiles::TempDir temp{"sulvara-store"};
    std::string dir = temp.path;  // the program directory, ending with '/'
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
};

using testfiles::RunChild;

// The ad count and an ad, as the program reads them; a failed read fails the test.
inline std::int32_t CountAds(const store::AdFile& adFile) {
    std::int32_t count = 0;
    EXPECT_FALSE(store::ReadAdCount(adFile, count).failed());
    return count;
}
inline void LoadAd(store::AdFile& adFile, const store::FormTemplate& form, std::int32_t n, store::FieldValues& values) {
    EXPECT_FALSE(store::ReadAd(adFile, form, n, values).failed()) << "ad " << n;
}

}  // namespace store_test
