// Placeholders for parts of the platform layer still being written, so that everything links meanwhile.
// Whoever lands terminal.cpp or windows.cpp deletes the placeholders they replace (and this file when
// it is empty).
#include "ui/internal.h"

namespace ui::detail {

// terminal.cpp
void TerminalOpen() {}
void TerminalRestore() {}
bool TerminalNextEvent(InputEvent&) { return false; }
void TerminalWaitForEvents(std::uint64_t) {}
void TerminalDrainEvents(std::vector<InputEvent>&) {}
void TerminalFlush(const Video&) {}
void TerminalCursorUnknown() {}

}  // namespace ui::detail
