// The Ad file's journal: the decision what a journal found at the start is (replayed, dropped, set
// aside), what the start and a reader make of it, the journal's life, a gap after a damaged last record
// filled with blanks, and ad numbers that F10 refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "seam.h"
#include "small_form.h"
#include "store/internal.h"
#include "store_test_support.h"
#include "ui/ui.h"

namespace {

using store::detail::JournalVerdict;
using store_test::ReadBytes;
using store_test::RunChild;
using store_test::StoreTest;
using store_test::WriteBytes;

using smallform::Ads;
using smallform::EntryOver;
using smallform::kRecordLength;
using smallform::Record;
using smallform::Values;

using Verdict = JournalVerdict::Kind;

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An entry as the version before wrote it: "SULVJRNL", record length, ad number, old length, the CRC of
// those and the record, the record.
std::string EarlierEntry(std::int32_t n, std::int64_t oldLength, const std::string& record) {
    std::string bytes = "SULVJRNL";
    PutLittleEndian(bytes, record.size(), 4);
    PutLittleEndian(bytes, static_cast<std::uint32_t>(n), 4);
    PutLittleEndian(bytes, static_cast<std::uint64_t>(oldLength), 8);
    PutLittleEndian(bytes, sys::Crc32c(sys::Crc32c(0, bytes.data(), bytes.size()), record.data(), record.size()), 4);
    return bytes + record;
}

class JournalTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(Load(smallform::kForm).ok());
        ASSERT_EQ(form.RecordLength(), kRecordLength);
        store::CloseAdFile(adFile);
        layout = store::detail::LayoutChecksum(form);
    }

    std::string Entry(std::int32_t n, const std::string& file, const std::string& record) const {
        return smallform::EntryOver(n, static_cast<std::int64_t>(file.size()), file, record, layout);
    }

    JournalVerdict Decide(const std::string& journal, const std::string& file, int recordLength = kRecordLength) const {
        return store::detail::DecideJournal(journal, {static_cast<std::int64_t>(file.size()), 0, file}, recordLength, layout);
    }

    bool Open() { return store::OpenAdFile(adPath, form, adFile).ok(); }

    std::uint32_t layout = 0;
    const std::string adPath = dir + "ANZEIGEN.DAT";
    const std::string journalPath = dir + "ANZEIGEN.JNL";
};

