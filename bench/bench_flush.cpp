// The flush, the hot path of every key: the bytes that bring the terminal from what it shows to the
// video memory, for one changed cell, a typed character at the cursor, a changed row and a whole new
// screen.
#include <benchmark/benchmark.h>

#include "ui/flush.h"

namespace {

using ui::detail::EncodeFlush;
using ui::detail::FlushOptions;
using ui::detail::ShownScreen;
using ui::detail::Video;

// The main screen's look: blue background, a title row, text on some rows.
Video MainScreen() {
    Video video;
    for (int i = 0; i < ui::kRows * ui::kCols; ++i) video.cells[i] = ui::Cell{' ', 0x1F};
    for (int col = 0; col < ui::kCols; ++col) video.cells[col] = ui::Cell{static_cast<std::uint8_t>('A' + col % 26), 0xCF};
    for (int row = 2; row < 20; ++row)
        for (int col = 0; col < 40; ++col)
            video.cells[row * ui::kCols + col] = ui::Cell{static_cast<std::uint8_t>('a' + (row + col) % 26), 0x1A};
    video.cursorRow = 5;
    video.cursorCol = 10;
    video.cursorVisible = true;
    return video;
}

// One flush after `change` altered the video memory; the change is undone outside the timing.
template <typename Change>
void FlushAfter(benchmark::State& state, Change change) {
    const FlushOptions options;
    Video video = MainScreen();
    ShownScreen shown;
    std::string out;
    EncodeFlush(shown, video, options, out);
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Video changed = video;
        change(changed);
        out.clear();
        state.ResumeTiming();
        EncodeFlush(shown, changed, options, out);
        bytes = out.size();
        state.PauseTiming();
        out.clear();
        EncodeFlush(shown, video, options, out);
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FlushUnchanged(benchmark::State& state) {
    FlushAfter(state, [](Video&) {});
}
void BM_FlushOneCell(benchmark::State& state) {
    FlushAfter(state, [](Video& v) { v.cells[17 * ui::kCols + 39] = ui::Cell{'#', 0x4E}; });
}
void BM_FlushTypedCharacter(benchmark::State& state) {
    FlushAfter(state, [](Video& v) {
        v.cells[4 * ui::kCols + 9].ch = 'x';
        v.cursorCol = 11;
    });
}
void BM_FlushOneRow(benchmark::State& state) {
    FlushAfter(state, [](Video& v) {
        for (int col = 0; col < ui::kCols; ++col) v.cells[10 * ui::kCols + col] = ui::Cell{'=', 0x4F};
    });
}
void BM_FlushWholeScreen(benchmark::State& state) {
    FlushAfter(state, [](Video& v) {
        for (int i = 0; i < ui::kRows * ui::kCols; ++i) v.cells[i] = ui::Cell{static_cast<std::uint8_t>(0xB0 + i % 3), 0x07};
    });
}

BENCHMARK(BM_FlushUnchanged);
BENCHMARK(BM_FlushOneCell);
BENCHMARK(BM_FlushTypedCharacter);
BENCHMARK(BM_FlushOneRow);
BENCHMARK(BM_FlushWholeScreen);

}  // namespace

BENCHMARK_MAIN();
