// The Ad file's hot paths, run on every turn of the main loop: counting the ads and loading one. Both go
// straight to a byte offset, so their cost must not grow with the number of stored ads: the same form's
// Ad file with 10 records and with 1,000,000 records (about 1 GB with the shipped form).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "store/store.h"
#include "sys/sys.h"

namespace {

// The program's reads, as its main loop makes them (a failure would end it).
std::int32_t CountAds(const store::AdFile& adFile) {
    std::int32_t count = 0;
    if (store::ReadAdCount(adFile, count).failed()) std::abort();
    return count;
}

const std::filesystem::path kShippedForm =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "Sulvara.use";

// A program directory with the shipped form and an Ad file of `count` records, opened.
struct AdFileSetup {
    std::string dir;
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;

    explicit AdFileSetup(std::int32_t count) {
        // Under TMPDIR: the large file may need a disk of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "sulvara-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern + "/";
        std::filesystem::copy_file(kShippedForm, dir + "Sulvara.use");
        store::Outcome outcome =
            store::LoadFormTemplate(dir + "Sulvara.use", dir + "anzeigen.dat", form, adFile, values);
        if (!outcome.ok()) std::abort();
        Fill(count);
    }
    ~AdFileSetup() {
        store::CloseAdFile(adFile);
        std::filesystem::remove_all(dir);
    }

    // Real records (no holes), written a thousand at a time.
    void Fill(std::int32_t count) {
        const std::size_t recordLength = static_cast<std::size_t>(form.RecordLength());
        std::string block;
        for (int i = 0; i < 1000; ++i) {
            std::string record(recordLength, ' ');
            for (std::size_t p = 0; p < recordLength; ++p) record[p] = static_cast<char>('A' + (i + p) % 26);
            block += record;
        }
        std::int64_t written = 0;
        const std::int64_t total = static_cast<std::int64_t>(count) * form.RecordLength();
        while (written < total) {
            const auto size = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), total - written));
            if (sys::WriteAt(adFile.fd, std::string_view(block.data(), size), written) != 0) std::abort();
            written += static_cast<std::int64_t>(size);
        }
        if (CountAds(adFile) != count) std::abort();
    }
};

void LoadAd(AdFileSetup& setup, std::int32_t n) {
    if (store::ReadAd(setup.adFile, setup.form, n, setup.values).failed()) std::abort();
}

AdFileSetup& SetupFor(std::int32_t count) {
    static std::map<std::int32_t, std::unique_ptr<AdFileSetup>> setups;
    auto& setup = setups[count];
    if (!setup) setup = std::make_unique<AdFileSetup>(count);
    return *setup;
}

void BM_CountAds(benchmark::State& state) {
    AdFileSetup& setup = SetupFor(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CountAds(setup.adFile));
}

// Ads picked all over the file, as moving around with the position bar does. On the large file each one is
// a different page of the page cache, so memory misses add a little; the work is the same.
void BM_LoadAd(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    AdFileSetup& setup = SetupFor(count);
    std::uint64_t random = 88172645463325252u;
    for (auto _ : state) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        const auto n = static_cast<std::int32_t>(random % static_cast<std::uint64_t>(count)) + 1;
        LoadAd(setup, n);
        benchmark::DoNotOptimize(setup.values.data());
    }
    state.counters["RecordLength"] = setup.form.RecordLength();
}

// The last stored ad again and again: the record itself stays in the CPU caches, so what is left is the
// cost of finding it.
void BM_LoadLastAd(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    AdFileSetup& setup = SetupFor(count);
    for (auto _ : state) {
        LoadAd(setup, count);
        benchmark::DoNotOptimize(setup.values.data());
    }
}

// The new, empty ad after the last one: no read at all.
void BM_LoadNewAd(benchmark::State& state) {
    const auto count = static_cast<std::int32_t>(state.range(0));
    AdFileSetup& setup = SetupFor(count);
    for (auto _ : state) {
        LoadAd(setup, count + 1);
        benchmark::DoNotOptimize(setup.values.data());
    }
}

BENCHMARK(BM_CountAds)->Arg(10)->Arg(1'000'000);
BENCHMARK(BM_LoadAd)->Arg(10)->Arg(1'000'000);
BENCHMARK(BM_LoadLastAd)->Arg(10)->Arg(1'000'000);
BENCHMARK(BM_LoadNewAd)->Arg(10)->Arg(1'000'000);

}  // namespace

BENCHMARK_MAIN();
