// The progress bar: drawn at most ten times a second, after the first second.
#include "ads/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "sys/sys.h"

namespace ads {
namespace {

// Output stays silent for the first second, so short runs never draw a bar; after that a redraw
// comes at least this long after the previous one.
constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarCells = 20;
// A carriage return to the start of the line, then the ANSI sequence that erases to its end.
constexpr std::string_view kClearLine = "\r\x1B[K";

// The descriptor whose line a signal must clear; -1 while no bar is shown.
volatile std::sig_atomic_t shownOn = -1;

// Only write() is used on the line, as it may be called from a signal handler; the default handler
// is then restored and the signal raised again, so the process ends with that signal's usual
// status.
void ClearAndDie(int signal) {
    if (shownOn >= 0) (void)!write(shownOn, kClearLine.data(), kClearLine.size());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// 1234567 as "1.234.567", as German readers write it.
std::string Grouped(std::int64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits from it to the end:
        // 1234567 has 7 digits, so dots go before indices 1 and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace

// Whether fd is a terminal is checked once, here; start_ also sets the quiet first second and the
// time base for the rate.
ProgressBar::ProgressBar(int fd) : fd_(fd), terminal_(isatty(fd) != 0), start_(Clock::now()) {}

ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Advance(std::int64_t done, std::int64_t total) {
    if (!terminal_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kQuietStart || (shown_ && now - lastDrawn_ < kRedrawEvery)) return;
    // The descriptor is published before the handlers are installed, so a signal arriving in
    // between still finds the line to clear.
    if (!shown_) {
        shownOn = fd_;
        std::signal(SIGINT, ClearAndDie);
        std::signal(SIGTERM, ClearAndDie);
    }
    shown_ = true;
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // With 50 of 200 done, 50 * 20 / 200 = 5 cells are filled; min keeps done > total at 20 cells,
    // and a zero total draws an empty bar.
    const int filled = total > 0 ? static_cast<int>(std::min<std::int64_t>(kBarCells, done * kBarCells / total)) : 0;
    std::string line(kClearLine);
    line += "[";
    for (int i = 0; i < kBarCells; ++i) line += i < filled ? "\xE2\x96\x88" : "\xE2\x96\x91";  // █ ░
    line += "] " + Grouped(done) + " / " + Grouped(total) + " Anzeigen, " +
            Grouped(static_cast<std::int64_t>(static_cast<double>(done) / seconds)) + " Anzeigen/s";
    winsize size{};
    if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
        // Never wider than the terminal, or it would wrap onto a second line that \r cannot clear.
        int characters = 0;
        for (std::size_t i = kClearLine.size(); i < line.size(); ++i) {
            // A byte starts a UTF-8 character unless its top bits are 10, so each 3-byte cell
            // counts once; cutting at the ws_col-th character leaves ws_col - 1 on screen.
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++characters == size.ws_col) {
                line.resize(i);
                break;
            }
        }
    }
    (void)sys::WriteAll(fd_, line);
}

void ProgressBar::Clear() {
    // Nothing is written unless the bar was drawn, so the destructor stays silent in a pipe;
    // shownOn is reset so a later signal leaves the line alone.
    if (!shown_) return;
    shown_ = false;
    (void)sys::WriteAll(fd_, kClearLine);
    shownOn = -1;
}

// bar must point to a live ProgressBar; the static hooks suit callers that take a function and a
// void pointer.
void ProgressBar::AdvanceHook(void* bar, std::int64_t done, std::int64_t total) {
    static_cast<ProgressBar*>(bar)->Advance(done, total);
}

void ProgressBar::ClearHook(void* bar) { static_cast<ProgressBar*>(bar)->Clear(); }

}  // namespace ads
