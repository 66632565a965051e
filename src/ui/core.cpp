// Start and end of the platform layer, headless mode for tests, the application's hooks.
#include <cstdlib>

#include "ui/internal.h"

namespace ui {
namespace {

bool headless = false;
bool embedded = false;
bool terminalTaken = false;
int statusCode = 0;
void DefaultCursorSwitch(int on) { ShowCursor(on != 0); }
void (*cursorSwitchHook)(int) = DefaultCursorSwitch;
void (*idleHook)() = nullptr;

std::uint64_t headlessNs = 0;
std::uint64_t HeadlessClock() { return headlessNs; }

void ResetState() {
    detail::ResetScreen();
    detail::ResetKeyboard();
    detail::ResetMouse();
    detail::ResetWindows();
    embedded = false;
    statusCode = 0;
    cursorSwitchHook = DefaultCursorSwitch;
    idleHook = nullptr;
}

}  // namespace

void Init() {
    headless = false;
    ResetState();
    SetClock(nullptr);
    detail::TerminalOpen();
    terminalTaken = true;
}

void InitHeadless() {
    headless = true;
    ResetState();
    headlessNs = 1'000'000'000;
    SetClock(HeadlessClock);
    detail::NowNs();  // tick 0 starts now
}

bool Headless() { return headless; }

void SetEmbedded(bool on) { embedded = on; }
bool Embedded() { return embedded; }

void Restore() {
    if (terminalTaken) detail::TerminalRestore();
}

void Exit(int status) {
    Flush();
    Restore();
    std::exit(status);
}

void SetCursorSwitch(void (*cursorSwitch)(int on)) {
    cursorSwitchHook = cursorSwitch ? cursorSwitch : DefaultCursorSwitch;
}
void SetIdleHook(void (*hook)()) { idleHook = hook; }
void CursorSwitch(int on) { cursorSwitchHook(on); }

void SetStatusCode(int code) { statusCode = code; }
int StatusCode() { return statusCode; }

namespace detail {

bool HeadlessMode() { return headless; }
void CallIdleHook() {
    if (idleHook) idleHook();
}
void SetHeadlessTime(std::uint64_t ns) {
    if (ns > headlessNs) headlessNs = ns;
}

}  // namespace detail

namespace test {

void PushKey(KeyPair key) {
    detail::InputEvent event;
    event.kind = detail::InputEvent::Key;
    event.key = key;
    detail::QueueHeadlessEvent(event);
}

void PushText(std::string_view cp437) {
    for (unsigned char ch : cp437) PushKey(KeyPair{ch, detail::ScanCodeForChar(ch)});
}

static void PushMouse(detail::MouseEvent::Type type, int row, int col) {
    detail::InputEvent event;
    event.kind = detail::InputEvent::Mouse;
    event.mouse = detail::MouseEvent{type, 0, row, col};
    detail::QueueHeadlessEvent(event);
}

void PressLeft(int row, int col) { PushMouse(detail::MouseEvent::Press, row, col); }
void ReleaseLeft(int row, int col) { PushMouse(detail::MouseEvent::Release, row, col); }
void MoveMouse(int row, int col) { PushMouse(detail::MouseEvent::Move, row, col); }

void AdvanceTicks(int ticks) {
    headlessNs = detail::TickStartNs(Ticks() + static_cast<std::uint32_t>(ticks));
}

std::string RowText(int row) {
    std::string text;
    for (int col = 1; col <= kCols; ++col) text.push_back(static_cast<char>(ReadCell(row, col).ch));
    return text;
}

}  // namespace test

// The scan code that the PC keyboard gives with a character: the US layout for ASCII, the German layout
// for the umlauts and ß, 0 for anything else.
std::uint8_t detail::ScanCodeForChar(std::uint8_t ch) {
    static constexpr std::uint8_t kAscii[95] = {
        57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  // ' ' .. '/'
        11, 2,  3,  4,  5,  6,  7,  8,  9,  10,                          // '0' .. '9'
        39, 39, 51, 13, 52, 53, 3,                                       // ':' .. '@'
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // 'A' .. 'M'
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // 'N' .. 'Z'
        26, 43, 27, 7,  12, 41,                                          // '[' .. '`'
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,              // 'a' .. 'm'
        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,              // 'n' .. 'z'
        26, 43, 27, 41};                                                 // '{' .. '~'
    if (ch >= 32 && ch <= 126) return kAscii[ch - 32];
    switch (ch) {
        case 0x84: case 0x8E: return 40;  // ä Ä
        case 0x94: case 0x99: return 39;  // ö Ö
        case 0x81: case 0x9A: return 26;  // ü Ü
        case 0xE1: return 12;             // ß
        default: return 0;
    }
}

}  // namespace ui
