// The Ad file: counting, loading and storing fixed-length records, the lock, and failed writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "seam.h"
#include "store_test_support.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

using store_test::ReadBytes;
using store_test::RunChild;
using store_test::StoreTest;
using store_test::WriteBytes;

constexpr int kRecordLength = 98;  // masks of widths 20, 2 and 76

// A form with fields of widths 20, 2 and 76, and its Ad file opened in the test directory.
class AdFileTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        const std::string rubric(20, 'L'), text(76, 'x');
        ASSERT_TRUE(Load("Rubrik: <" + rubric + "> Nr. <##>\r\n<" + text + ">\r\n").ok());
        ASSERT_EQ(form.RecordLength(), kRecordLength);
        adPath = dir + "ANZEIGEN.DAT";
    }

    // Values for ad `n` that differ from every other ad's.
    static store::FieldValues AdValues(int n) {
        std::string tag = std::to_string(n);
        return {("RUBRIK " + tag + std::string(20, ' ')).substr(0, 20), (tag + " ").substr(0, 2),
                ("Text der Anzeige " + tag + std::string(76, '.')).substr(0, 76)};
    }

    static std::string Record(const store::FieldValues& v) { return v[0] + v[1] + v[2]; }

    void StoreAds(int count) {
        for (int n = 1; n <= count; ++n) ASSERT_TRUE(store::StoreAd(adFile, form, n, AdValues(n)).ok());
    }

    std::string adPath;
};

TEST_F(AdFileTest, NewAdFileIsCreatedUnderItsDosName) {
    EXPECT_TRUE(std::filesystem::is_regular_file(adPath));
    EXPECT_EQ(std::filesystem::file_size(adPath), 0u);
    EXPECT_EQ(adFile.path, adPath);
    EXPECT_EQ(adFile.RecordLength, kRecordLength);
    EXPECT_NE(fcntl(adFile.fd, F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(AdFileTest, ExistingAdFileIsFoundWithoutRegardToCase) {
    store::CloseAdFile(adFile);
    std::filesystem::remove(adPath);
    WriteBytes(dir + "Anzeigen.Dat", Record(AdValues(1)));
    ASSERT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, adFile).ok());
    EXPECT_EQ(adFile.path, dir + "Anzeigen.Dat");
    EXPECT_EQ(store_test::CountAds(adFile), 1);
    EXPECT_FALSE(std::filesystem::exists(adPath));
}

TEST_F(AdFileTest, EmptyFileThenFirstAd) {
    EXPECT_EQ(store_test::CountAds(adFile), 0);
    store_test::LoadAd(adFile, form, 1, values);
    EXPECT_EQ(values, (store::FieldValues{std::string(20, ' '), "  ", std::string(76, ' ')}));

    ASSERT_TRUE(store::StoreAd(adFile, form, 1, AdValues(1)).ok());
    EXPECT_EQ(ReadBytes(adPath), Record(AdValues(1)));  // no header, no separators: exactly one record
    EXPECT_EQ(store_test::CountAds(adFile), 1);
    EXPECT_EQ(adFile.RecordBuffer, Record(AdValues(1)));
}

TEST_F(AdFileTest, RecordsReadBackExactlyWithBytesAbove127) {
    store::FieldValues umlauts = {"\x8E" "NDERUNG \x99L" + std::string(9, '\xDB'), "\xE1\xFF",
                                  std::string(38, '\x84') + std::string(38, '\x81')};
    ASSERT_EQ(umlauts[0].size(), 20u);
    StoreAds(2);
    ASSERT_TRUE(store::StoreAd(adFile, form, 3, umlauts).ok());
    EXPECT_EQ(ReadBytes(adPath).substr(2 * kRecordLength), Record(umlauts));
    for (int n : {3, 1, 2, 3}) {
        store_test::LoadAd(adFile, form, n, values);
        EXPECT_EQ(values, n == 3 ? umlauts : AdValues(n)) << n;
    }
}

TEST_F(AdFileTest, StoringAd3Of5ChangesOnlyItsBytes) {
    StoreAds(5);
    std::string before = ReadBytes(adPath);
    store::FieldValues changed = {std::string(20, 'Z'), "99", std::string(76, 'z')};
    ASSERT_TRUE(store::StoreAd(adFile, form, 3, changed).ok());
    std::string after = ReadBytes(adPath);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 2 * kRecordLength), before.substr(0, 2 * kRecordLength));
    EXPECT_EQ(after.substr(2 * kRecordLength, kRecordLength), Record(changed));
    EXPECT_EQ(after.substr(3 * kRecordLength), before.substr(3 * kRecordLength));
    EXPECT_EQ(store_test::CountAds(adFile), 5);
}

