// Crashes while ads are stored: the process killed (SIGKILL) before every system call of a start, an F10
// and the end, and half way through every read and write; then killed at random moments, over a thousand
// times, while it stores ads in a loop. After each kill: the Ad file holds a whole number of records, each
// its old or its new contents, never a mix; and the program starts on it normally (the store's start, and
// now and then the real program in a pseudo-terminal, showing its main screen).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_test.h"
#include "fault_table.h"
#include "harness.h"
#include "seam.h"
#include "small_form.h"
#include "store/internal.h"
#include "store/store.h"
#include "test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer, a small quarantine of freed memory: by default it keeps up to 256 MB of it in
// use, which each of the thousand forks below then copies. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=8"; }
#endif

namespace {

using faults::Call;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// Runs `body` in a child process and waits for it: true when SIGKILL ended it.
template <typename Body>
bool KilledIn(Body body) {
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// ---------------------------------------------------------------------------------------------------------
// Killed at every point

class KilledAtEveryCall : public ::testing::Test {
protected:
    void SetUp() override { faults::SkipSyncs(true); }  // a kill keeps what is in the page cache
    void TearDown() override { faults::SkipSyncs(false); }

    void Prepare(const std::string& file, const std::string& journal) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) std::filesystem::remove_all(entry.path());
        WriteBytes(dir / "Sulvara.use", smallform::kForm);
        WriteBytes(dir / "ANZEIGEN.DAT", file);
        if (!journal.empty()) WriteBytes(dir / "ANZEIGEN.JNL", journal);
    }

    // The program's steps: its start, F10 on ad n (none for 0), its end.
    void Perform(std::int32_t n, const std::string& record) {
        store::FormTemplate form;
        store::AdFile adFile;
        store::FieldValues values;
        if (!store::LoadFormTemplate(dir / "Sulvara.use", dir / "anzeigen.dat", form, adFile, values).ok()) return;
        if (n > 0) store::StoreAd(adFile, form, n, smallform::Values(record));
        store::CloseAdFile(adFile);
    }


    // Kills the steps before each call they make and half way through each read and write. Before the
    // journal's entry is written whole, the next start finds the old records; from then on, the new.
    void KillEverywhere(const std::string& name, const std::string& old, const std::string& journal,
                        std::int32_t n, const std::string& record) {
        Prepare(old, journal);
        // The folder's own calls too (its path as a descriptor gives it has no trailing slash).
        faults::StartTrace(std::filesystem::path(dir.path).parent_path());
        Perform(n, record);
        const std::vector<faults::Traced> trace = faults::TakeTrace();
        const std::string now = smallform::NextStart(dir);
        std::size_t entryWritten = trace.size();  // the call that writes the journal's entry
        for (std::size_t i = 0; i < trace.size(); ++i) {
            if (trace[i].call == Call::Pwrite && trace[i].path.ends_with("ANZEIGEN.JNL")) entryWritten = std::min(entryWritten, i);
        }
        int kills = 0;
        for (std::size_t i = 0; i < trace.size(); ++i) {
            for (faults::Mode mode : {faults::Mode::KillBefore, faults::Mode::KillHalfway}) {
                if (mode == faults::Mode::KillHalfway && !faulttable::Transfers(trace[i].call)) continue;
                const std::string where = name + ", call " + std::to_string(i) + " " + faults::NameOf(trace[i].call) +
                                          " " + trace[i].path + (mode == faults::Mode::KillBefore ? ": killed before" : ": killed half way");
                Prepare(old, journal);
                const bool killed = KilledIn([&] {
                    faults::Arm({trace[i].call, mode, 0, faulttable::SkipFor(trace, i), 1, trace[i].path, true});
                    Perform(n, record);
                });
                // A read of a file's end has no half to stop in: the steps then run to their end.
                if (!killed && mode == faults::Mode::KillHalfway) continue;
                ASSERT_TRUE(killed) << where;
                ++kills;
                const bool entryWhole = i > entryWritten;
                const std::string next = smallform::NextStart(dir);
                if (journal.empty()) {
                    EXPECT_EQ(next, entryWhole ? now : old) << where;
                } else {
                    EXPECT_EQ(next, now) << where << ": the left journal is settled by whichever start gets through";
                }
            }
        }
        std::cout << name << ": " << trace.size() << " calls, killed " << kills << " times\n";
    }

    testfiles::TempDir dir{"sulvara-killed"};
};

