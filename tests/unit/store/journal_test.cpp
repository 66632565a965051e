// The Ad file's journal and what F10 may store: a journal left by an F10 that was cut short settled at the
// start, the journal's life, a gap after a damaged last record filled with blanks, and ad numbers that
// F10 refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "seam.h"
#include "small_form.h"
#include "store/internal.h"
#include "store_test_support.h"

namespace {

using store_test::ReadBytes;
using store_test::RunChild;
using store_test::StoreTest;
using store_test::WriteBytes;

using smallform::Ads;
using smallform::kRecordLength;
using smallform::Record;
using smallform::Values;

class JournalTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(Load(smallform::kForm).ok());
        ASSERT_EQ(form.RecordLength, kRecordLength);
        store::CloseAdFile(adFile);
    }

    static std::string Entry(std::int32_t n, std::int64_t oldLength, const std::string& record) {
        return store::detail::EncodeEntry({n, oldLength, record});
    }

    bool Open() { return store::OpenAdFile(adPath, kRecordLength, adFile).ok(); }

    const std::string adPath = dir + "ANZEIGEN.DAT";
    const std::string journalPath = dir + "ANZEIGEN.JNL";
};

// A journal left behind at the start: a complete entry is written into the Ad file (over a record torn
// half way, or an append cut short), a torn or foreign one is dropped and the file left as it is.
TEST_F(JournalTest, ALeftJournalIsSettledAtTheStart) {
    const std::string three = Ads(3);
    const std::string torn2 = three.substr(0, kRecordLength) + Record(2, 7).substr(0, 13) +
                              three.substr(kRecordLength + 13);
    const std::string entry2 = Entry(2, 3 * kRecordLength, Record(2, 7));
    const std::string entry4 = Entry(4, 3 * kRecordLength, Record(4, 1));
    std::string flipped = entry2;
    flipped[store::detail::kJournalHeader + 3] ^= 1;
    struct Case {
        const char* what;
        std::string file, journal, journalName, after;
    };
    const Case cases[] = {
        {"a torn overwrite", torn2, entry2, "ANZEIGEN.JNL", three.substr(0, kRecordLength) + Record(2, 7) + Record(3)},
        {"an overwrite that never began", three, entry2, "ANZEIGEN.JNL",
         three.substr(0, kRecordLength) + Record(2, 7) + Record(3)},
        {"an append cut short", three + Record(4, 1).substr(0, 5), entry4, "ANZEIGEN.JNL", three + Record(4, 1)},
        {"the journal under another case", torn2, entry2, "anzeigen.jnl",
         three.substr(0, kRecordLength) + Record(2, 7) + Record(3)},
        {"a torn entry", three, entry2.substr(0, entry2.size() - 1), "ANZEIGEN.JNL", three},
        {"an entry with a wrong checksum", three, flipped, "ANZEIGEN.JNL", three},
        {"an entry of a shorter file", three, Entry(2, 2 * kRecordLength, Record(2, 7)), "ANZEIGEN.JNL", three},
        {"an entry of another record length", three, store::detail::EncodeEntry({2, 3 * kRecordLength, "kurz"}),
         "ANZEIGEN.JNL", three},
        {"an empty journal", three, "", "ANZEIGEN.JNL", three},
    };
    for (const Case& c : cases) {
        WriteBytes(adPath, c.file);
        WriteBytes(dir + c.journalName, c.journal);
        ASSERT_TRUE(Open()) << c.what;
        EXPECT_EQ(ReadBytes(adPath), c.after) << c.what;
        EXPECT_EQ(ReadBytes(dir + c.journalName), "") << c.what << ": emptied";
        store::CloseAdFile(adFile);
        EXPECT_FALSE(std::filesystem::exists(dir + c.journalName)) << c.what << ": removed at the end";
        ASSERT_TRUE(Open());
        EXPECT_EQ(ReadBytes(adPath), c.after) << c.what << ": a second start changes nothing";
        store::CloseAdFile(adFile);
    }
}