TEST_F(AdFileTest, ValuesOfTheWrongLengthDoNotShiftTheRecord) {
    ASSERT_TRUE(store::StoreAd(adFile, form, 1, {"KURZ", "12345", ""}).ok());
    EXPECT_EQ(ReadBytes(adPath), "KURZ" + std::string(16, ' ') + "12" + std::string(76, ' '));
}

TEST_F(AdFileTest, CountRoundsHalfToEven) {
    const std::vector<std::pair<std::int64_t, int>> cases = {
        {0, 0},   {48, 0},  {49, 0},  {50, 1},   // 0.5 goes to 0
        {98, 1},  {147, 2}, {146, 1},            // 1.5 goes to 2
        {245, 2}, {246, 3}, {244, 2},            // 2.5 goes to 2
        {343, 4}, {342, 3},                      // 3.5 goes to 4
    };
    for (auto [length, count] : cases) {
        ASSERT_EQ(ftruncate(adFile.fd, length), 0);
        EXPECT_EQ(store_test::CountAds(adFile), count) << length;
    }
}

TEST_F(AdFileTest, OnlyACompleteRecordIsLoaded) {
    StoreAds(3);
    ASSERT_EQ(ftruncate(adFile.fd, 2 * kRecordLength + kRecordLength / 2), 0);  // 2.5 records
    EXPECT_EQ(store_test::CountAds(adFile), 2);
    store_test::LoadAd(adFile, form, 2, values);
    EXPECT_EQ(values, AdValues(2));
    store_test::LoadAd(adFile, form, 3, values);
    EXPECT_EQ(values, (store::FieldValues{std::string(20, ' '), "  ", std::string(76, ' ')}));
    EXPECT_EQ(adFile.RecordBuffer, Record(AdValues(2)));  // a blank ad does not touch the buffer

    ASSERT_EQ(ftruncate(adFile.fd, 3 * kRecordLength - 1), 0);  // one byte short
    store_test::LoadAd(adFile, form, 3, values);
    EXPECT_EQ(values[0], std::string(20, ' '));

    // Storing the incomplete ad writes the full record at its place.
    ASSERT_TRUE(store::StoreAd(adFile, form, 3, AdValues(3)).ok());
    EXPECT_EQ(std::filesystem::file_size(adPath), 3u * kRecordLength);
    store_test::LoadAd(adFile, form, 3, values);
    EXPECT_EQ(values, AdValues(3));
}

TEST_F(AdFileTest, AdNumbersBeyond16BitsAndOffsetsBeyond32Bits) {
    // 30,000,000 records of 98 bytes are 2.9 GB: a sparse file is enough.
    const std::int32_t count = 30'000'000;
    ASSERT_EQ(ftruncate(adFile.fd, static_cast<off_t>(count) * kRecordLength), 0);
    EXPECT_EQ(store_test::CountAds(adFile), count);
    ASSERT_TRUE(store::StoreAd(adFile, form, count + 1, AdValues(7)).ok());
    EXPECT_EQ(store_test::CountAds(adFile), count + 1);
    store_test::LoadAd(adFile, form, count + 1, values);
    EXPECT_EQ(values, AdValues(7));
    store_test::LoadAd(adFile, form, count + 2, values);
    EXPECT_EQ(values[1], "  ");
}

TEST_F(AdFileTest, ShortAppendIsCutBack) {
    StoreAds(2);
    const std::string before = ReadBytes(adPath);
    // Under a file size limit half a record beyond the end, the append gets only half way.
    auto [status, out] = RunChild(dir + "out", [&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t halfWay = 2 * kRecordLength + kRecordLength / 2;
        rlimit limit{halfWay, halfWay};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        return store::StoreAd(adFile, form, 3, AdValues(3)).error.number;
    });
    EXPECT_EQ(status, EFBIG);
    EXPECT_EQ(ReadBytes(adPath), before);
    EXPECT_EQ(store_test::CountAds(adFile), 2);
}

