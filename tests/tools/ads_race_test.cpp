// sulvara-ads beside a program that stores: a writer stores the same ad again and again through the store,
// all A's and all B's in turn, while the real tool exports the Ad file, or copies it, again and again. Every
// read must give that ad whole, old or new, never half of each. On tmpfs, where nothing slows the writes
// down, the reads and writes overlap most often.
//
// The normal run makes a few hundred reads of each kind; SULVARA_RACE_READS sets another number (2000 for
// the full run).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "store/store.h"
#include "test_files.h"

namespace {

const std::string kShippedForm = SULVARA_SOURCE_DIR "/data/Sulvara.use";
constexpr int kAds = 6;
constexpr std::int32_t kRacedAd = 4;
constexpr int kNormalReads = 250;

int Reads() {
    const char* reads = std::getenv("SULVARA_RACE_READS");
    return reads != nullptr && std::atoi(reads) > 0 ? std::atoi(reads) : kNormalReads;
}

// What a read found in the raced ad: all A's, all B's, or both (a mix), or something else.
enum class Found { A, B, Mixed, Other };

Found Classify(const std::string& bytes) {
    const bool hasA = bytes.find('A') != std::string::npos, hasB = bytes.find('B') != std::string::npos;
    if (bytes.find_first_not_of("AB") != std::string::npos) return Found::Other;
    return hasA && hasB ? Found::Mixed : hasA ? Found::A : hasB ? Found::B : Found::Other;
}

struct Tally {
    int reads = 0, a = 0, b = 0, mixed = 0, other = 0;
    void Add(Found found) {
        ++reads;
        a += found == Found::A;
        b += found == Found::B;
        mixed += found == Found::Mixed;
        other += found == Found::Other;
    }
};

struct AdsRaceTest : ::testing::Test {
    std::string dir;
    store::FormTemplate form;
    std::vector<std::string> records;  // what the Ad file holds, ad 4 as all A's
    pid_t writer = -1;
    int stopWriter = -1;  // closed to stop the writer

    void SetUp() override {
        std::string pattern = "/dev/shm/sulvara-race-XXXXXX";
        if (!std::filesystem::is_directory("/dev/shm") || mkdtemp(pattern.data()) == nullptr) {
            GTEST_SKIP() << "no tmpfs at /dev/shm";
        }
        dir = pattern + "/";
        ASSERT_TRUE(store::ReadFormTemplate(kShippedForm, form).ok());
        std::filesystem::copy_file(kShippedForm, dir + "Sulvara.use");
        std::string file;
        for (int n = 1; n <= kAds; ++n) {
            records.push_back(std::string(static_cast<std::size_t>(form.RecordLength()), n == kRacedAd ? 'A' : '0' + n));
            file += records.back();
        }
        testfiles::WriteBytes(dir + "ANZEIGEN.DAT", file);
    }

    void TearDown() override {
        StopWriter();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    static store::FieldValues AllOf(const store::FormTemplate& form, char letter) {
        store::FieldValues values;
        for (const store::Field& field : form.Fields) values.emplace_back(field.Mask.size(), letter);
        return values;
    }

    // The writer: the program's store, storing ad 4 as all B's, all A's, all B's ... until stopped; then
    // it writes how many F10 stored the ad and how many did not, with the reason of the last refusal.
    void StartWriter() {
        int stop[2];
        ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
        std::fflush(nullptr);
        writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            close(stop[1]);
            store::FormTemplate form;
            store::AdFile adFile;
            store::FieldValues values;
            if (!store::LoadFormTemplate(dir + "Sulvara.use", dir + "ANZEIGEN.DAT", form, adFile, values).ok()) _exit(3);
            const store::FieldValues letters[] = {AllOf(form, 'B'), AllOf(form, 'A')};
            long stored = 0, refused = 0;
            int lastError = 0;
            pollfd stopped{stop[0], POLLIN, 0};
            for (long i = 0; poll(&stopped, 1, 0) == 0; ++i) {
                const store::StoreResult result = store::StoreAd(adFile, form, kRacedAd, letters[i % 2]);
                if (result.ok()) {
                    ++stored;
                } else {
                    ++refused;
                    lastError = result.error.number;
                }
            }
            store::CloseAdFile(adFile);
            testfiles::WriteBytes(dir + "writer.txt", std::to_string(stored) + " " + std::to_string(refused) + " " +
                                                          std::to_string(lastError));
            _exit(0);
        }
        close(stop[0]);
        stopWriter = stop[1];
    }

