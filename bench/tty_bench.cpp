// What users feel of a full-screen terminal program, measured from outside on an 80 x 25 pseudo-terminal:
// time from start to the first complete screen, bytes of that screen, bytes written per typed character
// and per field change, and peak memory. Runs Sulvara, `dialog --form` with six fields and a trivial
// program (the floor) in one go, each several times, and prints medians.
//
// "Idle" means: the program is blocked reading the terminal (read, or poll/ppoll/select without a
// timeout), it has read every byte sent to it (rchar in /proc/PID/io), and a marker written into the
// pty's slave side came back after its output.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The figures of one run or of the medians: start-up time in milliseconds, bytes up to the first
// idle point, average bytes per typed letter and per Down key, and peak resident memory (VmHWM) in
// KiB. The two per-key figures stay 0 for a run that is not interactive.
struct Figures {
    double startupMs = 0;
    long firstScreenBytes = 0;
    double bytesPerChar = 0;
    double bytesPerFieldChange = 0;
    long peakKiB = 0;
};

// One spawned program on its own pseudo-terminal. output collects everything read from the master.
// rcharBase is the child's rchar at the first Send, and sent counts the bytes written since then;
// their sum is what rchar must reach before the child has read all its input. marker numbers the
// idle markers so that each is unique.
struct Run {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;
    long rcharBase = -1;
    long sent = 0;
    std::string output;
    int marker = 0;
    bool appCursor = false;
};