TEST_F(AdFileTest, FailedStoreOverADamagedLastRecordPutsItsBytesBack) {
    StoreAds(2);
    std::string damaged = ReadBytes(adPath) + std::string(kRecordLength / 2, 'Q');  // 2.5 records
    WriteBytes(adPath, damaged);
    ASSERT_EQ(store_test::CountAds(adFile), 2);
    auto [status, out] = RunChild(dir + "out", [&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit3 = 2 * kRecordLength + kRecordLength * 3 / 4;  // the record gets 3/4 of the way
        rlimit limit{limit3, limit3};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
        return store::StoreAd(adFile, form, 3, AdValues(3)).error.number;
    });
    EXPECT_EQ(status, EFBIG);
    EXPECT_EQ(ReadBytes(adPath), damaged);
}

TEST_F(AdFileTest, WriteThatFailsAtOnceIsReportedAndTheProgramGoesOn) {
    store::CloseAdFile(adFile);
    std::filesystem::remove(adPath);
    std::filesystem::create_symlink("/dev/full", dir + "anzeigen.dat");
    ASSERT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, adFile).ok());
    EXPECT_EQ(store::StoreAd(adFile, form, 1, AdValues(1)).error.number, ENOSPC);
    EXPECT_EQ(store_test::CountAds(adFile), 0);
    EXPECT_EQ(sys::SystemErrorText(ENOSPC), "Datentr\x84ger ist voll");
}

TEST_F(AdFileTest, SecondCopyIsRefusedByTheLock) {
    StoreAds(1);
    const std::string before = ReadBytes(adPath);
    const std::string expected =
        "Die Anzeigendatei " + adPath + " wird schon von einer anderen Kopie des Programms benutzt.";
    auto [status, out] = RunChild(dir + "out", [&] {
        store::AdFile second;
        store::FormTemplate secondForm;
        store::FieldValues secondValues;
        store::Outcome outcome = store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat",
                                                         secondForm, second, secondValues);
        return outcome.message == expected && second.fd == -1 && secondForm.FieldCount() == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(adPath), before);

    // Once the first copy has closed the file, it can be opened again.
    store::CloseAdFile(adFile);
    store::AdFile again;
    EXPECT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, again).ok());
    store::CloseAdFile(again);
}

// F10 beside a reader (sulvara-ads), which read-locks what it reads from there to the end of the file: a
// lock on the bytes that F10 changes is waited for, 2 s at most; then nothing is stored (EWOULDBLOCK) and
// the file stays as it was. A reader further on, a write lock over the whole file (the program's own lock,
// as NFS and SMB show it to another descriptor: waiting for it would wait for ever) and a file system
// without record locks do not hold F10 up. F10 keeps no lock once it is done.
TEST_F(AdFileTest, F10WaitsForAReaderOfItsBytesAtMost2Seconds) {
    using Clock = std::chrono::steady_clock;
    StoreAds(3);
    struct Case {
        const char* what;
        short type;           // of the lock another descriptor holds (F_UNLCK: none)
        int fromAd;           // from the start of this ad to the end of the file
        int releasedAfterMs;  // -1: held all along
        bool refusesLocks;    // the file system has no record locks (after the other lock was taken)
        bool stored;
    };
    const Case cases[] = {
        {"a reader of ad 2 on", F_RDLCK, 2, -1, false, false},
        {"a reader that is done after 300 ms", F_RDLCK, 1, 300, false, true},
        {"a reader of ad 3 on", F_RDLCK, 3, -1, false, true},
        {"the whole-file lock as a record lock", F_WRLCK, 1, -1, false, true},
        {"no record locks, and a reader all the same", F_RDLCK, 1, -1, true, true},
    };
    for (const Case& c : cases) {
        const std::string before = ReadBytes(adPath);
        const int other = open(adPath.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = c.type;
        lock.l_whence = SEEK_SET;
        lock.l_start = (c.fromAd - 1) * kRecordLength;
        if (c.type != F_UNLCK) {
            ASSERT_EQ(fcntl(other, F_OFD_SETLK, &lock), 0) << c.what;
        }
        std::thread reader([&] {
            if (c.releasedAfterMs < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.releasedAfterMs));
            lock.l_type = F_UNLCK;
            fcntl(other, F_OFD_SETLK, &lock);
        });
        std::optional<faults::Armed> noLocks;
        if (c.refusesLocks) noLocks.emplace(faults::Fault{faults::Call::Fcntl, faults::Mode::Fail, ENOLCK, 0, -1, "ANZEIGEN.DAT"});
        const Clock::time_point start = Clock::now();
        const store::StoreResult result = store::StoreAd(adFile, form, 2, AdValues(7));
        const auto waited = Clock::now() - start;
        EXPECT_EQ(faults::Hits() > 0, c.refusesLocks) << c.what;
        noLocks.reset();
        reader.join();
        close(other);
        if (c.stored) {
            EXPECT_TRUE(result.ok()) << c.what << ": " << result.error.number;
            EXPECT_LT(waited, std::chrono::seconds(1)) << c.what;
            EXPECT_EQ(ReadBytes(adPath).substr(kRecordLength, kRecordLength), Record(AdValues(7))) << c.what;
        } else {
            EXPECT_EQ(result.stored, store::Stored::No) << c.what;
            EXPECT_EQ(result.error.number, EWOULDBLOCK) << c.what;
            EXPECT_GE(waited, std::chrono::seconds(2)) << c.what;
            EXPECT_EQ(ReadBytes(adPath), before) << c.what;
        }
        if (c.releasedAfterMs > 0) {
            EXPECT_GE(waited, std::chrono::milliseconds(c.releasedAfterMs)) << c.what;
        }
        // Nothing of F10's lock is left for the next reader.
        const int next = open(adPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(next, F_OFD_GETLK, &probe), 0);
        EXPECT_EQ(probe.l_type, F_UNLCK) << c.what;
        close(next);
        ASSERT_TRUE(store::StoreAd(adFile, form, 2, AdValues(2)).ok()) << c.what;
    }
}