// The journal is made by the first F10, emptied after each, and removed when the program ends; one that
// is pending (its record not confirmed by the disk) is written once more at the end, and stays for the
// next start only when that fails too.
TEST_F(JournalTest, TheJournalLivesFromTheFirstF10ToTheEnd) {
    WriteBytes(adPath, Ads(2));
    ASSERT_TRUE(Open());
    EXPECT_FALSE(std::filesystem::exists(journalPath)) << "a start that stores nothing makes no journal";
    ASSERT_TRUE(store::StoreAd(adFile, form, 3, Values(Record(3))).ok());
    EXPECT_TRUE(std::filesystem::exists(journalPath));
    EXPECT_EQ(ReadBytes(journalPath), "");
    store::CloseAdFile(adFile);
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    EXPECT_EQ(ReadBytes(adPath), Ads(3));

    ASSERT_TRUE(Open());
    {
        faults::Armed failingSync({faults::Call::Fdatasync, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.DAT"});
        EXPECT_EQ(store::StoreAd(adFile, form, 1, Values(Record(1, 5))).stored, store::Stored::NotSynced);
        store::CloseAdFile(adFile);  // the end writes the record once more, and the disk fails again
    }
    EXPECT_EQ(ReadBytes(journalPath), Entry(1, 3 * kRecordLength, Record(1, 5)));
    ASSERT_TRUE(Open());
    EXPECT_EQ(ReadBytes(adPath), Record(1, 5) + Ads(3).substr(kRecordLength));

    // A disk that fails once: the end writes the record again, and the journal goes.
    {
        faults::Armed failingOnce({faults::Call::Fdatasync, faults::Mode::Fail, EIO, 0, 1, "ANZEIGEN.DAT"});
        EXPECT_EQ(store::StoreAd(adFile, form, 2, Values(Record(2, 5))).stored, store::Stored::NotSynced);
    }
    store::CloseAdFile(adFile);
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    EXPECT_EQ(ReadBytes(adPath), Record(1, 5) + Record(2, 5) + Record(3));
}

// A write-protected Ad file cannot take a left journal's record: both stay as they are, for a start that
// may write.
TEST_F(JournalTest, AWriteProtectedAdFileLeavesItsJournal) {
    const std::string torn = Ads(1) + Record(2, 3).substr(0, 9);
    const std::string entry = Entry(2, kRecordLength, Record(2, 3));
    WriteBytes(adPath, torn);
    WriteBytes(journalPath, entry);
    chmod(adPath.c_str(), 0444);
    chmod(dir.c_str(), 0755);
    auto [status, out] = RunChild(dir + "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        store::AdFile file;
        if (!store::OpenAdFile(adPath, kRecordLength, file).ok()) return 1;
        store::CloseAdFile(file);
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(adPath), torn);
    EXPECT_EQ(ReadBytes(journalPath), entry);
}

// An Ad file that may be written in a folder where no file may be made: F10 stores without a journal, and
// a write that fails is still taken back.
TEST_F(JournalTest, AFolderWithoutRoomForTheJournalStillTakesF10) {
    WriteBytes(adPath, Ads(2));
    chmod(adPath.c_str(), 0666);
    chmod(dir.c_str(), 0555);
    auto [status, out] = RunChild(dir + "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        store::AdFile file;
        if (!store::OpenAdFile(adPath, kRecordLength, file).ok()) return 1;
        if (!store::StoreAd(file, form, 1, Values(Record(1, 4))).ok()) return 2;
        if (!store::StoreAd(file, form, 3, Values(Record(3, 4))).ok()) return 3;
        {
            faults::Armed tornWrite({faults::Call::Pwrite, faults::Mode::HalfThenFail, EIO, 0, 1, "ANZEIGEN.DAT"});
            if (store::StoreAd(file, form, 4, Values(Record(4, 4))).stored != store::Stored::No) return 4;
        }
        store::CloseAdFile(file);
        return 0;
    });
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(adPath), Record(1, 4) + Record(2) + Record(3, 4)) << "the torn append is cut back";
    EXPECT_FALSE(std::filesystem::exists(journalPath));
}

