// Start and end of the platform layer, headless mode for tests, the application's hooks.
#include <cstdlib>

#include "ui/internal.h"

namespace ui {
namespace {

void DefaultCursorSwitch(int on) { ShowCursor(on != 0); }

// The mode and what the application set; started afresh by Init and InitHeadless.
struct Core {
    bool headless = false;
    ProgramTexts texts;
    bool embedded = false;
    void (*cursorSwitch)(int) = DefaultCursorSwitch;
    void (*idleHook)() = nullptr;
    std::uint64_t headlessNs = 0;  // the headless test clock
};

Core core;
bool terminalTaken = false;  // once the terminal was taken, every way out puts it back

std::uint64_t HeadlessClock() { return core.headlessNs; }

// The one place where every piece of the platform layer's state goes back to its start.
void ResetState(const Core& fresh, ClockFn clock) {
    core = fresh;
    detail::ResetScreen();
    detail::ResetKeyboard();
    detail::ResetMouse();
    detail::ResetWindows();
    SetClock(clock);
}

}  // namespace

void Init(const ProgramTexts& texts) {
    Core fresh;
    fresh.texts = texts;
    ResetState(fresh, nullptr);
    detail::TerminalOpen();
    terminalTaken = true;
}

void InitHeadless() {
    Core fresh;
    fresh.headless = true;
    fresh.headlessNs = 1'000'000'000;
    ResetState(fresh, HeadlessClock);
    detail::NowNs();  // tick 0 starts now
}

bool Headless() { return core.headless; }

void SetEmbedded(bool on) { core.embedded = on; }
bool Embedded() { return core.embedded; }

void Restore() {
    if (terminalTaken) detail::TerminalRestore();
}

void Exit(int status) {
    Flush();
    Restore();
    std::exit(status);
}

void SetCursorSwitch(void (*cursorSwitch)(int on)) {
    core.cursorSwitch = cursorSwitch ? cursorSwitch : DefaultCursorSwitch;
}
void SetIdleHook(void (*hook)()) { core.idleHook = hook; }
void CursorSwitch(int on) { core.cursorSwitch(on); }

namespace detail {

const ProgramTexts& Texts() { return core.texts; }
void CallIdleHook() {
    if (core.idleHook) core.idleHook();
}
void SetHeadlessTime(std::uint64_t ns) {
    if (ns > core.headlessNs) core.headlessNs = ns;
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

void TurnWheel(int row, int col, int notches) {
    for (int i = 0; i < std::abs(notches); ++i)
        PushMouse(notches < 0 ? detail::MouseEvent::WheelUp : detail::MouseEvent::WheelDown, row, col);
}

void AdvanceTicks(int ticks) {
    core.headlessNs = detail::TickStartNs(Ticks() + static_cast<std::uint32_t>(ticks));
}

std::string RowText(int row) {
    std::string text;
    for (int col = 1; col <= kCols; ++col) text.push_back(static_cast<char>(ReadCell(row, col).ch));
    return text;
}

}  // namespace test

}  // namespace ui
