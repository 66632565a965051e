// Reading a form and an Ad file without the program's side effects: the form alone, a reader's copy opened
// read-only and unlocked, read failures handed back, and the sequential reader giving what LoadAd gives.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "seam.h"
#include "store_test_support.h"

namespace {

using store_test::ReadBytes;
using store_test::RunChild;
using store_test::StoreTest;
using store_test::WriteBytes;

constexpr int kRecordLength = 24;  // masks of widths 10, 4 and 10

class AdReadingTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        WriteTemplate("Rubrik: <LLLLLLLLLL> <####>\r\n<xxxxxxxxxx>\r\n");
        ASSERT_TRUE(store::ReadFormTemplate(dir + "sulvara.USE", form).ok());
        ASSERT_EQ(form.RecordLength(), kRecordLength);
    }

    // Record n: its number in every field, so that each ad differs from every other.
    static std::string Record(int n) {
        std::string tag = std::to_string(n);
        return (tag + std::string(10, '.')).substr(0, 10) + (tag + "    ").substr(0, 4) +
               (std::string(10, '-') + tag).substr(tag.size(), 10);
    }
    void WriteAds(int count, const std::string& tail = "") {
        std::string bytes;
        for (int n = 1; n <= count; ++n) bytes += Record(n);
        WriteBytes(dir + "ANZEIGEN.DAT", bytes + tail);
    }

    // Every ad from `first` to `last` as the sequential reader gives it.
    std::vector<std::string> ReadAll(std::int32_t first, std::int32_t last, sys::Error* failure = nullptr) {
        store::RecordReader reader;
        EXPECT_FALSE(store::StartReading(reader, adFile, first, last).failed());
        std::vector<std::string> records;
        std::string_view record;
        std::int32_t number = 0;
        while (store::ReadNextRecord(reader, record, number)) {
            EXPECT_EQ(number, first + static_cast<std::int32_t>(records.size()));
            records.emplace_back(record);
        }
        if (failure != nullptr) *failure = reader.error;
        return records;
    }
};

TEST_F(AdReadingTest, TheFormIsReadWithoutTouchingAnyAdFile) {
    ASSERT_EQ(form.FieldCount(), 3);
    EXPECT_EQ(form.Fields[0].Mask, "LLLLLLLLLL");
    EXPECT_EQ(form.Fields[1].Mask, "####");
    EXPECT_EQ(form.Fields[2].Mask, "xxxxxxxxxx");
    EXPECT_FALSE(std::filesystem::exists(dir + "ANZEIGEN.DAT"));
    store::FormTemplate none;
    EXPECT_EQ(store::ReadFormTemplate(dir + "fehlt.use", none).message, "Formulardatei " + dir + "fehlt.use: nicht gefunden.");
    EXPECT_EQ(none.FieldCount(), 0);
}

TEST_F(AdReadingTest, AReadersFileIsFoundWithoutRegardToCaseAndNeverCreated) {
    EXPECT_EQ(store::OpenAdFileForReading(dir + "anzeigen.dat", kRecordLength, adFile).error,
              (sys::Error{ENOENT, sys::Doing::OpenAdFileForReading, dir + "anzeigen.dat"}));
    EXPECT_FALSE(std::filesystem::exists(dir + "ANZEIGEN.DAT"));

    WriteAds(2);
    ASSERT_TRUE(store::OpenAdFileForReading(dir + "anzeigen.dat", kRecordLength, adFile).ok());
    EXPECT_EQ(adFile.path, dir + "ANZEIGEN.DAT");
    EXPECT_EQ(store_test::CountAds(adFile), 2);
    // Nothing is ever written through it.
    EXPECT_EQ(store::StoreAd(adFile, form, 1, {"X", "1", "Y"}).stored, store::Stored::No);
    EXPECT_EQ(ReadBytes(dir + "ANZEIGEN.DAT"), Record(1) + Record(2));
}

TEST_F(AdReadingTest, AReaderTakesNoLockAndNeedsNone) {
    WriteAds(1);
    // The program holds its file: a reader still opens it, and the program can start beside a reader.
    store::AdFile program;
    ASSERT_TRUE(store::OpenAdFile(dir + "ANZEIGEN.DAT", form, program).ok());
    EXPECT_TRUE(store::OpenAdFileForReading(dir + "ANZEIGEN.DAT", kRecordLength, adFile).ok());
    store::CloseAdFile(program);
    EXPECT_TRUE(store::OpenAdFile(dir + "ANZEIGEN.DAT", form, program).ok());
    store::CloseAdFile(program);
}

TEST_F(AdReadingTest, AWriteProtectedFileInAWriteProtectedFolderIsRead) {
    WriteAds(3);
    chmod((dir + "ANZEIGEN.DAT").c_str(), 0444);
    chmod(dir.c_str(), 0555);
    auto [status, out] = RunChild("/dev/null", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        store::AdFile file;
        if (!store::OpenAdFileForReading(dir + "anzeigen.dat", kRecordLength, file).ok()) return 1;
        return store_test::CountAds(file) == 3 ? 0 : 2;
    });
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
}

TEST_F(AdReadingTest, WhatIsNoFileIsRefused) {
    std::filesystem::create_directory(dir + "ANZEIGEN.DAT");
    EXPECT_EQ(store::OpenAdFileForReading(dir + "anzeigen.dat", kRecordLength, adFile).message,
              "Die Anzeigendatei " + dir + "ANZEIGEN.DAT ist ein Verzeichnis, keine Datei.");
    std::filesystem::remove(dir + "ANZEIGEN.DAT");
    ASSERT_EQ(mkfifo((dir + "ANZEIGEN.DAT").c_str(), 0600), 0);
    EXPECT_EQ(store::OpenAdFileForReading(dir + "ANZEIGEN.DAT", kRecordLength, adFile).message,
              "Die Anzeigendatei " + dir + "ANZEIGEN.DAT ist eine benannte Pipe (FIFO), keine Datei.");
}