// A journal that cannot be settled ends the program with the error report, naming the ad.
TEST_F(JournalTest, AJournalThatCannotBeSettledIsAFailure) {
    WriteBytes(adPath, Ads(3));
    WriteBytes(journalPath, Entry(2, 3 * kRecordLength, Record(2, 7)));
    faults::Armed failingWrite({faults::Call::Pwrite, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.DAT"});
    const store::Outcome outcome = store::OpenAdFile(adPath, kRecordLength, adFile);
    EXPECT_EQ(outcome.message, "Die Anzeigendatei " + adPath +
                                   ": die abgebrochene Sicherung von Anzeige Nr. 2 l\x84\xE1t sich nicht nachholen: "
                                   "Ein-/Ausgabefehler.");
    EXPECT_EQ(outcome.dosError, 100);
    EXPECT_EQ(outcome.place, 2012);
    EXPECT_EQ(adFile.fd, -1);
    EXPECT_EQ(ReadBytes(journalPath), Entry(2, 3 * kRecordLength, Record(2, 7))) << "kept for the next start";
}

TEST_F(JournalTest, ItsNameFollowsTheAdFiles) {
    EXPECT_EQ(store::JournalPath("/p/ANZEIGEN.DAT"), "/p/ANZEIGEN.JNL");
    EXPECT_EQ(store::JournalPath("/p/anzeigen.dat"), "/p/anzeigen.jnl");
    EXPECT_EQ(store::JournalPath("/p/Anzeigen.Dat"), "/p/Anzeigen.JNL");
    EXPECT_EQ(store::JournalPath("ads"), "ads.jnl");
    EXPECT_EQ(store::JournalPath("/p/ADS"), "/p/ADS.JNL");
    EXPECT_EQ(store::JournalPath("/p/alt.jnl"), "/p/alt.jnl.jnl");
}

// What a reader sees of a journal, without touching it.
TEST_F(JournalTest, AReaderSeesAPendingOrTornJournal) {
    WriteBytes(adPath, Ads(3));
    const std::string entry = Entry(3, 3 * kRecordLength, Record(3, 1));
    struct Case {
        std::string journal;
        store::JournalState::Kind kind;
        std::int32_t ad;
    };
    const Case cases[] = {
        {"", store::JournalState::Kind::None, 0},
        {entry, store::JournalState::Kind::Pending, 3},
        {entry.substr(0, 30), store::JournalState::Kind::Torn, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(journalPath, c.journal);
        ASSERT_TRUE(store::OpenAdFileForReading(adPath, kRecordLength, adFile).ok());
        const store::JournalState state = store::InspectJournal(adFile);
        store::CloseAdFile(adFile);
        EXPECT_EQ(state.kind, c.kind) << c.journal.size();
        EXPECT_EQ(state.adNumber, c.ad);
        EXPECT_EQ(state.path, journalPath);
        EXPECT_EQ(ReadBytes(journalPath), c.journal) << "only looked at";
    }
    std::filesystem::remove(journalPath);
    ASSERT_TRUE(store::OpenAdFileForReading(adPath, kRecordLength, adFile).ok());
    EXPECT_EQ(store::InspectJournal(adFile).path, "");
}

// Storing past a damaged last record that counts as an ad: the bytes missing to its end become blanks
// (never a hole of NUL bytes), its damaged bytes stay, and the new record follows.
TEST_F(JournalTest, StoringPastADamagedLastRecordFillsTheGapWithBlanks) {
    for (int damaged : {15, 12}) {  // 0.625 and exactly half a record: 3 records and these count as 4
        const std::string file = Ads(3) + std::string(static_cast<std::size_t>(damaged), 'Q');
        WriteBytes(adPath, file);
        ASSERT_TRUE(Open());
        ASSERT_EQ(store_test::CountAds(adFile), 4);
        ASSERT_TRUE(store::StoreAd(adFile, form, 5, Values(Record(5))).ok()) << damaged;
        EXPECT_EQ(ReadBytes(adPath), file + std::string(static_cast<std::size_t>(kRecordLength - damaged), ' ') + Record(5))
            << damaged;
        EXPECT_EQ(store_test::CountAds(adFile), 5);
        store::CloseAdFile(adFile);
    }
}

// F10 never writes where the main loop cannot have been: beyond the new ad (count + 1), or beyond the
// largest ad number, whose count + 1 would not be a 32-bit number; a file with more records than that
// (here of one byte each) keeps them all.
TEST_F(JournalTest, AdNumbersBeyondTheNewAdOrTheLargestAreRefused) {
    WriteBytes(adPath, Ads(2));
    ASSERT_TRUE(Open());
    const store::StoreResult beyondNew = store::StoreAd(adFile, form, 4, Values(Record(4)));
    EXPECT_EQ(beyondNew.stored, store::Stored::No);
    EXPECT_EQ(beyondNew.error, EINVAL);
    EXPECT_EQ(ReadBytes(adPath), Ads(2));
    store::CloseAdFile(adFile);

    store::FormTemplate oneByte;
    oneByte.FieldCount = 1;
    oneByte.FieldMasks = {"x"};
    oneByte.RecordLength = 1;
    const std::int64_t largest = std::numeric_limits<std::int32_t>::max() - 1;
    ASSERT_TRUE(store::OpenAdFile(adPath, 1, adFile).ok());
    ASSERT_EQ(ftruncate(adFile.fd, largest + 5), 0);  // sparse: ads beyond the largest number
    ASSERT_EQ(store_test::CountAds(adFile), largest);
    for (std::int64_t n : {largest + 1, std::int64_t{std::numeric_limits<std::int32_t>::max()}}) {
        const store::StoreResult refused = store::StoreAd(adFile, oneByte, static_cast<std::int32_t>(n), {"Z"});
        EXPECT_EQ(refused.stored, store::Stored::No) << n;
        EXPECT_EQ(refused.error, EFBIG) << n;
    }
    ASSERT_TRUE(store::StoreAd(adFile, oneByte, static_cast<std::int32_t>(largest), {"Y"}).ok());
    char byte[2] = {};
    ASSERT_EQ(pread(adFile.fd, byte, 2, largest - 1), 2);
    EXPECT_EQ(std::string(byte, 2), std::string("Y\0", 2)) << "ad 2^31 - 2 stored, the one after it untouched";
    EXPECT_EQ(store::detail::FileLength(adFile.fd), largest + 5);
}

}  // namespace