// Something in the Ad file's place that is neither a regular file nor a device is refused at once, saying
// what it is, under the exact name or the DOS name, and nothing is created beside it.
TEST_F(AdFileTest, NeitherFileNorDeviceInItsPlaceIsRefused) {
    struct Case {
        const char* name;
        const char* what;
    };
    for (const Case& c : {Case{"anzeigen.dat", "ein Verzeichnis"}, Case{"ANZEIGEN.DAT", "ein Verzeichnis"},
                          Case{"anzeigen.dat", "eine benannte Pipe (FIFO)"},
                          Case{"ANZEIGEN.DAT", "eine benannte Pipe (FIFO)"}}) {
        store::CloseAdFile(adFile);
        std::filesystem::remove(adPath);
        const std::string place = dir + c.name;
        if (std::string(c.what) == "ein Verzeichnis") {
            std::filesystem::create_directory(place);
        } else {
            ASSERT_EQ(mkfifo(place.c_str(), 0600), 0);
        }
        store::Outcome outcome = store::OpenAdFile(dir + "anzeigen.dat", form, adFile);
        EXPECT_EQ(outcome.message, "Die Anzeigendatei " + place + " ist " + c.what +
                                       ", keine Datei. Bitte umbenennen oder entfernen; dann legt Sulvara "
                                       "dort eine neue Anzeigendatei an.");
        EXPECT_EQ(adFile.fd, -1);
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) entries += entry.path() != dir + "Sulvara.use";
        EXPECT_EQ(entries, 1) << "nothing made beside " << c.name;
        std::filesystem::remove(place);
    }
}

// A device is used as it is.
TEST_F(AdFileTest, DeviceInItsPlaceIsUsed) {
    store::CloseAdFile(adFile);
    std::filesystem::remove(adPath);
    std::filesystem::create_symlink("/dev/null", adPath);
    ASSERT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, adFile).ok());
    EXPECT_EQ(adFile.path, adPath);
    EXPECT_TRUE(store::StoreAd(adFile, form, 1, AdValues(1)).ok());
}