    // Stops the writer; how many F10 it stored.
    long StopWriter() {
        if (writer <= 0) return 0;
        close(stopWriter);
        int status = 0;
        waitpid(writer, &status, 0);
        writer = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        long stored = 0, refused = 0;
        int lastError = 0;
        EXPECT_EQ(std::sscanf(testfiles::ReadBytes(dir + "writer.txt").c_str(), "%ld %ld %d", &stored, &refused, &lastError), 3);
        EXPECT_EQ(refused, 0) << "F10 refused beside readers that only read for a moment: " << std::strerror(lastError);
        return stored;
    }

    testfiles::ProgramRun Tool(const std::vector<std::string>& args) {
        return testfiles::RunProgram(ADS_PATH, args, dir);
    }

    void Report(const char* what, const Tally& tally, long stored) {
        std::cout << tally.reads << " " << what << " while " << stored << " F10 stored ad " << kRacedAd << ": "
                  << tally.a << " all A, " << tally.b << " all B, " << tally.mixed << " mixed, " << tally.other
                  << " other\n";
        EXPECT_EQ(tally.mixed, 0) << what;
        EXPECT_EQ(tally.other, 0) << what;
        EXPECT_GT(tally.a, 0) << what << ": the reads must meet both versions, or they raced with nothing";
        EXPECT_GT(tally.b, 0) << what;
        EXPECT_GE(stored, tally.reads) << what << ": the writer must store all along";
    }
};

TEST_F(AdsRaceTest, AnExportNeverSeesHalfAnAd) {
    const int reads = Reads();
    StartWriter();
    Tally tally;
    const std::string expectedStart = std::to_string(kRacedAd) + ",";
    for (int i = 0; i < reads; ++i) {
        const testfiles::ProgramRun run = Tool({"export", "--format", "csv", dir});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = testfiles::LinesOf(run.out);
        ASSERT_EQ(rows.size(), kAds + 1u) << run.out;
        // The row of ad 4: its number, then its fields, separated by commas.
        std::string fields = rows[kRacedAd].substr(expectedStart.size(), rows[kRacedAd].size() - expectedStart.size() - 1);
        std::erase(fields, ',');
        ASSERT_EQ(rows[kRacedAd].rfind(expectedStart, 0), 0u) << rows[kRacedAd];
        tally.Add(Classify(fields));
        EXPECT_EQ(rows[kRacedAd + 1].substr(0, 4), std::to_string(kRacedAd + 1) + "," + std::string(2, '0' + kRacedAd + 1));
    }
    Report("exports", tally, StopWriter());
}

TEST_F(AdsRaceTest, ACopyNeverHoldsHalfAnAd) {
    const int reads = Reads();
    StartWriter();
    Tally tally;
    const std::size_t recordLength = static_cast<std::size_t>(form.RecordLength());
    for (int i = 0; i < reads; ++i) {
        const std::string copy = dir + "copy/ANZEIGEN.DAT";
        std::filesystem::create_directory(dir + "copy");
        const testfiles::ProgramRun run = Tool({"copy", dir, copy});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = testfiles::ReadBytes(copy);
        ASSERT_EQ(bytes.size(), kAds * recordLength);
        tally.Add(Classify(bytes.substr((kRacedAd - 1) * recordLength, recordLength)));
        for (int n = 1; n <= kAds; ++n) {
            if (n == kRacedAd) continue;
            EXPECT_EQ(bytes.substr((n - 1) * recordLength, recordLength), records[n - 1]) << n;
        }
        std::filesystem::remove_all(dir + "copy");
    }
    Report("copies", tally, StopWriter());
}

}  // namespace
