// The keyboard buffer: 15 key pairs like the BIOS buffer, refilled from the terminal one event at a time and
// only when empty, so that bytes still waiting in the terminal stand for keys not yet typed.
#include <deque>

#include "ui/internal.h"

namespace ui {
namespace {

struct Keyboard {
    std::deque<KeyPair> buffer;  // never more than kKeyBufferSize
    KeyPair lastKey{};
    std::deque<detail::InputEvent> headlessInput;  // headless: what the tests typed, in place of the terminal
};

Keyboard keyboard;

void TakeKey(KeyPair& key) {
    key = keyboard.buffer.front();
    keyboard.buffer.pop_front();
    keyboard.lastKey = key;
}

}  // namespace

namespace detail {

void ResetKeyboard() { keyboard = Keyboard{}; }

bool NextEvent(InputEvent& event) {
    if (!Headless()) return TerminalNextEvent(event);
    return TakeOldest(keyboard.headlessInput, event);
}

// Headless, time passes only when a test moves the clock on, or when the program waits for a repeat that
// is due at a known moment.
void WaitForEvents(std::uint64_t deadlineNs) {
    if (!Headless()) return TerminalWaitForEvents(deadlineNs);
    if (!keyboard.headlessInput.empty()) return;
    if (deadlineNs == 0) throw HeadlessStarved{};
    SetHeadlessTime(deadlineNs);
}

void DrainEvents(std::vector<InputEvent>& out) {
    if (!Headless()) return TerminalDrainEvents(out);
    out.insert(out.end(), keyboard.headlessInput.begin(), keyboard.headlessInput.end());
    keyboard.headlessInput.clear();
}

void QueueHeadlessEvent(const InputEvent& event) { keyboard.headlessInput.push_back(event); }

}  // namespace detail

bool PollInput(int zones) {
    if (!keyboard.buffer.empty()) return true;
    detail::InputEvent event;
    while (detail::NextEvent(event)) {
        if (event.kind == detail::InputEvent::Key) {
            keyboard.buffer.push_back(event.key);
            return true;
        }
        KeyPair key;
        if (detail::TakeMouseEvent(event.mouse, zones, key)) {
            keyboard.buffer.push_back(key);
            return true;
        }
    }
    KeyPair key;
    if (detail::RepeatDue(zones, key)) {
        keyboard.buffer.push_back(key);
        return true;
    }
    return false;
}

void WaitInput(int zones) {
    while (!PollInput(zones)) {
        detail::CallIdleHook();
        Flush();
        detail::WaitForEvents(detail::NextRepeatNs(zones));
    }
}

KeyPair ReadKey() {
    WaitInput(0);
    KeyPair key;
    TakeKey(key);
    return key;
}

void ReplacePendingKeys(std::span<const KeyPair> keys) {
    keyboard.buffer.clear();
    for (KeyPair key : keys) {
        if (keyboard.buffer.size() == kKeyBufferSize) break;
        keyboard.buffer.push_back(key);
    }
}

void PushBackLastKey() {
    if (keyboard.buffer.size() == kKeyBufferSize) keyboard.buffer.pop_back();
    keyboard.buffer.push_front(keyboard.lastKey);
}

// Mouse reports among the discarded input still move the pointer and the button, so that a release typed
// ahead is not lost from the button state.
void FlushKeyboard() {
    keyboard.buffer.clear();
    std::vector<detail::InputEvent> events;
    detail::DrainEvents(events);
    for (const detail::InputEvent& event : events) {
        KeyPair ignored;
        if (event.kind == detail::InputEvent::Mouse) detail::TakeMouseEvent(event.mouse, 0, ignored);
    }
}

KeyPair LastKey() { return keyboard.lastKey; }
int LastKeyCode() { return KeyCode(keyboard.lastKey); }

}  // namespace ui