// The one decision: every way an entry meets a file.
TEST_F(JournalTest, AnEntryIsReplayedOnlyIntoTheBytesItWasWrittenFor) {
    const std::string three = Ads(3), five = Ads(5);
    const std::string over2 = Entry(2, three, Record(2, 7));
    const std::string new2 = Ads(1) + Record(2, 7) + Record(3);
    const std::string mixed2 = Ads(1) + Record(2, 7).substr(0, 13) + three.substr(kRecordLength + 13);
    const std::string append4 = Entry(4, three, Record(4, 1));
    const std::string damaged = three + "QQQQQ";  // a damaged last record of 5 bytes: counted as no ad
    const std::string over4 = Entry(4, damaged, Record(4, 1));
    std::string flipped = over2;
    flipped[40] ^= 1;
    store::FormTemplate otherLayout = form;
    otherLayout.Fields[1].Column += 1;  // the same masks, one field moved: another layout
    store::FormTemplate relabelled = form;
    relabelled.FormLines[0] = "Sparte:";  // only a label changed
    ASSERT_EQ(store::detail::LayoutChecksum(relabelled), layout);

    struct Case {
        const char* what;
        std::string journal, file;
        Verdict verdict;
        std::int32_t ad = 0;
    };
    const Case cases[] = {
        {"an empty journal", "", three, Verdict::Empty},
        {"an overwrite that never began", over2, three, Verdict::Replay, 2},
        {"an overwrite done", over2, new2, Verdict::Replay, 2},
        {"an overwrite torn half way", over2, mixed2, Verdict::Replay, 2},
        {"an overwrite over a foreign record", over2, Ads(1) + Record(2, 9) + Record(3), Verdict::Unusable, 2},
        {"an overwrite over a file that is longer", over2, Ads(4), Verdict::Unusable, 2},
        {"an overwrite over a shorter file", over2, Ads(2), Verdict::Unusable, 2},
        {"an append not yet begun", append4, three, Verdict::Replay, 4},
        {"an append cut short", append4, three + Record(4, 1).substr(0, 5), Verdict::Replay, 4},
        {"an append whose bytes a power loss left NUL", append4, three + std::string(10, '\0'), Verdict::Replay, 4},
        {"an append done", append4, Ads(3) + Record(4, 1), Verdict::Replay, 4},
        {"an append over a longer file", append4, Ads(3) + Record(4, 1) + "x", Verdict::Unusable, 4},
        {"an append over a shorter file", append4, Ads(2), Verdict::Unusable, 4},
        {"an overwrite of a damaged last record, not begun", over4, damaged, Verdict::Replay, 4},
        {"an overwrite of a damaged last record, done", over4, three + Record(4, 1), Verdict::Replay, 4},
        {"an overwrite of a damaged last record that is another now", over4, three + "QQRQQ", Verdict::Unusable, 4},
        {"foreign text", "Einkaufsliste: Milch, Brot\n", three, Verdict::Unusable},
        {"a torn header", over2.substr(0, 20), three, Verdict::Torn},
        {"a torn entry", over2.substr(0, over2.size() - 1), three, Verdict::Torn},
        {"an entry and NUL bytes after it", over2 + std::string(8, '\0'), three, Verdict::Unusable, 2},
        {"an entry with a wrong checksum", flipped, three, Verdict::Unusable},
        {"an entry of another record length", EntryOver(2, 30, "x" + std::string(29, 'y'), std::string(10, 'z'), layout),
         three, Verdict::Unusable, 2},
        {"an entry of another layout", EntryOver(2, 72, three, Record(2, 7), store::detail::LayoutChecksum(otherLayout)),
         three, Verdict::Unusable, 2},
        {"ad 6 of 5 ads", Entry(6, five, Record(6, 1)), five, Verdict::Replay, 6},
        // An F10 never stores more than one record past the counted ads: no blank ad 6 is invented.
        {"ad 7 over 5 ads", EntryOver(7, 5 * kRecordLength, five, Record(7, 1), layout), five, Verdict::Unusable, 7},
        {"the format before, fitting", EarlierEntry(2, 72, Record(2, 7)), mixed2, Verdict::Replay, 2},
        {"the format before, ad 7 over 5 ads", EarlierEntry(7, 120, Record(7, 1)), five, Verdict::Unusable, 7},
        {"the format before, torn", EarlierEntry(2, 72, Record(2, 7)).substr(0, 40), three, Verdict::Torn},
        {"the format before, another record length", EarlierEntry(2, 30, std::string(10, 'z')), three, Verdict::Unusable, 2},
    };
    for (const Case& c : cases) {
        const JournalVerdict verdict = Decide(c.journal, c.file);
        EXPECT_EQ(verdict.kind, c.verdict) << c.what << ": " << verdict.why;
        EXPECT_EQ(verdict.adNumber, c.ad) << c.what;
        EXPECT_EQ(verdict.kind == Verdict::Unusable, !verdict.why.empty()) << c.what;
    }
    // What a replay writes: the record at its place.
    const JournalVerdict torn = Decide(over2, mixed2);
    EXPECT_EQ(torn.change.start, kRecordLength);
    EXPECT_EQ(torn.change.bytes, Record(2, 7));
}

// A damaged last record that counts as an ad: the append after it completes that record with blanks,
// which the replay may write only where the file holds blanks or nothing. "Old length 4 ads + 600 bytes,
// ad 6" must never blank the last 443 bytes of a whole ad 5 that has taken that file's place.
TEST_F(JournalTest, TheBlanksThatCompleteADamagedRecordOverwriteNoAd) {
    constexpr int kLength = 1043;
    const auto record = [](char c) { return std::string(kLength, c); };
    const std::string fiveWhole = record('1') + record('2') + record('3') + record('4') + record('5');
    const std::string fourAndPart = fiveWhole.substr(0, 4 * kLength + 600);
    const std::string entry = EntryOver(6, 4 * kLength + 600, fourAndPart, record('6'), layout);
    EXPECT_EQ(Decide(entry, fiveWhole, kLength).kind, Verdict::Unusable);

    const std::string gapBlank = fourAndPart + std::string(443, ' ');
    const JournalVerdict blank = Decide(entry, gapBlank, kLength);
    EXPECT_EQ(blank.kind, Verdict::Replay);
    EXPECT_EQ(blank.change.start, 4 * kLength + 600);
    EXPECT_EQ(blank.change.bytes, std::string(443, ' ') + record('6'));
    EXPECT_EQ(Decide(entry, fourAndPart + std::string(443, '\0') + "66", kLength).kind, Verdict::Replay);
    EXPECT_EQ(Decide(entry, fourAndPart, kLength).kind, Verdict::Replay);
    EXPECT_EQ(Decide(EarlierEntry(6, 4 * kLength + 600, record('6')), fiveWhole, kLength).kind, Verdict::Unusable)
        << "the format before too";
}