TEST_F(AdReadingTest, ReadFailuresAreHandedBackNamingTheFileAndTheAd) {
    WriteAds(2);
    // A descriptor open for writing only: its length is known, but reading it fails.
    adFile.fd = open((dir + "ANZEIGEN.DAT").c_str(), O_WRONLY | O_CLOEXEC);
    adFile.path = dir + "ANZEIGEN.DAT";
    adFile.RecordLength = kRecordLength;
    store::FieldValues ad{"unchanged"};
    EXPECT_EQ(store::ReadAd(adFile, form, 2, ad), (sys::Error{EBADF, sys::Doing::ReadAd, adFile.path, 2}));
    EXPECT_EQ(ad, store::FieldValues{"unchanged"});

    sys::Error sequential;
    EXPECT_TRUE(ReadAll(1, 2, &sequential).empty());
    EXPECT_EQ(sequential, (sys::Error{EBADF, sys::Doing::ReadAd, adFile.path, 1}));

    close(adFile.fd);
    std::int32_t count = -1;
    EXPECT_EQ(store::ReadAdCount(adFile, count), (sys::Error{EBADF, sys::Doing::ReadAdFileLength, adFile.path}));
    EXPECT_EQ(count, -1);
    adFile.fd = -1;
}

TEST_F(AdReadingTest, TheSequentialReaderGivesWhatLoadAdGives) {
    // Enough ads to need several reads of the reader's buffer, and a damaged last record of more than half
    // a record, which the program counts as one more, empty ad.
    const int complete = 100'000;
    WriteAds(complete, std::string(kRecordLength / 2 + 1, 'z'));
    ASSERT_TRUE(store::OpenAdFileForReading(dir + "ANZEIGEN.DAT", kRecordLength, adFile).ok());
    ASSERT_EQ(store_test::CountAds(adFile), complete + 1);

    const std::vector<std::string> all = ReadAll(1, complete + 1);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(complete + 1));
    std::vector<std::string_view> fields;
    for (std::int32_t n : {1, 43'690, 43'691, complete, complete + 1}) {
        store_test::LoadAd(adFile, form, n, values);
        store::CutRecord(form, all[static_cast<std::size_t>(n - 1)], fields);
        EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), values) << n;
    }
    EXPECT_EQ(all[complete - 1], Record(complete));
    EXPECT_EQ(all[complete], std::string(kRecordLength, ' '));

    // A range, and a range that starts past the complete records.
    EXPECT_EQ(ReadAll(5, 6), (std::vector<std::string>{Record(5), Record(6)}));
    EXPECT_EQ(ReadAll(complete + 1, complete + 1), std::vector<std::string>{std::string(kRecordLength, ' ')});
    EXPECT_TRUE(ReadAll(7, 6).empty());
}

TEST_F(AdReadingTest, AFileCutShortWhileItIsReadGivesBlankAdsForWhatIsGone) {
    WriteAds(5);
    ASSERT_TRUE(store::OpenAdFileForReading(dir + "ANZEIGEN.DAT", kRecordLength, adFile).ok());
    store::RecordReader reader;
    ASSERT_FALSE(store::StartReading(reader, adFile, 1, 5).failed());
    ASSERT_EQ(truncate((dir + "ANZEIGEN.DAT").c_str(), 3 * kRecordLength + 5), 0);
    std::vector<std::string> records;
    std::string_view record;
    std::int32_t number = 0;
    while (store::ReadNextRecord(reader, record, number)) records.emplace_back(record);
    EXPECT_FALSE(reader.error.failed());
    const std::string blank(kRecordLength, ' ');
    EXPECT_EQ(records, (std::vector<std::string>{Record(1), Record(2), Record(3), blank, blank}));
}

// A reader waits for the bytes an F10 has locked; where the file system refuses record locks (a read-only
// medium, where nobody writes), it reads without them, at once.
TEST_F(AdReadingTest, WhereRecordLocksAreRefusedTheReaderReadsWithout) {
    WriteAds(3);
    ASSERT_TRUE(store::OpenAdFileForReading(dir + "ANZEIGEN.DAT", kRecordLength, adFile).ok());
    const int writer = open((dir + "ANZEIGEN.DAT").c_str(), O_RDWR | O_CLOEXEC);
    struct flock f10 {};
    f10.l_type = F_WRLCK;
    f10.l_whence = SEEK_SET;
    f10.l_start = kRecordLength;
    f10.l_len = kRecordLength;
    ASSERT_EQ(fcntl(writer, F_OFD_SETLK, &f10), 0);
    {
        faults::Armed noLocks({faults::Call::Fcntl, faults::Mode::Fail, ENOLCK, 0, -1, "ANZEIGEN.DAT"});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadAll(1, 3), (std::vector<std::string>{Record(1), Record(2), Record(3)}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_GT(faults::Hits(), 0);
    }
    close(writer);
}

TEST_F(AdReadingTest, CountsRoundHalfToEven) {
    struct Case {
        std::int64_t length;
        std::int32_t count;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {11, 0}, {12, 0}, {13, 1}, {24, 1}, {36, 2}, {60, 2}, {61, 3}, {84, 4}}) {
        EXPECT_EQ(store::AdCountForLength(c.length, kRecordLength), c.count) << c.length;
    }
    // The main loop works with the count + 1, which stays a 32-bit number.
    EXPECT_EQ(store::AdCountForLength(std::int64_t{1} << 40, kRecordLength), std::numeric_limits<std::int32_t>::max() - 1);
}

}  // namespace
