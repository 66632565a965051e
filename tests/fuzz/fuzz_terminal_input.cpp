// Fuzzes the terminal input parser: the bytes arrive in pieces chosen by the input, with time moving on
// between them, as a terminal's reads would bring them.
//
// Layout: each piece is one control byte and up to 15 bytes of input. The control byte's low four bits
// give the piece's length less one, its high four bits the time that passed before it, in 10 ms steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ui/input.h"

using ui::detail::InputEvent;
using ui::detail::InputParser;
using ui::detail::MouseEvent;

namespace {

void Check(const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Key) {
            if (event.key == ui::keys::Track) std::abort();  // nothing typed may be the key (0, 0)
        } else {
            if (event.mouse.button > 2 || event.mouse.row < 1 || event.mouse.col < 1) std::abort();
            if (event.mouse.type > MouseEvent::Move) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputParser parser;
    std::vector<InputEvent> events;
    std::uint64_t now = 1'000'000'000;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::size_t length = std::min<std::size_t>((control & 15) + 1, size - pos);
        now += std::uint64_t(control >> 4) * 10'000'000;
        ui::detail::ExpireInput(parser, now, events);
        ui::detail::ParseInput(parser, {reinterpret_cast<const char*>(data + pos), length}, now, events);
        pos += length;
        if (parser.pending.size() > 70) std::abort();  // an unfinished key stays short
        Check(events);
        events.clear();
    }
    ui::detail::ExpireInput(parser, now + 10'000'000'000, events);
    Check(events);
    if (!parser.pending.empty() || parser.discarding) std::abort();  // after the delay nothing waits
    return 0;
}
