// Start and end of the platform layer, headless mode for tests, the application's hooks.
#include <cstdlib>

#include "ui/internal.h"

namespace ui {
namespace {

bool headless = false;
ProgramTexts texts;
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

void Init(const ProgramTexts& programTexts) {
    headless = false;
    texts = programTexts;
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

const ProgramTexts& Texts() { return texts; }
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

}  // namespace ui
