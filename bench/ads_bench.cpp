// sulvara-ads on a big reader's file, beside its peers in the same run: a generated Ad file of 1,000,000
// records with the shipped form (about 1 GB, under TMPDIR, removed at the end) taken through
// `export --format csv`, `export --format json`, `check`, the xlsx export, and the filters for only what is
// new (`--unique` over the whole file, `--not-in` a previous export of its first 100,000 ads), beside
// `iconv -f CP437 -t UTF-8` over the same file (the peer: the same conversion, with nothing to cut or
// quote) and `cat` of it (the floor: reading the bytes). Each runs several times (the xlsx export once),
// output to /dev/null; the medians of the wall time and of the peak memory (the child's maximum resident
// set, from wait4) are printed, and for the filters the memory per different ad they keep.
//
// Targets: csv and json under 1 x the time of iconv, check under 2 x, each under 8 MiB of peak memory;
// the xlsx export under 64 MiB (its time is reported, compression dominates); --unique and --not-in under
// 2 x iconv. The exit status is 1 when a target is missed.
//
//   ads_bench SULVARA-ADS FORM [RECORDS [RUNS]]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

// Runs `argv` with standard output to /dev/null; its wall time and peak memory.
Figures Measure(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

Figures Median(const std::vector<std::string>& argv, int runs) {
    std::vector<Figures> all;
    for (int i = 0; i < runs; ++i) all.push_back(Measure(argv));
    const auto middle = [&](auto key) {
        std::vector<decltype(key(all[0]))> values;
        for (const Figures& f : all) values.push_back(key(f));
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {middle([](const Figures& f) { return f.seconds; }), middle([](const Figures& f) { return f.peakKiB; }),
            all.back().status};
}

// A small deterministic generator, so that every run measures the same file.
struct Random {
    std::uint64_t state = 0x51BA2A;
    std::uint32_t Next(std::uint32_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state >> 33) % below);
    }
};

void Put(std::string& record, std::size_t at, std::size_t width, const std::string& value) {
    record.replace(at, std::min(width, value.size()), value.substr(0, width));
}

// Ads as readers write them with the shipped form (fields 25, 60, 12 x 76 and "##### " + 40): a rubric
// in upper case, a name, one to twelve text lines with umlauts, postcode and town; every 50th slot empty.
std::string MakeRecord(Random& random, std::int64_t n) {
    static const char* const kRubrics[] = {"BIETE HARDWARE", "SUCHE SOFTWARE", "BIETE SOFTWARE", "SUCHE HARDWARE",
                                           "KONTAKTE", "VERSCHIEDENES"};
    static const char* const kWords[] = {"Verkaufe", "Suche", "gebrauchte", "Festplatte", "Diskettenlaufwerk",
                                         "gro\xE1" "e", "Sammlung", "f\x81r", "Preis", "VB,", "Tel.", "abends",
                                         "\x84hnliches", "Drucker", "mit", "Handbuch", "\x94" "ffentlich", "und"};
    std::string record(1043, ' ');
    if (n % 50 == 49) return record;
    Put(record, 0, 25, kRubrics[random.Next(6)]);
    Put(record, 25, 60, "M\x81ller, Hauptstra\xE1" "e " + std::to_string(random.Next(200) + 1));
    const std::uint32_t lines = random.Next(12) + 1;
    for (std::uint32_t line = 0; line < lines; ++line) {
        std::string text;
        while (text.size() < 60) text += std::string(kWords[random.Next(18)]) + " ";
        Put(record, 85 + 76 * line, 76, text);
    }
    char postcode[8];
    std::snprintf(postcode, sizeof postcode, "%05u", random.Next(100000));
    Put(record, 997, 46, std::string(postcode) + " Musterstadt");
    return record;
}

