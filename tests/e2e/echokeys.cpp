// A tiny terminal program that proves the e2e harness on its own: it shows the bytes it reads.
//
//   echokeys [poll|read|ppoll|select|timedpoll|sleepy]   how it waits for input (default poll)
//
// Row 1 "ready" in white on blue, row 2 the total of bytes read, row 3 the last read in hex, row 4 the
// window size after SIGWINCH. Keys: 'c' draws colour samples on row 5, 'b' writes a large burst of output
// ending in "big done" on row 6, 'h' writes "x" and the first byte of "ä" on row 7 and 'j' its second byte,
// 'q' restores the terminal and exits with status 3.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t resized = 0;

void OnWinch(int) { resized = 1; }

void Put(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = write(1, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string At(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// Waits until stdin is readable (or a signal came), the way the chosen mode does it.
void WaitForInput(const std::string& mode) {
    if (mode == "read") return;  // read() itself blocks
    if (mode == "ppoll") {
        pollfd pfd{0, POLLIN, 0};
        ppoll(&pfd, 1, nullptr, nullptr);
    } else if (mode == "select") {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(0, &set);
        select(1, &set, nullptr, nullptr, nullptr);
    } else if (mode == "timedpoll") {
        pollfd pfd{0, POLLIN, 0};
        while (poll(&pfd, 1, 50) == 0) {
        }
    } else {
        pollfd pfd{0, POLLIN, 0};
        poll(&pfd, 1, -1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "poll";
    termios original;
    tcgetattr(0, &original);
    termios raw = original;
    cfmakeraw(&raw);
    tcsetattr(0, TCSAFLUSH, &raw);
    struct sigaction sa {};
    sa.sa_handler = OnWinch;
    sigaction(SIGWINCH, &sa, nullptr);  // no SA_RESTART: a blocked read or poll returns EINTR

    Put("\x1b[?1h\x1b=\x1b[?25l\x1b[2J" + At(1, 1) + "\x1b[37;44mready\x1b[0m");
    long total = 0;
    for (;;) {
        if (resized) {
            resized = 0;
            winsize ws{};
            ioctl(0, TIOCGWINSZ, &ws);
            Put(At(4, 1) + "size " + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col) + "   ");
        }
        WaitForInput(mode);
        if (resized) continue;
        char buffer[256];
        ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (mode == "sleepy") {
            timespec pause{0, 200 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        total += n;
        std::string hex;
        char part[4];
        for (ssize_t i = 0; i < n; ++i) {
            std::snprintf(part, sizeof part, "%02X ", static_cast<unsigned char>(buffer[i]));
            hex += part;
        }
        if (std::memchr(buffer, 'j', static_cast<std::size_t>(n))) Put("\xA4");  // before anything else
        Put(At(2, 1) + "total " + std::to_string(total) + "   " + At(3, 1) + "\x1b[K" + hex);
        if (std::memchr(buffer, 'c', static_cast<std::size_t>(n)))
            Put(At(5, 1) + "\x1b[97;104mA\x1b[30;47mB\x1b[0mC\x1b[91;43mD\x1b[0m");
        if (std::memchr(buffer, 'b', static_cast<std::size_t>(n))) {
            std::string burst;
            for (int i = 0; i < 3000; ++i) burst += At(6, 1) + "burst line " + std::to_string(i) + "          ";
            Put(burst + At(6, 1) + "big done            ");
        }
        if (std::memchr(buffer, 'h', static_cast<std::size_t>(n))) Put(At(7, 1) + "x\xC3");  // last
        if (std::memchr(buffer, 'q', static_cast<std::size_t>(n))) break;
    }
    Put("\x1b[?1l\x1b>\x1b[?25h");
    tcsetattr(0, TCSAFLUSH, &original);
    return 3;
}