TEST_F(KilledAtEveryCall, F10OverAStoredAd) {
    KillEverywhere("F10 on ad 2 of 3", smallform::Ads(3), "", 2, smallform::Record(2, 1));
}

TEST_F(KilledAtEveryCall, F10AppendingANewAd) {
    KillEverywhere("F10 on the new ad 4", smallform::Ads(3), "", 4, smallform::Record(4, 1));
}

TEST_F(KilledAtEveryCall, F10PastADamagedLastRecord) {
    KillEverywhere("F10 on ad 5 after 3 ads and 15 bytes", smallform::Ads(3) + std::string(15, 'Q'), "", 5,
                   smallform::Record(5, 1));
}

TEST_F(KilledAtEveryCall, AStartSettlingAJournal) {
    const std::string old = smallform::Ads(3);
    const std::string entry = smallform::Entry(2, old, smallform::Record(2, 1));
    const std::string torn = old.substr(0, 30) + smallform::Record(2, 1).substr(6, 10) + old.substr(40);
    KillEverywhere("a start after an F10 torn half way", torn, entry, 0, "");
}

// ---------------------------------------------------------------------------------------------------------
// Killed at random moments

// The shipped form's records: ad n of generation g names both in its rubric, and every other byte follows
// from them, so that a record that is not wholly one version is seen at once.
std::string Version(int n, std::uint64_t g) {
    char head[32];
    std::snprintf(head, sizeof head, "A%06dG%017" PRIu64, n, g);
    std::string record(head, apptest::kRubricWidth);
    std::uint64_t x = (static_cast<std::uint64_t>(n) << 40) ^ g ^ 0x9E3779B97F4A7C15ULL;
    while (record.size() < static_cast<std::size_t>(apptest::kRecordLength)) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        record += static_cast<char>('0' + x % 75);
    }
    return record;
}

// The generation of a record that is wholly one version of ad n; -1 when it is not.
std::int64_t GenerationOf(std::string_view record, int n) {
    int number = 0;
    std::uint64_t g = 0;
    if (std::sscanf(std::string(record.substr(0, apptest::kRubricWidth)).c_str(), "A%6dG%17" SCNu64, &number, &g) != 2)
        return -1;
    return number == n && Version(n, g) == record ? static_cast<std::int64_t>(g) : -1;
}

store::FieldValues Fields(const std::string& record) {
    store::FieldValues values;
    std::size_t at = 0;
    for (int width : {apptest::kRubricWidth, apptest::kNameWidth}) {
        values.push_back(record.substr(at, static_cast<std::size_t>(width)));
        at += static_cast<std::size_t>(width);
    }
    for (int line = 0; line < 12; ++line, at += apptest::kTextWidth) values.push_back(record.substr(at, apptest::kTextWidth));
    values.push_back(record.substr(at));
    return values;
}

constexpr int kTrials = 1000;
constexpr int kMostAds = 40;           // then F10 only overwrites
constexpr int kProgramEvery = 100;     // trials between starts of the real program
constexpr int kLongestDelayUs = 8000;

// The child: the program's start, then F10 on random ads, appending now and then, until it is killed.
[[noreturn]] void StoreUntilKilled(const std::string& dir, std::uint64_t firstGeneration, unsigned seed, bool skipSyncs) {
    faults::SkipSyncs(skipSyncs);
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    if (!store::LoadFormTemplate(dir + "/Sulvara.use", dir + "/anzeigen.dat", form, adFile, values).ok()) _exit(2);
    std::mt19937 random(seed);
    for (std::uint64_t g = firstGeneration; g < firstGeneration + 1'000'000; ++g) {
        std::int32_t count = 0;
        if (store::ReadAdCount(adFile, count).failed()) _exit(3);
        const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(count < kMostAds ? count + 1 : count));
        if (!store::StoreAd(adFile, form, n, Fields(Version(n, g))).ok()) _exit(4);
    }
    _exit(5);
}

struct Tally {
    int trials = 0, torn = 0, pendingJournals = 0, tornJournals = 0, programStarts = 0;
};

