// The terminal input parser: the bytes a terminal sends for keys and the mouse, in; DOS key pairs and
// mouse events, out. Pure code without I/O, so that tests and the fuzzer drive it with any bytes and times.
//
// A key that starts with ESC may arrive in pieces. The parser keeps an incomplete start until its rest
// arrives or the ESC delay has passed since its last byte: then a lone ESC is the ESC key, ESC and one
// more byte an Alt key, and anything longer is dropped. A split sequence therefore never turns into ESC
// and typed characters as long as its rest arrives within the delay.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal.h"

namespace ui::detail {

constexpr std::uint64_t kDefaultEscDelayNs = 50'000'000;

// Inside an over-long sequence, its bytes up to the final one are dropped by the rules of the part that it
// was in when it grew too long, so that it ends where it would have ended read at once.
enum class Discarding : std::uint8_t {
    No,
    CsiDigits,         // ESC [ and digits only: "$" may end it (rxvt)
    CsiParameters,     // ESC [ and parameter bytes
    CsiIntermediates,  // ESC [ ... and intermediate bytes
    CsiMalformed,      // ESC [ ... with a parameter byte after an intermediate one: all up to a final byte
    Ss3,               // ESC O and digits or ";"
};

struct InputParser {
    std::string pending;           // the start of a key or sequence whose rest has not come yet
    std::uint64_t lastByteNs = 0;  // when the pending bytes last grew
    Discarding discarding = Discarding::No;
    std::uint8_t heldButton = 0;   // the button of the last X10 press: an X10 release does not say which
    std::uint64_t escDelayNs = kDefaultEscDelayNs;
};

// The ESC delay: ESCDELAY in milliseconds when it is set to a number, else 50 ms. Read once.
std::uint64_t EscDelayNs();
// The ESC delay a value of ESCDELAY stands for (nullptr: unset).
std::uint64_t EscDelayFromSetting(const char* setting);

// Takes bytes that arrived at `nowNs` (monotonic) and appends the complete events to `out`.
void ParseInput(InputParser& parser, std::string_view bytes, std::uint64_t nowNs,
                std::vector<InputEvent>& out);
// Settles an incomplete start whose delay has run out by `nowNs`. Call it only after reading everything
// the terminal has, so that a rest that is already waiting is never mistaken for a pause.
void ExpireInput(InputParser& parser, std::uint64_t nowNs, std::vector<InputEvent>& out);
// When ExpireInput will settle the incomplete start; 0 when nothing waits.
std::uint64_t InputDeadlineNs(const InputParser& parser);

// US-layout scan code of a printable ASCII character (0 for anything else).
std::uint8_t AsciiScanCode(std::uint8_t ch);

// The ASCII keys that a typed character without a CP437 form stands for where its meaning survives
// (typographic quotes and dashes, the ellipsis, the euro sign as "EUR", the no-break space as a blank);
// empty for every other character, which is ignored or typed as its CP437 byte.
std::string_view FoldedKeys(char32_t ch);

}  // namespace ui::detail
