// The monotonic clock.
#include <time.h>

#include "sys/sys.h"

namespace sys {

std::uint64_t MonotonicNs() {
    timespec ts{};
    // CLOCK_MONOTONIC is unaffected by setting the wall clock, so differences between readings
    // give elapsed time.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds times 10^9 plus nanoseconds: tv_sec 2 and tv_nsec 5 give 2000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace sys