// A journal left behind, through the start: a complete entry that fits is written into the Ad file, a torn
// one dropped, anything else set aside under a name that says so; a reader sees beforehand exactly what the
// start then does, and a second start changes nothing.
TEST_F(JournalTest, TheStartDoesWhatAReaderSees) {
    const std::string three = Ads(3);
    const std::string torn2 = Ads(1) + Record(2, 7).substr(0, 13) + three.substr(kRecordLength + 13);
    const std::string settled2 = Ads(1) + Record(2, 7) + Record(3);
    const std::string entry2 = Entry(2, three, Record(2, 7));
    using Kind = store::JournalState::Kind;
    struct Case {
        const char* what;
        std::string file, journal, journalName;
        Kind kind;
        std::string after;
    };
    const Case cases[] = {
        {"a torn overwrite", torn2, entry2, "ANZEIGEN.JNL", Kind::Pending, settled2},
        {"the journal under another case", torn2, entry2, "anzeigen.jnl", Kind::Pending, settled2},
        {"an append cut short", three + "4/1", Entry(4, three, Record(4, 1)), "ANZEIGEN.JNL", Kind::Pending, three + Record(4, 1)},
        {"the format before", torn2, EarlierEntry(2, 72, Record(2, 7)), "ANZEIGEN.JNL", Kind::Pending, settled2},
        {"a torn entry", three, entry2.substr(0, entry2.size() - 1), "ANZEIGEN.JNL", Kind::Torn, three},
        {"an empty journal", three, "", "ANZEIGEN.JNL", Kind::None, three},
        {"a restored backup beside the journal", Ads(1) + Record(2, 3) + Record(3), entry2, "ANZEIGEN.JNL", Kind::Unusable,
         Ads(1) + Record(2, 3) + Record(3)},
        {"foreign text", three, "meine Notizen\n", "anzeigen.jnl", Kind::Unusable, three},
    };
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename() != "Sulvara.use") std::filesystem::remove(entry.path());
        }
        WriteBytes(adPath, c.file);
        WriteBytes(dir + c.journalName, c.journal);
        ASSERT_TRUE(store::OpenAdFileForReading(adPath, kRecordLength, adFile).ok());
        const store::JournalState state = store::InspectJournal(adFile, form);
        store::CloseAdFile(adFile);
        EXPECT_EQ(state.kind, c.kind) << c.what;
        EXPECT_EQ(state.path, dir + c.journalName) << c.what;
        EXPECT_EQ(ReadBytes(dir + c.journalName), c.journal) << c.what << ": only looked at";
        if (c.kind == Kind::Pending) {
            std::string predicted = c.file;
            predicted.resize(std::max(predicted.size(), static_cast<std::size_t>(state.changeStart) + state.changeBytes.size()));
            predicted.replace(static_cast<std::size_t>(state.changeStart), state.changeBytes.size(), state.changeBytes);
            EXPECT_EQ(predicted, c.after) << c.what << ": the change a reader sees is the start's";
        }

        store::Outcome started = store::OpenAdFile(adPath, form, adFile);
        ASSERT_TRUE(started.ok()) << c.what << ": " << started.message;
        EXPECT_EQ(ReadBytes(adPath), c.after) << c.what;
        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name.find(".defekt-") != std::string::npos) aside.push_back(name);
        }
        if (c.kind == Kind::Unusable) {
            ASSERT_EQ(aside.size(), 1u) << c.what;
            EXPECT_EQ(ReadBytes(dir + aside[0]), c.journal) << c.what << ": kept whole";
            EXPECT_EQ(aside[0].substr(0, c.journalName.size() + 8), c.journalName + ".defekt-") << c.what;
            EXPECT_NE(started.notice.find(aside[0]), std::string::npos) << c.what << ": " << started.notice;
            EXPECT_FALSE(std::filesystem::exists(dir + c.journalName)) << c.what;
        } else {
            EXPECT_TRUE(aside.empty()) << c.what;
            EXPECT_EQ(started.notice, "") << c.what;
            EXPECT_EQ(ReadBytes(dir + c.journalName), "") << c.what << ": emptied";
        }
        store::CloseAdFile(adFile);
        EXPECT_FALSE(std::filesystem::exists(dir + c.journalName)) << c.what << ": removed at the end";
        ASSERT_TRUE(Open());
        EXPECT_EQ(ReadBytes(adPath), c.after) << c.what << ": a second start changes nothing";
        store::CloseAdFile(adFile);
    }
}

