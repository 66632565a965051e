// Helpers for the tests that drive uidemo, the platform layer's test program (see uidemo.cpp for its
// screen layout).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "ui/ui.h"

namespace uidemo {

// The scroll bar: column 78, up arrow row 3, track rows 4..16, down arrow row 17.
constexpr int kBarCol = 78, kBarTop = 3, kTrackTop = 4, kTrackLength = 13, kBarBottom = 17;
// The buttons: F1 "Hilfe" at columns 5-11, F5 "Drucken" at columns 15-23, rows 14-16.
constexpr int kButtonRow = 14, kF1Col = 5, kF5Col = 15;

inline e2e::Options Options(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    env.insert(env.begin(), "ESCDELAY");  // the 50 ms default unless a test sets it
    return {.program = UIDEMO_PATH, .args = std::move(args), .env = std::move(env)};
}

// The last key as row 20 shows it: "key C,S down D track T".
struct ShownKey {
    int ch = -1, scan = -1, down = -1, track = -1;
    ui::KeyPair Pair() const { return {static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(scan)}; }
};

inline ShownKey LastKey(const e2e::Session& s) {
    ShownKey k;
    std::string row = s.RowText(20);
    std::sscanf(row.c_str(), "key %d,%d down %d track %d", &k.ch, &k.scan, &k.down, &k.track);
    return k;
}

// How many keys uidemo has taken (row 21, "count N"; 0 before the first).
inline int Count(const e2e::Session& s) {
    int count = 0;
    std::sscanf(s.RowText(21).c_str(), "count %d", &count);
    return count;
}

// Every cell's character and colours of rows first..last, for comparing screens.
struct Snapshot {
    std::vector<e2e::ScreenCell> cells;
    int first = 1, last = 25;
};

inline Snapshot Take(const e2e::Session& s, int first = 1, int last = 25) {
    Snapshot snap{.first = first, .last = last};
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= 80; ++c) snap.cells.push_back(s.CellAt(r, c));
    return snap;
}

// The cells that differ, as "row,col: 'a' 0x17 -> 'b' 0x1E" lines; empty when none.
inline std::string Differences(const Snapshot& before, const Snapshot& after) {
    std::string out;
    for (std::size_t i = 0; i < before.cells.size() && i < after.cells.size(); ++i) {
        const e2e::ScreenCell& a = before.cells[i];
        const e2e::ScreenCell& b = after.cells[i];
        if (a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%zu,%zu: U+%04X %d/%d -> U+%04X %d/%d\n", before.first + i / 80,
                      1 + i % 80, static_cast<unsigned>(a.ch), a.fg, a.bg, static_cast<unsigned>(b.ch), b.fg,
                      b.bg);
        out += line;
        if (out.size() > 3000) break;
    }
    return out;
}

}  // namespace uidemo
