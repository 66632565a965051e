// The help file's hot paths, run for every topic the viewer shows and every search: the directory is read
// from its start each time, so their cost grows with the topics before the one asked for. Measured for the
// last topic of generated help files of 1,000 and 10,000 topics (written to TMPDIR), each far below 1 ms and
// growing at most linearly. And the help compiler on the shipped help and on a 10,000-topic source.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "help/help_file.h"
#include "helpc/helpc.h"

namespace {

const std::filesystem::path kShippedSource =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "help" / "sulvara-hilfe.txt";

std::string TopicName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "THEMA %05d X", number);
    return name;
}

// A help source of `count` topics: the index linking the first ten, then topics of twenty lines with a
// highlight, a TAB and two links each, as a real help text has them.
std::string GeneratedSource(int count) {
    std::ostringstream source;
    source << "@Breite 68\n@Thema\n@Titel Inhalt\n";
    for (int t = 1; t < count && t <= 10; ++t) source << "[" << TopicName(t) << "]\n";
    for (int t = 1; t < count; ++t) {
        source << "@Thema " << TopicName(t) << "\n@Titel Das Thema Nummer " << t << "\n";
        for (int line = 0; line < 20; ++line) {
            source << "Zeile " << line << " mit*Hervorhebung*\tund [Links|" << TopicName(1 + (t + line) % (count - 1))
                   << "] zum Inhalt[hin|]\n";
        }
    }
    return source.str();
}

// A compiled help file of `count` topics in the temporary folder, open.
struct HelpSetup {
    std::string path;
    help::HelpFile file;

    explicit HelpSetup(int count) {
        const helpc::Compilation compiled = helpc::Compile(GeneratedSource(count));
        if (!compiled.ok()) std::abort();
        path = (std::filesystem::temp_directory_path() / ("sulvara-bench-" + std::to_string(getpid()) + "-" +
                                                          std::to_string(count) + ".qxh"))
                   .string();
        std::ofstream(path, std::ios::binary) << compiled.bytes;
        if (help::OpenHelpFile(path, file) != 0) std::abort();
    }
    ~HelpSetup() { std::filesystem::remove(path); }
};

HelpSetup& SetupFor(int count) {
    static std::map<int, std::unique_ptr<HelpSetup>> setups;
    auto& setup = setups[count];
    if (!setup) setup = std::make_unique<HelpSetup>(count);
    return *setup;
}

// What the viewer does to show a topic: its directory entry, its title and line table, one page of lines.
void BM_OpenLastTopic(benchmark::State& state) {
    HelpSetup& setup = SetupFor(static_cast<int>(state.range(0)));
    const int last = setup.file.topicCount - 1;
    for (auto _ : state) {
        help::DirectoryEntry entry;
        if (!help::ReadDirectoryEntry(setup.file, last, entry)) std::abort();
        help::Topic topic;
        help::OpenTopic(setup.file, entry, topic);
        help::LineCursor cursor = help::StartLines(setup.file, topic, 0);
        help::Line line;
        for (int row = 0; row < help::kPageHeight && help::NextLine(setup.file, cursor, line); ++row) {
            benchmark::DoNotOptimize(line.length);
        }
    }
    state.SetComplexityN(state.range(0));
}

void Find(benchmark::State& state, const std::string& text, help::Match mode) {
    HelpSetup& setup = SetupFor(static_cast<int>(state.range(0)));
    const int last = setup.file.topicCount - 1;
    for (auto _ : state) {
        std::string asked = text;
        if (help::FindTopic(setup.file, asked, mode) != last) std::abort();
    }
    state.SetComplexityN(state.range(0));
}

// The searches as typed: lower case, the exact name and a prefix that only the last topic has.
void BM_FindLastExact(benchmark::State& state) {
    Find(state, "thema " + TopicName(static_cast<int>(state.range(0)) - 1).substr(6), help::Match::Exact);
}

void BM_FindLastPrefix(benchmark::State& state) {
    Find(state, "thema " + TopicName(static_cast<int>(state.range(0)) - 1).substr(6, 5), help::Match::Prefix);
}

void BM_CompileShippedHelp(benchmark::State& state) {
    std::ifstream in(kShippedSource, std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        helpc::Compilation compiled = helpc::Compile(source);
        if (!compiled.ok()) std::abort();
        benchmark::DoNotOptimize(compiled.bytes.data());
    }
}

void BM_CompileGeneratedSource(benchmark::State& state) {
    const std::string source = GeneratedSource(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        helpc::Compilation compiled = helpc::Compile(source);
        if (!compiled.ok()) std::abort();
        benchmark::DoNotOptimize(compiled.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

}  // namespace

BENCHMARK(BM_OpenLastTopic)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindLastExact)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindLastPrefix)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompileShippedHelp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileGeneratedSource)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
