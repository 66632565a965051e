// Fuzzes the terminal input parser: the bytes arrive in pieces chosen by the input, with time moving on
// between them, as a terminal's reads would bring them. Every event is one the program can take, and after
// the ESC delay nothing waits. And the same bytes in the same pieces without time passing give the very
// events that they give read all at once: a key cut into pieces is still that key.
//
// Layout: each piece is one control byte and up to 15 bytes of input. The control byte's low four bits
// give the piece's length less one, its high four bits the time that passed before it, in 10 ms steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/input.h"

using ui::detail::InputEvent;
using ui::detail::InputParser;
using ui::detail::MouseEvent;

namespace {

bool SameEvent(const InputEvent& a, const InputEvent& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == InputEvent::Key) return a.key == b.key;
    return a.mouse.type == b.mouse.type && a.mouse.button == b.mouse.button && a.mouse.row == b.mouse.row &&
           a.mouse.col == b.mouse.col;
}

// The events of the bytes read at one moment, in the given pieces, then settled after the delay.
std::vector<InputEvent> AtOneMoment(const std::vector<std::string_view>& pieces) {
    InputParser parser;
    std::vector<InputEvent> events;
    const std::uint64_t now = 1'000'000'000;
    for (std::string_view piece : pieces) ui::detail::ParseInput(parser, piece, now, events);
    ui::detail::ExpireInput(parser, now + 10'000'000'000, events);
    return events;
}

void Check(const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Key) {
            if (event.key == ui::keys::Track) std::abort();  // nothing typed may be the key (0, 0)
        } else {
            if (event.mouse.button > 2 || event.mouse.row < 1 || event.mouse.col < 1) std::abort();
            if (event.mouse.type > MouseEvent::WheelDown) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputParser parser;
    std::vector<InputEvent> events;
    std::uint64_t now = 1'000'000'000;
    std::size_t pos = 0;
    std::vector<std::string_view> pieces;
    std::string whole;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        const std::size_t length = std::min<std::size_t>((control & 15) + 1, size - pos);
        now += std::uint64_t(control >> 4) * 10'000'000;
        ui::detail::ExpireInput(parser, now, events);
        const std::string_view piece(reinterpret_cast<const char*>(data + pos), length);
        ui::detail::ParseInput(parser, piece, now, events);
        pieces.push_back(piece);
        whole += piece;
        pos += length;
        if (parser.pending.size() > 70) std::abort();  // an unfinished key stays short
        Check(events);
        events.clear();
    }
    ui::detail::ExpireInput(parser, now + 10'000'000'000, events);
    Check(events);
    if (!parser.pending.empty() || parser.discarding != ui::detail::Discarding::No) std::abort();  // after the delay nothing waits
    const std::vector<InputEvent> inPieces = AtOneMoment(pieces), atOnce = AtOneMoment({whole});
    if (!std::equal(inPieces.begin(), inPieces.end(), atOnce.begin(), atOnce.end(), SameEvent)) std::abort();
    return 0;
}
