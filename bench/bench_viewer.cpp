// The help viewer as the terminal sees it: the bytes that the flush writes when F1 opens the window over the
// main screen, for a move to the next link (links of 4 and of 20 characters), for a scroll by one line and
// for ESC, and the time from the call to the settled window. The viewer runs headless over the program's
// real main screen; whenever it waits for a key, the flush encoder turns the video memory into the bytes a
// terminal would get, exactly as the running program does.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "help/help.h"
#include "helpc/helpc.h"
#include "ui/flush.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ui::detail::EncodeFlush;
using ui::detail::FlushOptions;
using ui::detail::ShownScreen;
using ui::detail::Video;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path();

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A temporary program directory with the shipped form, the shipped help and a help made for the link moves:
// topic "VIER" with two links of 4 characters on its first row, "ZWANZIG" with two of 20.
struct Setup {
    fs::path dir;
    std::string shippedHelp, linkHelp;

    Setup() {
        dir = fs::temp_directory_path() / ("sulvara-bench-viewer-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::copy_file(kSourceDir / "data" / "Sulvara.use", dir / "Sulvara.use", fs::copy_options::overwrite_existing);
        const helpc::Compilation shipped = helpc::Compile(ReadFile(kSourceDir / "help" / "sulvara-hilfe.txt"));
        if (!shipped.ok()) std::abort();
        shippedHelp = (dir / "sulvara.qxh").string();
        std::ofstream(shippedHelp, std::ios::binary) << shipped.bytes;

        helpc::HelpImage image{68, {{"", "Inhalt", {"Index"}}, {"FEHLT", "Fehlt", {}}}};
        auto twoLinks = [](const std::string& a, const std::string& b) {
            return std::vector<std::string>{"Siehe" + helpc::LinkRecord(a, 0) + "und" + helpc::LinkRecord(b, 0) + ".",
                                            "Text ohne Links"};
        };
        image.topics.push_back({"VIER", "Vier", twoLinks("abcd", "efgh")});
        image.topics.push_back({"ZWANZIG", "Zwanzig", twoLinks("abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOPQRST")});
        linkHelp = (dir / "links.qxh").string();
        std::ofstream(linkHelp, std::ios::binary) << helpc::LayOutHelpFile(image);
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// What the terminal was sent, sorted: cursor moves, colour changes and the characters themselves. The flush
// may reach a cell by two relative moves in a row (down, then left) where they are shorter than one absolute
// move: such a run counts as one move.
struct Bytes {
    std::size_t total = 0;
    int cursorMoves = 0;
    int colourChanges = 0;
    int characters = 0;
};

Bytes Classify(const std::string& out) {
    Bytes b;
    b.total = out.size();
    bool moving = false;
    auto move = [&] {
        if (!moving) ++b.cursorMoves;
        moving = true;
    };
    for (std::size_t i = 0; i < out.size();) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < out.size() && (out[end] < '@' || out[end] > '~')) ++end;
            if (end < out.size() && out[end] == 'm') {
                ++b.colourChanges;
                moving = false;
            } else {
                move();
            }
            i = end + 1;
        } else if (out[i] == '\r') {
            move();
            ++i;
        } else {
            moving = false;
            ++b.characters;
            const auto lead = static_cast<unsigned char>(out[i]);
            i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
    }
    return b;
}

// The terminal's side: what it shows, and the bytes that the next flush sends it.
struct Terminal {
    ShownScreen shown;
    FlushOptions options;
    Video lastSent;

