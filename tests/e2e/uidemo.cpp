// A test-only program (never shipped) that drives the platform layer in a real terminal for the
// end-to-end tests: a window, two hot-key buttons, a scroll bar, and every key pair it receives shown.
//
//   uidemo [/svshell] [--file PATH] [--window] [--log PATH]
//
//   /svshell      embedded mode: row 1 belongs to the calling shell
//   --file PATH   the bytes of the file (up to 160) drawn on rows 23-24, as glyphs
//   --window      F2 opens a window over the screen, the next F2 closes it
//   --log PATH    every key appended to the file as "ch,scan down track"
//
// Screen: row 1 a title; a window at rows 3-11, columns 5-44 (shadow included to row 12, column 46);
// buttons F1 "Hilfe" at (14, 5) and F5 "Drucken" at (14, 15); a scroll bar at column 78, rows 3-17 (track
// rows 4-16), slider at 50 %; "hell" in colour 0xE4 at (18, 2). Row 20 the last key as
// "key C,S down D track T", row 21 "count N", row 22 the last eight key pairs.
// Keys: F10 ends (status 0); '#' toggles the single cell (18, 40) and '!' changes nothing, both without
// touching the status rows (to measure what the flush writes).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace {

constexpr ui::Attr kBackground = 0x17;
constexpr int kBarRow = 3, kBarCol = 78, kBarLength = 15;

struct Demo {
    bool windowDemo = false;
    bool overlayOpen = false;
    bool markOn = false;
    int count = 0;
    int bar = 0;
    int logFd = -1;
    std::deque<std::string> history;
};

std::string ReadFileBytes(const char* path) {
    std::string bytes;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + std::string(path);
    char buffer[160];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) bytes.assign(buffer, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

void DrawScreen(Demo& demo, const std::string& fileBytes) {
    std::string title = " uidemo: Tasten, Maus, Fenster";
    title.resize(ui::kCols, ' ');
    ui::WriteText(1, 1, title, 0x70);
    ui::FillBlock(2, 1, ui::kRows - 1, ui::kCols, ' ', kBackground);

    ui::OpenWindow(3, 5, 9, 40, 0x1E, 2, 2);
    ui::WindowTitle(2, " Fenster ", 0x1F);
    ui::WindowText(2, "Tasten und Maus");

    ui::SetColours(14, 5, 3, 20, 0x70);
    ui::HotKeyButton(14, 5, "F1", "Hilfe", 'H', ui::keys::F1);
    ui::HotKeyButton(14, 15, "F5", "Drucken", 'D', ui::keys::F5);

    demo.bar = ui::ScrollBar(kBarRow, kBarCol, kBarLength);
    ui::SetScrollPosition(demo.bar, 50);

    ui::WriteText(18, 2, "hell", 0xE4);
    ui::WriteText(20, 1, "waiting for keys", kBackground);
    if (!fileBytes.empty()) ui::WriteText(23, 1, fileBytes, 0x07);
}

void ShowKey(Demo& demo, ui::KeyPair key, bool down, int track) {
    char line[81];
    std::snprintf(line, sizeof line, "key %d,%d down %d track %d", key.ch, key.scan, down ? 1 : 0, track);
    ui::FillBlock(20, 1, 3, ui::kCols, ' ', kBackground);
    ui::WriteText(20, 1, line, kBackground);
    ui::WriteText(21, 1, "count " + std::to_string(demo.count), kBackground);

    std::snprintf(line, sizeof line, "%d,%d", key.ch, key.scan);
    demo.history.emplace_back(line);
    if (demo.history.size() > 8) demo.history.pop_front();
    std::string recent;
    for (const std::string& entry : demo.history) recent += entry + " ";
    ui::WriteText(22, 1, recent, kBackground);

    if (demo.logFd >= 0) {
        std::snprintf(line, sizeof line, "%d,%d %d %d\n", key.ch, key.scan, down ? 1 : 0, track);
        (void)!write(demo.logFd, line, std::string_view(line).size());
    }
}

void ToggleOverlay(Demo& demo) {
    if (demo.overlayOpen) {
        ui::CloseWindow();
    } else {
        ui::OpenWindow(6, 20, 10, 44, 0x4F, 2, 2);
        ui::WindowTitle(2, " Dar\x81" "ber ", 0x4E);
        ui::WindowText(3, "ein Fenster \x81" "ber allem");
    }
    demo.overlayOpen = !demo.overlayOpen;
}

}  // namespace

int main(int argc, char** argv) {
    Demo demo;
    bool embedded = false;
    std::string fileBytes;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "/svshell") embedded = true;
        if (arg == "--window") demo.windowDemo = true;
        if (arg == "--file" && i + 1 < argc) fileBytes = ReadFileBytes(argv[++i]);
        if (arg == "--log" && i + 1 < argc)
            demo.logFd = open(argv[++i], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }

    ui::Init({"uidemo braucht ein Terminal.", [](int cols, int rows) {
                  return "Zu klein: 80 \xC3\x97 25 gebraucht, da sind " + std::to_string(cols) + " \xC3\x97 " +
                         std::to_string(rows) + ".";
              }});
    if (embedded) ui::SetEmbedded(true);
    DrawScreen(demo, fileBytes);

    for (;;) {
        ui::WaitInput();
        ui::KeyPair key = ui::ReadKey();
        if (key == ui::keys::F10) ui::Exit(0);
        if (key.ch == '!') continue;
        if (key.ch == '#') {
            demo.markOn = !demo.markOn;
            ui::WriteCell(18, 40, demo.markOn ? ui::Cell{'#', 0x1F} : ui::Cell{' ', kBackground});
            continue;
        }
        bool down = ui::LeftButtonDown();
        ++demo.count;
        if (key == ui::keys::Track) ui::SetScrollPosition(demo.bar, ui::TrackPosition());
        if (key == ui::keys::F2 && demo.windowDemo) ToggleOverlay(demo);
        ShowKey(demo, key, down, ui::TrackPosition());
    }
}