// What the start says of a journal it set aside: where it went, why, and which ad it was for; the name
// takes the first counter that is free.
TEST_F(JournalTest, ASetAsideJournalIsNamedAndExplained) {
    const std::string five = Ads(5);
    WriteBytes(adPath, five);
    WriteBytes(journalPath, Entry(2, five, Record(2, 1)) + std::string(4, '\0'));
    // Names taken for this second and the next two: the start, within them, takes the next counter.
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 3; ++s) {
        const std::time_t t = now + s;
        std::tm local {};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        WriteBytes(journalPath + ".defekt-" + stamp + "-1", "frueher");
    }
    const store::Outcome started = store::OpenAdFile(adPath, form, adFile);
    ASSERT_TRUE(started.ok()) << started.message;
    std::string aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (ReadBytes(entry.path()) == Entry(2, five, Record(2, 1)) + std::string(4, '\0')) aside = entry.path().filename();
    }
    ASSERT_EQ(aside.size(), std::string("ANZEIGEN.JNL.defekt-20261214-093012-2").size()) << aside;
    EXPECT_EQ(aside.substr(aside.size() - 2), "-2");
    EXPECT_EQ(started.notice, "Das Journal ANZEIGEN.JNL hatte keinen brauchbaren Eintrag:\n"
                              "Hinter seinem Eintrag stehen noch weitere Bytes.\n"
                              "Es liegt jetzt unter " + aside + ".\n"
                              "Es war f\x81r Anzeige Nr. 2; die Anzeigendatei blieb, wie sie war.");
    EXPECT_EQ(ReadBytes(adPath), five);
}