class KilledAtRandom : public ::testing::Test {
protected:
    // Before anything settles it: every record wholly a version, or covered by the journal's entry.
    void CheckAsLeft(Tally& tally, const std::string& where) {
        const std::string file = ReadBytes(dir.File("ANZEIGEN.DAT"));
        const std::string journal = ReadBytes(dir.File("ANZEIGEN.JNL"));
        store::detail::JournalEntry entry;
        const bool pending = store::detail::DecodeEntry(journal, apptest::kRecordLength, entry);
        if (!journal.empty() && !pending) ++tally.tornJournals;
        tally.pendingJournals += pending;
        const std::size_t R = apptest::kRecordLength;
        bool torn = false;
        for (std::size_t i = 0; i * R < file.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            const std::string_view record = std::string_view(file).substr(i * R, R);
            if (record.size() == R && GenerationOf(record, n) >= 0) continue;
            torn = true;
            EXPECT_TRUE(pending && entry.adNumber == n) << where << ": ad " << n << " is torn, and the journal does not hold it";
        }
        tally.torn += torn;
    }

    // After a start: whole records, each wholly a version no older than the one seen before.
    void CheckSettled(const std::string& where) {
        const std::string file = ReadBytes(dir.File("ANZEIGEN.DAT"));
        const std::size_t R = apptest::kRecordLength;
        ASSERT_EQ(file.size() % R, 0u) << where;
        ASSERT_GE(file.size() / R, seen.size()) << where << ": records lost";
        seen.resize(file.size() / R, 0);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::int64_t g = GenerationOf(std::string_view(file).substr(i * R, R), static_cast<int>(i) + 1);
            ASSERT_GE(g, seen[i]) << where << ": ad " << i + 1 << " is a mix or older than before";
            seen[i] = g;
        }
        ASSERT_FALSE(std::filesystem::exists(dir.File("ANZEIGEN.JNL"))) << where << ": the end removes the journal";
    }

    // A start as the program makes it, through the store.
    void StartWithTheStore() {
        store::FormTemplate form;
        store::AdFile adFile;
        store::FieldValues values;
        ASSERT_TRUE(store::LoadFormTemplate(dir.File("Sulvara.use"), dir.File("anzeigen.dat"), form, adFile, values).ok());
        store::CloseAdFile(adFile);
    }

    // The real program: its main screen with ad 1 and the count of ads, then ESC.
    void StartTheProgram(const std::string& where) {
        e2e::Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle()) << where;
        EXPECT_EQ(apptest::StatusAdNumber(s), 1) << where << "\n" << s.Dump();
        const std::string file = ReadBytes(dir.File("ANZEIGEN.DAT"));
        EXPECT_EQ(s.Text(apptest::kRubricRow, apptest::kRubricCol, apptest::kRubricWidth),
                  file.substr(0, apptest::kRubricWidth))
            << where << "\n" << s.Dump();
        s.Key(VTERM_KEY_ESCAPE);
        ASSERT_TRUE(s.WaitExit()) << where;
        EXPECT_TRUE(apptest::ExitedWith(s, 0)) << where;
    }

    e2e::ProgramDir dir;
    std::vector<std::int64_t> seen;
};

TEST_F(KilledAtRandom, AThousandKillsWhileStoring) {
    std::string first;
    for (int n = 1; n <= 5; ++n) first += Version(n, 0);
    dir.Write("ANZEIGEN.DAT", first);
    std::mt19937 random(20240614);
    Tally tally;
    const auto started = std::chrono::steady_clock::now();
    for (int trial = 1; trial <= kTrials; ++trial) {
        const std::string where = "trial " + std::to_string(trial);
        // Every other child skips the disk's syncs: it stores thousands of ads a second, so that the kills
        // fall inside the writes far more often.
        const bool skipSyncs = trial % 2 == 0;
        const unsigned seed = static_cast<unsigned>(random());
        const auto delay = std::chrono::microseconds(random() % kLongestDelayUs);
        const pid_t pid = fork();
        if (pid == 0) StoreUntilKilled(dir.Path(), static_cast<std::uint64_t>(trial) * 1'000'000, seed, skipSyncs);
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << where << ": the child ended with " << WEXITSTATUS(status);
        ++tally.trials;
        CheckAsLeft(tally, where);
        if (trial % kProgramEvery == 0) {
            StartTheProgram(where);
            ++tally.programStarts;
        } else {
            StartWithTheStore();
        }
        CheckSettled(where);
        if (HasFatalFailure()) return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << tally.trials << " kills in " << seconds << " s: " << tally.pendingJournals
              << " inside an F10 with its journal entry whole, " << tally.torn
              << " of them with a record torn or an append cut short that the journal completed, " << tally.tornJournals
              << " a torn journal entry that was dropped; " << tally.programStarts << " starts of the program; "
              << seen.size() << " ads at the end\n";
}

}  // namespace
