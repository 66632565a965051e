// Every system call of the ad store made to fail in turn, through the store's own functions: each call
// that a start, an F10, a load or the end makes, with every errno, and reads and writes also cut short or
// torn half way. Nothing may be lost and no record left partly written: F10 goes on with its result
// (stored, not stored, or written but not confirmed by the disk), every other failure is one that ends the
// program with the error report, and a signal that interrupts a call or a short transfer changes nothing.
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_table.h"
#include "seam.h"
#include "small_form.h"
#include "store/store.h"
#include "test_files.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

using faults::Call;
using faulttable::Variant;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

using smallform::Ads;
using smallform::kForm;
using smallform::kRecordLength;
using smallform::Record;

struct Scenario {
    const char* name;
    std::string file;          // the Ad file before
    bool noFile = false;       // there is none: the start makes it
    std::string journal;       // a journal left by an F10 that was cut short
    std::int32_t store = 0;    // the ad that F10 stores (0: none)
    std::string record;
    bool reads = false;        // counts the ads and loads ad 2
};

// What one run of a scenario gave, in a word for the table, and the Ad file after it.
struct Result {
    std::string outcome;
    bool failed = false;  // the start or a read failed: the program would end with the error report
    store::Stored stored = store::Stored::Yes;
    std::string file;
    std::string message;  // a refusal
    int error = 0;        // the errno of a failed start
};

class StoreFaults : public ::testing::Test {
protected:
    void SetUp() override { faults::SkipSyncs(true); }
    void TearDown() override {
        faults::Disarm();
        faults::SkipSyncs(false);
    }

    // The folder as the scenario starts: its form, its Ad file and journal, nothing else.
    void Prepare(const Scenario& scenario) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove_all(entry.path());
        WriteBytes(dir / "Sulvara.use", kForm);
        if (!scenario.noFile) WriteBytes(dir / "ANZEIGEN.DAT", scenario.file);
        if (!scenario.journal.empty()) WriteBytes(dir / "ANZEIGEN.JNL", scenario.journal);
    }

    // The program's steps: the start, F10, counting and loading, the end.
    Result Perform(const Scenario& scenario) {
        Result run;
        store::FormTemplate form;
        store::AdFile adFile;
        store::FieldValues values;
        const store::Outcome opened = store::LoadFormTemplate(dir / "Sulvara.use", dir / "anzeigen.dat", form, adFile, values);
        if (!opened.ok()) {
            run.failed = true;
            run.message = opened.message;
            run.error = opened.error.number;
            run.outcome = opened.message.empty() ? "Fehlerbericht beim Start" : "Start verweigert (andere Kopie)";
        } else {
            if (scenario.store != 0) {
                const store::StoreResult result =
                    store::StoreAd(adFile, form, scenario.store, smallform::Values(scenario.record));
                run.stored = result.stored;
                run.outcome = result.stored == store::Stored::Yes   ? "gesichert"
                              : result.stored == store::Stored::No ? "NICHT gesichert (Meldung)"
                                                                   : "geschrieben, nicht best\xC3\xA4tigt (Meldung)";
            }
            if (scenario.reads) {
                std::int32_t count = 0;
                store::FieldValues ad = {"vorher"};
                sys::Error read = store::ReadAdCount(adFile, count);
                if (!read.failed()) read = store::ReadAd(adFile, form, 2, ad);
                run.failed = read.failed();
                run.outcome = run.failed ? "Fehlerbericht beim Lesen" : "gelesen";
                if (run.failed) {
                    EXPECT_EQ(ad, store::FieldValues{"vorher"}) << "a failed load leaves the values as they were";
                } else {
                    EXPECT_EQ(count, 3);
                    EXPECT_EQ(ad[0] + ad[1] + ad[2], Record(2));
                }
            }
            if (run.outcome.empty()) run.outcome = "gestartet";
            store::CloseAdFile(adFile);
        }
        run.file = ReadBytes(dir / "ANZEIGEN.DAT");
        return run;
    }


    // Runs the scenario once without faults for its calls and its result, then once for each call and
    // each way it can fail.
    void MakeEachCallFail(const Scenario& scenario) {
        Prepare(scenario);
        // The folder's own calls too (its path as a descriptor gives it has no trailing slash).
        faults::StartTrace(std::filesystem::path(dir.path).parent_path());
        const Result clean = Perform(scenario);
        const std::vector<faults::Traced> trace = faults::TakeTrace();
        const std::string settled = smallform::NextStart(dir);  // what the scenario leaves, for good
        ASSERT_FALSE(clean.failed) << scenario.name;
        ASSERT_FALSE(trace.empty());
        const std::string old = scenario.noFile ? "" : scenario.file;
        int runs = 0;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            for (const Variant& variant : faulttable::Variants()) {
                if (!faulttable::Applies(trace[i].call, variant)) continue;
                const std::string where = std::string(scenario.name) + ", call " + std::to_string(i) + " " +
                                          faults::NameOf(trace[i].call) + " " + trace[i].path + ": " + variant.name;
                Prepare(scenario);
                Result run;
                {
                    faults::Armed fault({trace[i].call, variant.mode, variant.error, faulttable::SkipFor(trace, i), 1,
                                         trace[i].path, true});
                    run = Perform(scenario);
                    // A torn read at the end of a file has nothing left to fail after its half.
                    if (variant.mode != faults::Mode::HalfThenFail) {
                        ASSERT_EQ(faults::Hits(), 1) << where;
                    }
                }
                ++runs;
                const std::string file = trace[i].path.size() <= dir.path.size() ? "(Ordner)" : trace[i].path.substr(dir.path.size());
                table.Note(trace[i].call, file, variant.name, run.outcome);
                Check(scenario, variant, clean, run, old, settled, where);
                CheckNoRoomForTheJournal(scenario, trace[i], variant, run, where);
            }
        }
        std::cout << scenario.name << ": " << trace.size() << " calls, " << runs << " runs with a fault\n";
    }

    void Check(const Scenario& scenario, const Variant& variant, const Result& clean, const Result& run,
               const std::string& old, const std::string& settled, const std::string& where) {
        if (faulttable::AskAgain(variant)) {
            EXPECT_EQ(run.outcome, clean.outcome) << where << ": asked again, nothing comes of it";
            EXPECT_EQ(run.file, clean.file) << where;
        }
        // A start that fails says why: the failed call, or the other copy that holds the lock.
        if (run.failed && !scenario.reads) {
            EXPECT_TRUE(run.error == variant.error || run.message.find("anderen Kopie") != std::string::npos)
                << where << ": " << run.error << " " << run.message;
        }
        // What the Ad file holds now and after the next start: the old records or the new, never a mix.
        const bool isNew = !run.failed && run.stored != store::Stored::No && scenario.store != 0;
        if (scenario.journal.empty()) {
            EXPECT_EQ(run.file, isNew ? settled : old) << where;
        }
        const std::string next = smallform::NextStart(dir);
        if (!scenario.journal.empty()) {
            EXPECT_EQ(next, settled) << where << ": a left journal is settled by the next start that can";
        } else {
            EXPECT_EQ(next, isNew ? settled : old) << where << ": after the next start";
        }
    }

    // Where the disk has no room for the journal (making, writing or syncing it fails so), F10 over a stored
    // ad goes straight into the file; an append is not stored.
    static void CheckNoRoomForTheJournal(const Scenario& scenario, const faults::Traced& call, const Variant& variant,
                                         const Result& run, const std::string& where) {
        const bool journalCall = call.path.ends_with(".JNL") &&
                                 (call.call == Call::Open || call.call == Call::Pwrite || call.call == Call::Fdatasync);
        if (scenario.store == 0 || run.failed || !journalCall || (variant.error != ENOSPC && variant.error != EDQUOT)) return;
        const bool overwrite = !scenario.noFile && static_cast<std::size_t>(scenario.store) * kRecordLength <= scenario.file.size();
        EXPECT_EQ(run.stored, overwrite ? store::Stored::Yes : store::Stored::No) << where;
    }

    testfiles::TempDir dir{"sulvara-faults"};
    static faulttable::Table table;