// A journal to be set aside in a folder where the user may write the Ad file but rename nothing: the start
// refuses and says so, and nothing is touched.
TEST_F(JournalTest, AJournalThatCannotBeSetAsideStopsTheStart) {
    WriteBytes(adPath, Ads(2));
    WriteBytes(journalPath, "fremd");
    chmod(adPath.c_str(), 0666);
    chmod(journalPath.c_str(), 0666);
    chown(journalPath.c_str(), 65534, 65534);
    chmod(dir.c_str(), 0555);
    auto [status, out] = RunChild(dir + "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        store::AdFile file;
        const store::Outcome outcome = store::OpenAdFile(adPath, form, file);
        return outcome.message == "Es hat keinen brauchbaren Eintrag (es enth\x84lt fremde Daten, keinen Eintrag von "
                                  "Sulvara). Sulvara startet so nicht und l\x84sst alles, wie es ist: bitte das "
                                  "Journal umbenennen oder entfernen." &&
                       outcome.error == sys::Error{EACCES, sys::Doing::SetJournalAside, journalPath}
                   ? 0
                   : 1;
    });
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(adPath), Ads(2));
    EXPECT_EQ(ReadBytes(journalPath), "fremd");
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
    EXPECT_EQ(ReadBytes(journalPath), Entry(1, Ads(3), Record(1, 5)));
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
    const std::string entry = Entry(2, Ads(1), Record(2, 3));
    WriteBytes(adPath, torn);
    WriteBytes(journalPath, entry);
    chmod(adPath.c_str(), 0444);
    chmod(dir.c_str(), 0755);
    auto [status, out] = RunChild(dir + "out", [&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 100;
        store::AdFile file;
        if (!store::OpenAdFile(adPath, form, file).ok()) return 1;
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
        if (!store::OpenAdFile(adPath, form, file).ok()) return 1;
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

// A disk without room for the journal (its making, writing or syncing fails so): F10 over a stored ad
// goes straight into the Ad file, a failed write still taken back; an append says the disk is full.
TEST_F(JournalTest, ADiskWithoutRoomForTheJournalStillOverwrites) {
    struct Case {
        faults::Call call;
        int error;
        int times;
        std::int32_t n;
        bool stored;
    };
    const Case cases[] = {
        {faults::Call::Open, ENOSPC, -1, 2, true},     {faults::Call::Open, ENOSPC, -1, 3, false},
        {faults::Call::Pwrite, EDQUOT, -1, 2, true},   {faults::Call::Pwrite, EDQUOT, -1, 3, false},
        {faults::Call::Fdatasync, ENOSPC, 1, 2, true}, {faults::Call::Fdatasync, EDQUOT, 1, 3, false},
    };
    for (const Case& c : cases) {
        const std::string where = std::string(faults::NameOf(c.call)) + " " + std::to_string(c.error) + " ad " + std::to_string(c.n);
        WriteBytes(adPath, Ads(2));
        ASSERT_TRUE(Open());
        {
            faults::Armed full({c.call, faults::Mode::Fail, c.error, 0, c.times, "ANZEIGEN.JNL"});
            const store::StoreResult result = store::StoreAd(adFile, form, c.n, Values(Record(c.n, 4)));
            EXPECT_EQ(result.ok(), c.stored) << where;
            EXPECT_EQ(result.error.number, c.stored ? 0 : c.error) << where;
        }
        const std::string stored = c.n == 2 ? Ads(1) + Record(2, 4) : Ads(2) + Record(3, 4);
        EXPECT_EQ(ReadBytes(adPath), c.stored ? stored : Ads(2)) << where;
        store::CloseAdFile(adFile);
        EXPECT_FALSE(std::filesystem::exists(journalPath)) << where;
    }
    // Without the journal, a write torn by an error is still taken back.
    WriteBytes(adPath, Ads(2));
    ASSERT_TRUE(Open());
    faults::Armed full({faults::Call::Open, faults::Mode::Fail, ENOSPC, 0, -1, "ANZEIGEN.JNL"});
    faults::Also({faults::Call::Pwrite, faults::Mode::HalfThenFail, EIO, 0, 1, "ANZEIGEN.DAT"});
    EXPECT_EQ(store::StoreAd(adFile, form, 1, Values(Record(1, 4))).stored, store::Stored::No);
    EXPECT_EQ(ReadBytes(adPath), Ads(2));
}

// A journal that cannot be settled ends the program with the error report, naming the ad.
TEST_F(JournalTest, AJournalThatCannotBeSettledIsAFailure) {
    WriteBytes(adPath, Ads(3));
    const std::string entry = Entry(2, Ads(3), Record(2, 7));
    WriteBytes(journalPath, entry);
    faults::Armed failingWrite({faults::Call::Pwrite, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.DAT"});
    const store::Outcome outcome = store::OpenAdFile(adPath, form, adFile);
    EXPECT_EQ(outcome.message, "");
    EXPECT_EQ(outcome.error, (sys::Error{EIO, sys::Doing::ReplayJournal, adPath, 2}));
    EXPECT_EQ(adFile.fd, -1);
    EXPECT_EQ(ReadBytes(journalPath), entry) << "kept for the next start";
}

TEST_F(JournalTest, ItsNameFollowsTheAdFiles) {
    EXPECT_EQ(store::JournalPath("/p/ANZEIGEN.DAT"), "/p/ANZEIGEN.JNL");
    EXPECT_EQ(store::JournalPath("/p/anzeigen.dat"), "/p/anzeigen.jnl");
    EXPECT_EQ(store::JournalPath("/p/Anzeigen.Dat"), "/p/Anzeigen.JNL");
    EXPECT_EQ(store::JournalPath("ads"), "ads.jnl");
    EXPECT_EQ(store::JournalPath("/p/ADS"), "/p/ADS.JNL");
    EXPECT_EQ(store::JournalPath("/p/alt.jnl"), "/p/alt.jnl.jnl");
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
    EXPECT_EQ(beyondNew.error, (sys::Error{EINVAL, sys::Doing::StoreAd, adFile.path, 4}));
    EXPECT_EQ(ReadBytes(adPath), Ads(2));
    store::CloseAdFile(adFile);

    store::FormTemplate oneByte;
    oneByte.Fields = {{1, 1, "x"}};
    const std::int64_t largest = std::numeric_limits<std::int32_t>::max() - 1;
    ASSERT_TRUE(store::OpenAdFile(adPath, oneByte, adFile).ok());
    ASSERT_EQ(ftruncate(adFile.fd, largest + 5), 0);  // sparse: ads beyond the largest number
    ASSERT_EQ(store_test::CountAds(adFile), largest);
    for (std::int64_t n : {largest + 1, std::int64_t{std::numeric_limits<std::int32_t>::max()}}) {
        const store::StoreResult refused = store::StoreAd(adFile, oneByte, static_cast<std::int32_t>(n), {"Z"});
        EXPECT_EQ(refused.stored, store::Stored::No) << n;
        EXPECT_EQ(refused.error.number, EFBIG) << n;
    }
    ASSERT_TRUE(store::StoreAd(adFile, oneByte, static_cast<std::int32_t>(largest), {"Y"}).ok());
    char byte[2] = {};
    ASSERT_EQ(pread(adFile.fd, byte, 2, largest - 1), 2);
    EXPECT_EQ(std::string(byte, 2), std::string("Y\0", 2)) << "ad 2^31 - 2 stored, the one after it untouched";
    EXPECT_EQ(store::detail::FileLength(adFile.fd), largest + 5);
}

}  // namespace
