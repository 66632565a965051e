// The keyboard buffer: 15 key pairs like the BIOS buffer, refilled from the terminal one event at a time and
// only when empty, so that bytes still waiting in the terminal stand for keys not yet typed.
#include <algorithm>
#include <deque>
#include <vector>

#include "ui/internal.h"

namespace ui {
namespace {

struct Keyboard {
    std::deque<KeyPair> buffer;  // never more than kKeyBufferSize
    std::vector<KeyPair> unseenBesidesEsc;  // keys that act while the screen cannot be seen, besides ESC
    std::deque<detail::InputEvent> headlessInput;  // headless: what the tests typed, in place of the terminal
    bool headlessHidden = false;                   // headless: as if the terminal showed the size notice
};

Keyboard keyboard;

bool ActsUnseen(KeyPair key) {
    return key == keys::Esc || std::ranges::find(keyboard.unseenBesidesEsc, key) != keyboard.unseenBesidesEsc.end();
}

// Why: docs/behaviour.md#the-hidden-screen
// An event taken while the screen cannot be seen: a key that acts unseen goes into the buffer (true);
// everything else is dropped, a mouse report keeping only the button state.
bool TakeUnseenEvent(const detail::InputEvent& event) {
    if (event.kind == detail::InputEvent::Mouse) {
        detail::TakeUnseenMouseEvent(event.mouse);
        return false;
    }
    if (!ActsUnseen(event.key)) return false;
    keyboard.buffer.push_back(event.key);
    return true;
}

}  // namespace

namespace detail {

void ResetKeyboard() { keyboard = Keyboard{}; }

bool NextEvent(InputEvent& event) {
    if (!Headless()) return TerminalNextEvent(event);
    return TakeOldest(keyboard.headlessInput, event);
}

bool ScreenHidden() { return Headless() ? keyboard.headlessHidden : TerminalScreenHidden(); }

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

// Keys already in the buffer are the program's own (queued by an editor) or were taken while the screen
// could be seen; they count whatever the terminal shows now.
bool PollInput(int zones) {
    if (!keyboard.buffer.empty()) return true;
    if (detail::ScreenHidden()) detail::EndMouseHold(zones);
    detail::InputEvent event;
    while (detail::NextEvent(event)) {
        if (detail::ScreenHidden()) {
            detail::EndMouseHold(zones);
            if (TakeUnseenEvent(event)) return true;
            continue;
        }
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
    const KeyPair key = keyboard.buffer.front();
    keyboard.buffer.pop_front();
    return key;
}

// Why: docs/behaviour.md#the-15-key-buffer
void ReplacePendingKeys(std::span<const KeyPair> keys) {
    keyboard.buffer.clear();
    for (KeyPair key : keys) {
        if (keyboard.buffer.size() == kKeyBufferSize) break;
        keyboard.buffer.push_back(key);
    }
}

void PushBackKey(KeyPair key) {
    if (keyboard.buffer.size() == kKeyBufferSize) keyboard.buffer.pop_back();
    keyboard.buffer.push_front(key);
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

void SetUnseenKeys(std::span<const KeyPair> besidesEsc) {
    keyboard.unseenBesidesEsc.assign(besidesEsc.begin(), besidesEsc.end());
}

namespace test {
void SetScreenHidden(bool hidden) { keyboard.headlessHidden = hidden; }
}  // namespace test

}  // namespace ui