std::string ReadProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 7 is the length of "rchar: ", so atol starts at the number. A missing line gives -1.
long Rchar(pid_t pid) {
    std::string io = ReadProcFile(pid, "io");
    auto at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

// VmHWM is the peak resident set size in kB. The offset 6 skips "VmHWM:", and atol skips the
// blanks before the number.
long PeakKiB(pid_t pid) {
    std::string status = ReadProcFile(pid, "status");
    auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Blocked on input without a timeout: read (0), poll (7) with timeout -1, select (23) / pselect6 (270)
// / ppoll (271) without a timeout argument.
bool BlockedOnInput(pid_t pid) {
    std::istringstream in(ReadProcFile(pid, "syscall"));
    long nr = -1;
    // A first word that is not a number means the process is not blocked in a system call.
    if (!(in >> nr)) return false;
    std::vector<unsigned long> args;
    std::string word;
    while (in >> word) args.push_back(std::strtoul(word.c_str(), nullptr, 16));
    if (nr == 0) return true;
    // Needs at least five arguments, so that the indices 2 and 4 used below exist.
    if (args.size() < 5) return false;
    if (nr == 7) return static_cast<int>(args[2]) < 0;
    if (nr == 271) return args[2] == 0;
    if (nr == 23 || nr == 270) return args[4] == 0;
    return false;
}

// Reads whatever the program has written so far. It waits up to timeoutMs for the first chunk,
// then sets timeoutMs to 0, so it keeps reading only while data is ready at once. A read that
// returns 0 or an error ends it. appCursor is set once ESC [?1h appears anywhere in the collected
// output and is never cleared.
void Drain(Run& run, int timeoutMs) {
    pollfd p{run.master, POLLIN, 0};
    char buffer[65536];
    while (poll(&p, 1, timeoutMs) > 0) {
        ssize_t n = read(run.master, buffer, sizeof buffer);
        if (n <= 0) return;
        run.output.append(buffer, static_cast<std::size_t>(n));
        if (run.output.find("\x1b[?1h") != std::string::npos) run.appCursor = true;
        timeoutMs = 0;
    }
}

// Waits until the program is idle; returns the bytes it wrote meanwhile (without the marker).
long WaitIdle(Run& run) {
    // This wait's output begins here, so bytes written before the wait are not counted.
    std::size_t start = run.output.size();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        Drain(run, 1);
        // Not every sent byte has been read yet. Before the first Send, rcharBase is -1 and this
        // check is skipped.
        if (run.rcharBase >= 0 && Rchar(run.pid) < run.rcharBase + run.sent) continue;
        if (!BlockedOnInput(run.pid)) continue;
        std::string marker = "\x1b_m" + std::to_string(++run.marker) + "\x1b\\";
        if (write(run.slave, marker.data(), marker.size()) < 0) break;
        auto markerDeadline = Clock::now() + std::chrono::seconds(2);
        std::size_t found = std::string::npos;
        while (found == std::string::npos && Clock::now() < markerDeadline) {
            Drain(run, 5);
            found = run.output.find(marker, start);
        }
        // No marker within 2 seconds: the loop tries again with a fresh marker until the 10-second
        // deadline.
        if (found == std::string::npos) continue;
        long bytes = static_cast<long>(found - start);
        // The marker is removed so that later searches and byte counts never see it.
        run.output.erase(found, marker.size());
        // Output after the marker means the program was not done after all.
        if (run.output.size() > found) continue;
        return bytes;
    }
    // The -1 is added as it stands into the callers' sums and figures.
    std::fprintf(stderr, "program never became idle\n");
    return -1;
}

Run Start(const std::vector<std::string>& argv) {
    Run run;
    // winsize takes rows first: 25 rows, 80 columns.
    winsize size{25, 80, 0, 0};
    termios tio{};
    cfmakeraw(&tio);
    // Starting from raw mode, echo, canonical input, signals, output processing and CR-to-NL come
    // back on. The result is a cooked terminal, so each program has to set up its own mode.
    tio.c_lflag |= ECHO | ICANON | ISIG;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_iflag |= ICRNL;
    openpty(&run.master, &run.slave, nullptr, &tio, &size);
    // Only the child's copy of the slave matters; the master stays in the benchmark.
    fcntl(run.master, F_SETFD, FD_CLOEXEC);
    const char* slaveName = ttyname(run.slave);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens the slave by name as descriptor 0 and duplicates it to 1 and 2.
    // POSIX_SPAWN_SETSID makes the child a session leader apart from the benchmark's own terminal.
    posix_spawn_file_actions_addopen(&actions, 0, slaveName, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Set in the benchmark's own environment, so every later spawn inherits it through environ.
    setenv("TERM", "xterm-256color", 1);
    posix_spawnp(&run.pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return run;
}

void Send(Run& run, const std::string& bytes) {
    // The baseline is taken just before the first byte is sent, so rcharBase + sent is exactly
    // what the child must have read.
    if (run.rcharBase < 0) run.rcharBase = Rchar(run.pid);
    run.sent += write(run.master, bytes.data(), bytes.size());
}

// Arrow keys as a terminal sends them: the SS3 form in application cursor mode, the CSI form
// otherwise.
std::string Down(const Run& run) { return run.appCursor ? "\x1bOB" : "\x1b[B"; }
std::string Right(const Run& run) { return run.appCursor ? "\x1bOC" : "\x1b[C"; }
const std::string kF1 = "\x1bOP";

// After the exit key, drains output for up to 5 seconds while checking for exit, so a child
// blocked on writing can go on. After that it kills and reaps the child.
void Finish(Run& run, const std::string& exitKey) {
    if (!exitKey.empty()) Send(run, exitKey);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
        Drain(run, 10);
        if (Clock::now() > deadline) {
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            break;
        }
    }
    close(run.master);
    close(run.slave);
}

// A file removed before every run (Sulvara's Ad file), so that every run starts alike.
std::string freshFile;

Figures Measure(const std::vector<std::string>& argv, const std::string& exitKey, bool interactive) {
    Figures f;
    if (!freshFile.empty()) unlink(freshFile.c_str());
    auto t0 = Clock::now();
    Run run = Start(argv);
    f.firstScreenBytes = WaitIdle(run);
    // Measured from before the spawn to the first idle point, so spawn, start-up and the drain of
    // the first screen all count.
    f.startupMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (interactive) {
        const std::string text = "abcdefghijklmnopqrst";
        long typed = 0;
        for (char c : text) {
            Send(run, std::string(1, c));
            typed += WaitIdle(run);
        }
        f.bytesPerChar = static_cast<double>(typed) / text.size();
        const int moves = 10;
        long moved = 0;
        for (int i = 0; i < moves; ++i) {
            Send(run, Down(run));
            moved += WaitIdle(run);
        }
        f.bytesPerFieldChange = static_cast<double>(moved) / moves;
    }
    // Read while the program still runs; after Finish it is reaped and its /proc entry is gone.
    f.peakKiB = PeakKiB(run.pid);
    Finish(run, exitKey);
    return f;
}

// The help in the running program: F1 over the first screen (bytes, and the time until the window has
// settled), a move to the next link, a scroll by one line, and ESC (bytes).
struct HelpFigures {
    double openMs = 0;
    double openBytes = 0, linkBytes = 0, scrollBytes = 0, closeBytes = 0;
};

// Starts from a fresh Ad file and waits for the first screen. Only the F1 step is timed; each
// later key is measured to idle, and Finish's ESC then ends the program.
HelpFigures MeasureHelp(const std::vector<std::string>& argv) {
    HelpFigures f;
    if (!freshFile.empty()) unlink(freshFile.c_str());
    Run run = Start(argv);
    WaitIdle(run);
    auto t0 = Clock::now();
    Send(run, kF1);
    f.openBytes = static_cast<double>(WaitIdle(run));
    f.openMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    Send(run, Right(run));
    f.linkBytes = static_cast<double>(WaitIdle(run));
    Send(run, "+");
    f.scrollBytes = static_cast<double>(WaitIdle(run));
    Send(run, "\x1b");
    f.closeBytes = static_cast<double>(WaitIdle(run));
    Finish(run, "\x1b");
    return f;
}

// Takes v by value. For an even count it picks the upper of the two middle values, e.g. index 2 of
// four sorted values. An empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Takes each figure's median separately, so one row may combine values from different runs.
Figures MedianOf(int runs, const std::vector<std::string>& argv, const std::string& exitKey, bool interactive) {
    std::vector<double> startup, first, perChar, perField, peak;
    for (int i = 0; i < runs; ++i) {
        Figures f = Measure(argv, exitKey, interactive);
        startup.push_back(f.startupMs);
        first.push_back(static_cast<double>(f.firstScreenBytes));
        perChar.push_back(f.bytesPerChar);
        perField.push_back(f.bytesPerFieldChange);
        peak.push_back(static_cast<double>(f.peakKiB));
    }
    return Figures{Median(startup), static_cast<long>(Median(first)), Median(perChar), Median(perField),
                   static_cast<long>(Median(peak))};
}

HelpFigures HelpMedianOf(int runs, const std::vector<std::string>& argv) {
    std::vector<double> open, openBytes, link, scroll, close;
    for (int i = 0; i < runs; ++i) {
        HelpFigures f = MeasureHelp(argv);
        open.push_back(f.openMs);
        openBytes.push_back(f.openBytes);
        link.push_back(f.linkBytes);
        scroll.push_back(f.scrollBytes);
        close.push_back(f.closeBytes);
    }
    return HelpFigures{Median(open), Median(openBytes), Median(link), Median(scroll), Median(close)};
}

void PrintRow(const char* name, const Figures& f, bool interactive) {
    if (interactive)
        std::printf("| %-20s | %8.2f | %8ld | %8.1f | %8.1f | %8.2f |\n", name, f.startupMs, f.firstScreenBytes,
                    f.bytesPerChar, f.bytesPerFieldChange, f.peakKiB / 1024.0);
    else
        std::printf("| %-20s | %8.2f | %8ld | %8s | %8s | %8.2f |\n", name, f.startupMs, f.firstScreenBytes, "-",
                    "-", f.peakKiB / 1024.0);
}

// Sulvara's bytes in each colour mode: the first screen, F1 over it, and a field change.
struct ModeBytes {
    const char* mode;
    double firstScreen = 0, help = 0, fieldChange = 0;
};

ModeBytes MeasureMode(int runs, const std::vector<std::string>& sulvara, const char* mode) {
    // Set before both measurements so that every spawn inherits it. The value stays set after the
    // return.
    setenv("SULVARA_COLORS", mode, 1);
    const Figures f = MedianOf(runs, sulvara, "\x1b", true);
    const HelpFigures h = HelpMedianOf(runs, sulvara);
    return ModeBytes{mode, static_cast<double>(f.firstScreenBytes), h.openBytes, f.bytesPerFieldChange};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tty_bench PROGRAM_DIR FLOOR_PROGRAM [RUNS]\n");
        return 2;
    }
    std::string programDir = argv[1];
    std::string floorProgram = argv[2];
    // Defaults to 15 runs. A non-numeric count gives 0 runs, and then every median is 0.
    int runs = argc > 3 ? std::atoi(argv[3]) : 15;
    // A write that would raise SIGPIPE fails with an error instead of ending the benchmark.
    signal(SIGPIPE, SIG_IGN);

    std::string adFile = programDir + "/ANZEIGEN.DAT";
    std::vector<std::string> sulvara = {programDir + "/sulvara"};
    // A form of height 20 and width 76 with 6 rows. Each field is given as label, label row and
    // column, empty text, field row and column, width 40, then 0.
    std::vector<std::string> dialog = {"dialog", "--form", "Kleinanzeige", "20", "76", "6",
                                       "Rubrik:", "1", "1", "", "1", "12", "40", "0",
                                       "Name:", "2", "1", "", "2", "12", "40", "0",
                                       "Text 1:", "3", "1", "", "3", "12", "40", "0",
                                       "Text 2:", "4", "1", "", "4", "12", "40", "0",
                                       "Text 3:", "5", "1", "", "5", "12", "40", "0",
                                       "PLZ, Ort:", "6", "1", "", "6", "12", "40", "0"};

    // Nothing of the terminal this runs in; Sulvara's figures below are its sixteen colours, the same
    // bytes as the peer's colours.
    for (const char* name : {"COLORTERM", "XTERM_VERSION", "STY", "TMUX", "SULVARA_MOUSE"}) unsetenv(name);
    setenv("SULVARA_COLORS", "16", 1);
    // The floor program ends on any key, here "x"; dialog is sent two ESCs, Sulvara one.
    Figures floor = MedianOf(runs, {floorProgram}, "x", false);
    Figures peer = MedianOf(runs, dialog, "\x1b\x1b", true);
    // Set only now, so the floor and dialog runs remove no file.
    freshFile = adFile;
    Figures ours = MedianOf(runs, sulvara, "\x1b", true);

    std::printf("Medians of %d runs, 80 x 25 pseudo-terminal, TERM=xterm-256color\n\n", runs);
    std::printf("| %-20s | %8s | %8s | %8s | %8s | %8s |\n", "program", "start ms", "1st scr", "B/char",
                "B/field", "peak MiB");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(22, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
                std::string(10, '-').c_str());
    PrintRow("floor (trivial C++)", floor, false);
    PrintRow("dialog --form", peer, true);
    PrintRow("sulvara", ours, true);
    std::printf("\nTargets: start-up below the peer's and within 2 x the floor; at most 4 B per typed ASCII\n"
                "character; at most a third of the peer's bytes per field change; peak at most 2 MiB.\n");
    // For example, a floor of 3 ms allows Sulvara up to 6 ms. 2048 KiB is the 2 MiB limit.
    bool ok = ours.startupMs < peer.startupMs && ours.startupMs <= 2 * floor.startupMs && ours.bytesPerChar <= 4 &&
              ours.bytesPerFieldChange * 3 <= peer.bytesPerFieldChange && ours.peakKiB <= 2048;
    std::printf("All targets met: %s\n", ok ? "yes" : "no");

    // Runs with SULVARA_COLORS still at 16, from a fresh Ad file each time.
    HelpFigures help = HelpMedianOf(runs, sulvara);
    std::printf("\nThe help (shipped help file, start topic), medians of %d runs\n\n", runs);
    std::printf("| F1 to settled window | F1 bytes | next link bytes | one-line scroll bytes | ESC bytes |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| %.2f ms | %.0f | %.0f | %.0f | %.0f |\n", help.openMs, help.openBytes, help.linkBytes,
                help.scrollBytes, help.closeBytes);

    std::printf("\nBytes in each colour mode (SULVARA_COLORS), medians of %d runs\n\n", runs);
    std::printf("| colours | first screen | F1 | per field change |\n|---|---|---|---|\n");
    // Each mode repeats both the form and the help measurements, so it costs 2 x runs further
    // Sulvara starts.
    for (const char* mode : {"16", "256", "rgb"}) {
        const ModeBytes m = MeasureMode(runs, sulvara, mode);
        std::printf("| %s | %.0f | %.0f | %.1f |\n", m.mode, m.firstScreen, m.help, m.fieldChange);
    }
    return 0;
}
