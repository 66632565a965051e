// A one-line progress bar on a terminal: the ads done, out of how many, and the rate. It shows only when
// its descriptor is a terminal and the work has run for more than a second, and it is cleared at the end
// (and on Ctrl-C), so that nothing of it stays behind. In a pipe or a file it never writes a byte.
#pragma once

#include <chrono>
#include <cstdint>

namespace ads {

class ProgressBar {
public:
    explicit ProgressBar(int fd);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Advance(std::int64_t done, std::int64_t total);
    void Clear();

    // For ads::Progress and Output::BeforeWrite.
    static void AdvanceHook(void* bar, std::int64_t done, std::int64_t total);
    static void ClearHook(void* bar);

private:
    using Clock = std::chrono::steady_clock;
    int fd_;
    bool terminal_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point lastDrawn_;
};

}  // namespace ads