    std::string Flush() {
        std::string out;
        EncodeFlush(shown, ui::detail::VideoMemory(), options, out);
        lastSent = ui::detail::VideoMemory();
        return out;
    }
};

// One run of the viewer: F1 over the main screen, one key, ESC.
struct Run {
    Bytes open, action, close;
    double openSeconds = 0;
    double actionSeconds = 0;  // from the key to the flush of its change
    int changedCells = 0;         // by the key
    std::size_t changedGlyphBytes = 0;  // their characters' UTF-8, the least any terminal needs
};

struct Driver {
    Terminal terminal;
    ui::KeyPair key;
    int step = 0;
    Clock::time_point start, keyGiven;
    Run run;
};
Driver* driver = nullptr;

int ChangedCells(const Video& before, const Video& after, std::size_t& glyphBytes) {
    int changed = 0;
    for (int i = 0; i < ui::kRows * ui::kCols; ++i) {
        if (before.cells[i] == after.cells[i]) continue;
        ++changed;
        glyphBytes += sys::Cp437ToUtf8(std::string(1, static_cast<char>(after.cells[i].ch)), false).size();
    }
    return changed;
}

// Called whenever the viewer waits: the screen has settled.
void Settled() {
    Driver& d = *driver;
    if (d.step == 0) {
        d.run.open = Classify(d.terminal.Flush());
        d.run.openSeconds = std::chrono::duration<double>(Clock::now() - d.start).count();
        ui::test::PushKey(d.key);
        d.keyGiven = Clock::now();
    } else if (d.step == 1) {
        const Video before = d.terminal.lastSent;
        d.run.action = Classify(d.terminal.Flush());
        d.run.actionSeconds = std::chrono::duration<double>(Clock::now() - d.keyGiven).count();
        d.run.changedCells = ChangedCells(before, d.terminal.lastSent, d.run.changedGlyphBytes);
        ui::test::PushKey(ui::keys::Esc);
    }
    ++d.step;
}

Run ViewOnce(const std::string& helpPath, const std::string& topic, ui::KeyPair key) {
    ui::InitHeadless();
    app::Shell shell;
    shell.programDirectory = TheSetup().dir.string() + "/";
    app::BuildMainScreen(shell);
    Driver d;
    d.key = key;
    d.terminal.Flush();  // the terminal shows the main screen
    driver = &d;
    ui::SetIdleHook(Settled);
    d.start = Clock::now();
    [[maybe_unused]] const int status = help::ShowHelp(shell.help, helpPath, topic, 1);
    d.run.close = Classify(d.terminal.Flush());
    store::CloseAdFile(shell.adFile);
    driver = nullptr;
    return d.run;
}

void Report(benchmark::State& state, const Run& run) {
    state.counters["open_B"] = static_cast<double>(run.open.total);
    state.counters["key_B"] = static_cast<double>(run.action.total);
    state.counters["key_moves"] = run.action.cursorMoves;
    state.counters["key_colours"] = run.action.colourChanges;
    state.counters["key_chars"] = run.action.characters;
    state.counters["key_cells"] = run.changedCells;
    state.counters["key_cell_B"] = static_cast<double>(run.changedGlyphBytes);
    state.counters["esc_B"] = static_cast<double>(run.close.total);
}

// The time from the call to the settled window (its flush encoded), over the shipped help's start topic.
void BM_OpenStartTopic(benchmark::State& state) {
    Run run;
    for (auto _ : state) {
        run = ViewOnce(TheSetup().shippedHelp, "InseratorenHaus", ui::keys::Esc);
        state.SetIterationTime(run.openSeconds);
    }
    Report(state, run);
}

void Measure(benchmark::State& state, const std::string& help, const std::string& topic, ui::KeyPair key) {
    Run run;
    for (auto _ : state) {
        run = ViewOnce(help, topic, key);
        state.SetIterationTime(run.actionSeconds);
    }
    Report(state, run);
}

void BM_LinkMove4(benchmark::State& state) { Measure(state, TheSetup().linkHelp, "vier", ui::keys::Right); }
void BM_LinkMove20(benchmark::State& state) { Measure(state, TheSetup().linkHelp, "zwanzig", ui::keys::Right); }
void BM_LinkMoveShipped(benchmark::State& state) {
    Measure(state, TheSetup().shippedHelp, "InseratorenHaus", ui::keys::Right);
}
void BM_ScrollOneLine(benchmark::State& state) {
    Measure(state, TheSetup().shippedHelp, "InseratorenHaus", ui::keys::KeypadPlus);
}

}  // namespace

BENCHMARK(BM_OpenStartTopic)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The key's time: from the key to the flush of what it changed.
BENCHMARK(BM_LinkMove4)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkMove20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkMoveShipped)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollOneLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