bool Generate(const std::string& path, std::int64_t records) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    Random random;
    std::string block;
    for (std::int64_t n = 0; n < records; ++n) {
        block += MakeRecord(random, n);
        if (block.size() >= (1u << 22) || n + 1 == records) {
            if (std::fwrite(block.data(), 1, block.size(), file) != block.size()) return std::fclose(file), false;
            block.clear();
        }
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SULVARA-ADS FORM [RECORDS [RUNS]]\n", argv[0]);
        return 2;
    }
    const std::string tool = std::filesystem::absolute(argv[1]).string();
    const std::int64_t records = argc > 3 ? std::atoll(argv[3]) : 1'000'000;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;

    // Under TMPDIR: the file may need a disk of its own.
    std::string dir = (std::filesystem::temp_directory_path() / "sulvara-ads-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return 2;
    const std::string adFile = dir + "/ANZEIGEN.DAT";
    std::filesystem::copy_file(argv[2], dir + "/Sulvara.use");
    const auto generated = std::chrono::steady_clock::now();
    if (!Generate(adFile, records)) {
        std::fprintf(stderr, "cannot write %s\n", adFile.c_str());
        std::filesystem::remove_all(dir);
        return 2;
    }
    const double bytes = static_cast<double>(std::filesystem::file_size(adFile));
    std::printf("%lld records, %.0f MB, generated in %.1f s; medians of %d runs, output to /dev/null\n\n",
                static_cast<long long>(records), bytes / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generated).count(), runs);
    Measure({"cat", adFile});  // the file into the page cache, for every command alike

    // Last issue's export: the first 100,000 ads, as the editors would have kept it.
    const std::string previous = dir + "/vorher.csv";
    const std::int64_t previousAds = std::min<std::int64_t>(100'000, records);
    {
        const std::string command = "'" + tool + "' export --format csv --to " + std::to_string(previousAds) + " '" + dir +
                                    "' > '" + previous + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot write %s\n", previous.c_str());
            std::filesystem::remove_all(dir);
            return 2;
        }
    }
    const std::string sheet = dir + "/anzeigen.xlsx";

    struct Row {
        const char* name;
        std::vector<std::string> argv;
        double maxRatio;   // of iconv's time; 0: none
        long maxKiB;       // 0: none
        int runs;
    };
    const std::vector<Row> rows = {
        {"cat (the floor)", {"cat", adFile}, 0, 0, runs},
        {"iconv -f CP437 -t UTF-8 (the peer)", {"iconv", "-f", "CP437", "-t", "UTF-8", adFile}, 0, 0, runs},
        {"sulvara-ads export --format csv", {tool, "export", "--format", "csv", dir}, 1.0, 8 * 1024, runs},
        {"sulvara-ads export --format json", {tool, "export", "--format", "json", dir}, 1.0, 8 * 1024, runs},
        {"sulvara-ads check", {tool, "check", dir}, 2.0, 8 * 1024, runs},
        {"sulvara-ads export --format csv --unique", {tool, "export", "--format", "csv", "--unique", dir}, 2.0, 0, runs},
        {"sulvara-ads export --format csv --not-in (100,000 ads)",
         {tool, "export", "--format", "csv", "--not-in", previous, dir}, 2.0, 0, runs},
        {"sulvara-ads export --format xlsx -o FILE", {tool, "export", "--format", "xlsx", "-o", sheet, dir}, 0, 64 * 1024, 1},
    };
    std::printf("| command | time | MB/s | x iconv | peak memory |\n|---|---|---|---|---|\n");
    double iconvSeconds = 0;
    long csvKiB = 0;
    bool met = true;
    for (const Row& row : rows) {
        const Figures f = Median(row.argv, row.runs);
        if (std::string(row.name).rfind("iconv", 0) == 0) iconvSeconds = f.seconds;
        if (std::string(row.name) == "sulvara-ads export --format csv") csvKiB = f.peakKiB;
        const double ratio = iconvSeconds > 0 ? f.seconds / iconvSeconds : 0;
        char times[16] = "-";
        if (iconvSeconds > 0) std::snprintf(times, sizeof times, "%.2f x", ratio);
        std::printf("| %s | %.2f s | %.0f | %s | %.1f MiB |\n", row.name, f.seconds, bytes / 1e6 / f.seconds, times,
                    static_cast<double>(f.peakKiB) / 1024);
        if (f.status != 0) {
            std::printf("   ^ exit status %d\n", f.status);
            met = false;
        }
        if ((row.maxRatio > 0 && ratio >= row.maxRatio) || (row.maxKiB > 0 && f.peakKiB >= row.maxKiB)) met = false;
        // The filters' memory beyond the plain export's, per different ad they keep (every ad of the
        // generated file is different but the blank slots, which are all one).
        const std::string name = row.name;
        if (name.find("--unique") != std::string::npos || name.find("--not-in") != std::string::npos) {
            const double distinct = name.find("--unique") != std::string::npos
                                        ? static_cast<double>(records - records / 50 + 1)
                                        : static_cast<double>(previousAds - previousAds / 50 + 1);
            std::printf("   ^ %.0f different ads kept, %.1f bytes each beyond the plain export's memory\n", distinct,
                        static_cast<double>(f.peakKiB - csvKiB) * 1024 / distinct);
        }
    }
    if (std::filesystem::exists(sheet)) std::printf("\nxlsx file: %.0f MB\n", static_cast<double>(std::filesystem::file_size(sheet)) / 1e6);
    std::filesystem::remove_all(dir);
    std::printf("\nTargets (csv, json under 1 x iconv's time, check and the filters under 2 x; csv, json, check under "
                "8 MiB, xlsx under 64 MiB): %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