// The disk does not confirm the record's write into the Ad file: the record is in the file, and its journal
// entry stays for the next F10 (or start) to write it again. A journal entry that cannot be synced stops
// F10 before the Ad file is touched.
TEST_F(AdFileTest, SyncFailureOfTheRecordKeepsItAndOfTheJournalStoresNothing) {
    StoreAds(2);
    const std::string two = ReadBytes(adPath);
    store::StoreResult replaced, appended;
    {
        faults::Armed adFileSync({faults::Call::Fdatasync, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.DAT"});
        replaced = store::StoreAd(adFile, form, 2, AdValues(9));
    }
    EXPECT_EQ(replaced.stored, store::Stored::NotSynced);
    EXPECT_EQ(replaced.error.number, EIO);
    EXPECT_TRUE(adFile.journal.pending);
    EXPECT_EQ(ReadBytes(adPath), two.substr(0, kRecordLength) + Record(AdValues(9)));
    {
        faults::Armed journalSync({faults::Call::Fdatasync, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.JNL"});
        appended = store::StoreAd(adFile, form, 3, AdValues(3));
    }
    EXPECT_EQ(appended.stored, store::Stored::No);
    EXPECT_EQ(appended.error.number, EIO);
    EXPECT_FALSE(adFile.journal.pending) << "the pending record was written and synced first";
    EXPECT_EQ(ReadBytes(adPath), two.substr(0, kRecordLength) + Record(AdValues(9)));
    EXPECT_EQ(ReadBytes(dir + "ANZEIGEN.JNL"), "");
}

// A new Ad file whose folder could not be synced: the next F10 syncs it again (with its journal's name).
TEST_F(AdFileTest, UnsyncedFolderOfANewFileIsSyncedByTheNextStore) {
    store::CloseAdFile(adFile);
    std::filesystem::remove(adPath);
    const std::string folder = dir.substr(0, dir.size() - 1);
    {
        faults::Armed folderSync({faults::Call::Fsync, faults::Mode::Fail, EIO, 0, -1, folder});
        ASSERT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, adFile).ok());
    }
    EXPECT_TRUE(adFile.directoryUnsynced);
    faults::StartTrace(folder);
    EXPECT_TRUE(store::StoreAd(adFile, form, 1, AdValues(1)).ok());
    const std::vector<faults::Traced> calls = faults::TakeTrace();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](const faults::Traced& c) {
                  return c.call == faults::Call::Fsync && c.path == folder;
              }),
              1);
    EXPECT_FALSE(adFile.directoryUnsynced);

    store::CloseAdFile(adFile);
    ASSERT_TRUE(store::OpenAdFile(dir + "anzeigen.dat", form, adFile).ok());
    EXPECT_FALSE(adFile.directoryUnsynced) << "an existing file needs no folder sync";
}

// Runs `body` as an unprivileged user when the tests run as root, so that file modes count.
template <typename Body>
int AsUnprivilegedUser(const std::string& dir, Body body) {
    auto [status, out] = RunChild(dir + "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        return body();
    });
    return status;
}

TEST_F(AdFileTest, WriteProtectedFileIsReadButNotWritten) {
    store::CloseAdFile(adFile);
    chmod(dir.c_str(), 0755);
    WriteBytes(dir + "ANZEIGEN.DAT", "x");
    chmod((dir + "ANZEIGEN.DAT").c_str(), 0444);
    store::FormTemplate oneField;
    oneField.Fields = {{1, 1, "x"}};
    EXPECT_EQ(AsUnprivilegedUser(dir, [&] {
                  store::AdFile file;
                  if (!store::OpenAdFile(dir + "anzeigen.dat", oneField, file).ok()) return 1;
                  store::FieldValues ad;
                  store_test::LoadAd(file, oneField, 1, ad);
                  if (store_test::CountAds(file) != 1 || ad != store::FieldValues{"x"}) return 2;
                  ad[0] = "y";
                  return store::StoreAd(file, oneField, 1, ad).error.number == EACCES ? 0 : 3;
              }),
              0);
    EXPECT_EQ(ReadBytes(dir + "ANZEIGEN.DAT"), "x");
}

TEST_F(AdFileTest, DirectoryWhereNoAdFileCanBeMadeIsRefused) {
    store::CloseAdFile(adFile);
    std::filesystem::remove(adPath);
    chmod(dir.c_str(), 0555);
    store::FormTemplate oneField;
    oneField.Fields = {{1, 1, "x"}};
    const sys::Error noCreate{EACCES, sys::Doing::CreateAdFile, dir + "ANZEIGEN.DAT"};
    EXPECT_EQ(AsUnprivilegedUser(dir, [&] {
                  store::AdFile file;
                  return store::OpenAdFile(dir + "anzeigen.dat", oneField, file).error == noCreate ? 0 : 1;
              }),
              0);
    chmod(dir.c_str(), 0755);
}

TEST_F(AdFileTest, StoreRefusesAdNumbersBelow1) {
    EXPECT_EQ(store::StoreAd(adFile, form, 0, AdValues(1)).error.number, EINVAL);
    EXPECT_EQ(std::filesystem::file_size(adPath), 0u);
    store_test::LoadAd(adFile, form, 0, values);
    EXPECT_EQ(values[0], std::string(20, ' '));
}

}  // namespace