public:
    static void TearDownTestSuite() { std::cout << "What came of each failing call:\n" << table.Text(); }
};

faulttable::Table StoreFaults::table;

TEST_F(StoreFaults, F10OverAStoredAd) { MakeEachCallFail({"F10 on ad 2 of 3", Ads(3), false, "", 2, Record(2, 1)}); }

TEST_F(StoreFaults, F10AppendingANewAd) { MakeEachCallFail({"F10 on the new ad 4", Ads(3), false, "", 4, Record(4, 1)}); }

TEST_F(StoreFaults, F10PastADamagedLastRecord) {
    MakeEachCallFail({"F10 on ad 5 after 3 ads and 15 bytes", Ads(3) + std::string(15, 'Q'), false, "", 5, Record(5, 1)});
}

TEST_F(StoreFaults, F10OverADamagedLastRecord) {
    MakeEachCallFail({"F10 on ad 4 over 5 damaged bytes", Ads(3) + std::string(5, 'Q'), false, "", 4, Record(4, 1)});
}

TEST_F(StoreFaults, F10IntoANewAdFile) { MakeEachCallFail({"F10 into a new Ad file", "", true, "", 1, Record(1, 1)}); }

TEST_F(StoreFaults, StartSettlingALeftJournal) {
    const std::string torn = Ads(1) + Record(2, 1).substr(0, 13) + Ads(3).substr(kRecordLength + 13);
    // The entry as F10 writes it: the store's own encoding, taken from a journal it left pending.
    Prepare({"", Ads(3)});
    {
        store::FormTemplate form;
        store::AdFile adFile;
        store::FieldValues values;
        ASSERT_TRUE(store::LoadFormTemplate(dir / "Sulvara.use", dir / "anzeigen.dat", form, adFile, values).ok());
        faults::Armed unconfirmed({Call::Fdatasync, faults::Mode::Fail, EIO, 0, -1, "ANZEIGEN.DAT"});
        ASSERT_EQ(store::StoreAd(adFile, form, 2, smallform::Values(Record(2, 1))).stored, store::Stored::NotSynced);
        store::CloseAdFile(adFile);
    }
    const std::string entry = ReadBytes(dir / "ANZEIGEN.JNL");
    ASSERT_FALSE(entry.empty());
    MakeEachCallFail({"a start after an F10 torn half way", torn, false, entry});
}

TEST_F(StoreFaults, CountingAndLoading) { MakeEachCallFail({"counting and loading ad 2", Ads(3), false, "", 0, "", true}); }

}  // namespace
