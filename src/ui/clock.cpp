// The timer tick of the PC, 18.2 per second, from a monotonic clock that tests can replace.
#include "ui/internal.h"
#include "sys/sys.h"

namespace ui {

namespace {

// One tick is 10^10 / 182 ns (about 54.9 ms).
constexpr std::uint64_t kTickNumerator = 10'000'000'000u;
constexpr std::uint64_t kTickDenominator = 182;

struct Timer {
    ClockFn clock = sys::MonotonicNs;
    std::uint64_t origin = 0;  // tick 0 starts here, at the first reading of the clock
    bool originSet = false;
};

Timer timer;

}  // namespace

void SetClock(ClockFn clock) { timer = Timer{clock ? clock : sys::MonotonicNs}; }

std::uint32_t Ticks() { return detail::TicksAt(detail::NowNs()); }

namespace detail {

std::uint64_t NowNs() {
    std::uint64_t now = timer.clock();
    if (!timer.originSet) {
        timer.origin = now;
        timer.originSet = true;
    }
    return now;
}

std::uint32_t TicksAt(std::uint64_t ns) {
    if (!timer.originSet) NowNs();
    if (ns < timer.origin) return 0;
    return static_cast<std::uint32_t>((ns - timer.origin) / 1000 * kTickDenominator / (kTickNumerator / 1000));
}

std::uint64_t TickStartNs(std::uint32_t tick) {
    if (!timer.originSet) NowNs();
    // The first whole microsecond inside the tick, so that TicksAt(TickStartNs(t)) == t.
    std::uint64_t us = (static_cast<std::uint64_t>(tick) * (kTickNumerator / 1000) + kTickDenominator - 1) /
                       kTickDenominator;
    return timer.origin + us * 1000;
}

}  // namespace detail
}  // namespace ui
