// The printer port LPT1:. It stands in for the BIOS printer service: the printout goes to the system print
// queue, to a file or device, or into a command, as SULVARA_LPT1 says, and every failure becomes one of
// the printer's error numbers (24 time-out, 27 out of paper, 57 I/O error) with a short German reason.
//
// Nothing here may hang the program or scribble on the screen: files are opened without blocking, every
// wait is a poll() with a deadline, a command runs in a session of its own with its output captured and is
// killed with its process group when its time is up, and a closed pipe is an error number (EPIPE: the
// program ignores SIGPIPE from its start, see the platform layer's signal handlers).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "print/printer_port.h"
#include "ui/ui.h"
#include "sys/sys.h"

extern char** environ;

namespace print {
namespace {

using sys::MonotonicNs;

constexpr std::size_t kOutputKept = 4096;  // bytes of a command's output kept for the message
constexpr std::size_t kDetailMax = 1000;  // more than the failure window shows, which marks its cut
constexpr int kLineWidth = 80;  // the printer ends a line by itself after 80 characters
constexpr char kDelete = 0x7F;
constexpr int kShellNotFound = 127, kShellNotExecutable = 126;  // exit statuses of /bin/sh for a command

const std::string kTimeOut = "Zeit\x81" "berschreitung";

// Milliseconds for poll() until the deadline, rounded up so that a wait never ends just before it.
int MillisecondsUntil(std::uint64_t deadlineNs) {
    std::uint64_t now = MonotonicNs();
    if (now >= deadlineNs) return 0;
    std::uint64_t ms = (deadlineNs - now + 999'999) / 1'000'000;
    return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

// ---- Failures

// The first failure is the one the dialog shows.
bool Fail(PrinterPort& port, PrinterStatus status) {
    if (port.status.ok()) port.status = std::move(status);
    return false;
}

// A failure of the printer's own: its error number, what went wrong, and the detail line.
bool Fail(PrinterPort& port, int printerError, std::string finding, std::string detail) {
    return Fail(port, {printerError, {}, std::move(finding), std::move(detail)});
}

bool IsOutOfSpace(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// A system call that failed: out of space is the printer's "out of paper", anything else its I/O error.
bool FailCall(PrinterPort& port, const sys::Error& error, std::string detail) {
    const int printerError = IsOutOfSpace(error.number) ? kPrinterOutOfPaper : kPrinterIoError;
    return Fail(port, {printerError, error, {}, std::move(detail)});
}

bool FailWrite(PrinterPort& port, int err) {
    std::string detail = port.kind == PrinterPort::Kind::Path ? port.target : std::string();
    return FailCall(port, {err, sys::Doing::WritePrinter, port.target}, std::move(detail));
}

// ---- A command's output

void KeepOutput(PrinterPort& port, const char* data, std::size_t size) {
    port.output.append(data, size);
    if (port.output.size() > kOutputKept) port.output.erase(0, port.output.size() - kOutputKept);
}

// Reads what the command has written so far (without blocking); closes the pipe at its end.
void ReadOutput(PrinterPort& port) {
    char buffer[4096];
    for (int round = 0; round < 64 && port.outputFd >= 0; ++round) {
        ssize_t n = read(port.outputFd, buffer, sizeof buffer);
        if (n > 0) {
            KeepOutput(port, buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            close(port.outputFd);
            port.outputFd = -1;
        }
    }
}

// The last non-blank line of the command's output, as CP437 without control characters.
std::string LastOutputLine(const std::string& output) {
    std::string text = sys::Utf8ToCp437(output);
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = text.find_last_of("\r\n", end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(start, end - start);
        for (char& c : line) {
            if (static_cast<unsigned char>(c) < ' ' || c == kDelete) c = ' ';
        }
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos) {
            line = line.substr(first, line.find_last_not_of(' ') - first + 1);
            return line.size() > kDetailMax ? line.substr(0, kDetailMax) : line;
        }
        end = start == 0 ? 0 : start - 1;
    }
    return {};
}

// The name a shell's complaint is about: "sh: 1: foo: not found", "sh: line 1: foo: command not found" and
// "sh: 1: ./x: Permission denied" name it between their last two ": ". Empty when the line is not so.
std::string ComplainedName(const std::string& line) {
    const std::size_t verdict = line.rfind(": ");
    if (verdict == std::string::npos || verdict == 0) return {};
    const std::size_t before = line.rfind(": ", verdict - 1);
    if (before == std::string::npos) return {};
    return line.substr(before + 2, verdict - before - 2);
}

// The shell says in English which command it could not find or run; this says it in German, from
// `pattern` with the name in place of its "%", or names the whole command when the name is not to be had.
std::string ShellVerdict(const std::string& lastLine, const std::string& command, std::string pattern) {
    const std::string name = ComplainedName(lastLine);
    if (name.empty()) return "Befehl: " + command;
    return pattern.replace(pattern.find('%'), 1, name);
}

// ---- Starting a command

// A descriptor above 2, so that dup2 onto 0..2 in the child always clears close-on-exec.
int AboveStandard(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

bool MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = AboveStandard(ends[0]);
    ends[1] = AboveStandard(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return false;
}

void CloseBoth(int ends[2]) {
    close(ends[0]);
    close(ends[1]);
}

// Runs the command with its standard input from a pipe and its output into another, in its own session,
// with the signals the program ignores or catches back at their defaults. Returns 0 or an errno.
int Spawn(PrinterPort& port, const char* file, char* const argv[], bool searchPath) {
    int input[2], output[2];
    if (!MakePipe(input)) return errno;
    if (!MakePipe(output)) {
        int err = errno;
        CloseBoth(input);
        return err;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGWINCH,
                    SIGTSTP, SIGTTIN, SIGTTOU, SIGXFSZ}) {
        sigaddset(&defaults, sig);
    }
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    // A session of its own: a process group that can be killed as a whole, and no controlling terminal
    // through which the command could write on the screen or wait for keys.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int err = searchPath ? posix_spawnp(&pid, file, &actions, &attributes, argv, environ)
                         : posix_spawn(&pid, file, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    close(output[1]);
    if (err != 0) {
        close(input[1]);
        close(output[0]);
        return err;
    }
    fcntl(input[1], F_SETFL, fcntl(input[1], F_GETFL) | O_NONBLOCK);
    fcntl(output[0], F_SETFL, fcntl(output[0], F_GETFL) | O_NONBLOCK);
    port.pid = pid;
    ui::NoteChildGroup(pid);  // killed with the program if that ends on a signal or hang-up
    port.fd = input[1];
    port.outputFd = output[0];
    port.deadlineNs = MonotonicNs() + port.timeLimitNs;
    return 0;
}

bool OpenCommand(PrinterPort& port, const std::string& command) {
    if (command.find_first_not_of(" \t") == std::string::npos) {
        return Fail(port, kPrinterIoError, "Kein Befehl nach \"|\" angegeben", "SULVARA_LPT1");
    }
    if (!ui::WatchChildren()) return FailCall(port, {errno, sys::Doing::WatchPrinterCommand}, {});
    int err;
    if (port.kind == PrinterPort::Kind::Queue) {
        char* argv[] = {const_cast<char*>("lp"), nullptr};
        err = Spawn(port, "lp", argv, true);
        if (err == ENOENT) {
            ui::UnwatchChildren();
            return Fail(port, kPrinterIoError, "Druckbefehl lp nicht gefunden",
                        "Drucker mit SULVARA_LPT1 w\x84hlen");
        }
    } else {
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                        nullptr};
        err = Spawn(port, "/bin/sh", argv, false);
    }
    if (err != 0) {
        ui::UnwatchChildren();
        return FailCall(port, {err, sys::Doing::StartPrinterCommand, command}, command);
    }
    return true;
}

// ---- Opening a file or device

bool IsFile(const struct stat& info, const store::FileIdentity& file) {
    return file.known && static_cast<std::uint64_t>(info.st_dev) == file.device &&
           static_cast<std::uint64_t>(info.st_ino) == file.inode;
}

bool FailOpen(PrinterPort& port, int err, const std::string& path) {
    const sys::Error error{err, sys::Doing::OpenPrinter, path};
    // A FIFO without a reader: the printer is not ready.
    if (err == ENXIO) return Fail(port, {kPrinterTimeOut, error, {}, path});
    return FailCall(port, error, path);
}

bool OpenPath(PrinterPort& port, const std::string& path, const store::FileIdentity& keepOut) {
    int fd = sys::Uninterrupted(
        [&] { return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666); });
    if (fd < 0) return FailOpen(port, errno, path);
    // The file that was opened, not its name, tells whether it is the Ad file: the same device and inode
    // under any relative path, symbolic or hard link.
    // Without knowing the file, nothing may be written: it could be the Ad file.
    struct stat info {};
    if (sys::Uninterrupted([&] { return fstat(fd, &info); }) != 0) {
        int err = errno;
        close(fd);
        return FailOpen(port, err, path);
    }
    if (IsFile(info, keepOut)) {
        close(fd);
        return Fail(port, kPrinterIoError, "Das Druckziel ist die Anzeigendatei selbst", path);
    }
    if (S_ISREG(info.st_mode)) port.sizeAtOpen = static_cast<long long>(info.st_size);
    port.fd = fd;
    return true;
}

// ---- Writing

// Waits until the target takes bytes again, reading the command's output meanwhile so that a command
// that writes much never blocks on it. False (time-out) when the deadline passes first.
bool WaitWritable(PrinterPort& port) {
    for (;;) {
        int timeout = MillisecondsUntil(port.deadlineNs);
        if (timeout == 0) break;
        pollfd fds[2] = {{port.fd, POLLOUT, 0}, {port.outputFd, POLLIN, 0}};
        int count = port.outputFd >= 0 ? 2 : 1;
        int ready = poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR) return FailWrite(port, errno);
        if (ready <= 0) continue;
        if (count == 2 && fds[1].revents != 0) ReadOutput(port);
        if (fds[0].revents != 0) return true;  // writable, or an error that the next write reports
    }
    std::string detail = port.kind == PrinterPort::Kind::Path ? port.target : std::string();
    return Fail(port, kPrinterTimeOut,
                port.kind == PrinterPort::Kind::Path ? "Drucker nimmt nichts an (" + kTimeOut + ")"
                                                     : kTimeOut + ": Befehl liest nicht",
                detail);
}

// Sends all of it, waiting while the target is busy: a file or device has the time limit for every
// next bytes it takes, a command for all of them.
bool SendAll(PrinterPort& port, std::string_view bytes) {
    bool isPath = port.kind == PrinterPort::Kind::Path;
    if (isPath) port.deadlineNs = MonotonicNs() + port.timeLimitNs;
    for (;;) {
        std::size_t written = 0;
        const int err = sys::WriteAll(port.fd, bytes, &written);
        if (isPath && written > 0) port.deadlineNs = MonotonicNs() + port.timeLimitNs;
        if (err == 0) return true;
        if (err != EAGAIN && err != EWOULDBLOCK) return FailWrite(port, err);
        bytes.remove_prefix(written);
        if (!WaitWritable(port)) return false;
    }
}

// The printer device's own line end: CR LF after the 80th printable character of a line.
std::string WithDeviceLineEnds(PrinterPort& port, std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + 8);
    for (char c : cp437) {
        out += c;
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\r' || byte == '\n') {
            port.column = 0;
        } else if (byte >= ' ' && ++port.column == kLineWidth) {
            out += "\r\n";
            port.column = 0;
        }
    }
    return out;
}

// The print queue wants text: line ends become LF (CR LF, a lone CR or a lone LF), the rest UTF-8.
std::string AsQueueText(PrinterPort& port, const std::string& device) {
    std::string lines;
    lines.reserve(device.size());
    for (char c : device) {
        if (c == '\r') {
            lines += '\n';
            port.afterCr = true;
            continue;
        }
        if (!(c == '\n' && port.afterCr)) lines += c;
        port.afterCr = false;
    }
    return sys::Cp437ToUtf8(lines, true);
}

// The end of a command: its time ran out (then its process group is killed), or it ended by itself.
struct CommandEnd {
    bool timedOut = false;
    int waitStatus = 0;
};

CommandEnd WaitForCommand(PrinterPort& port) {
    CommandEnd end;
    for (;;) {
        pid_t reaped = waitpid(port.pid, &end.waitStatus, WNOHANG);
        if (reaped == port.pid || (reaped < 0 && errno != EINTR)) {
            ui::NoteChildGroup(0);
            break;
        }
        int timeout = MillisecondsUntil(port.deadlineNs);
        if (timeout == 0) {
            kill(-port.pid, SIGKILL);
            while (waitpid(port.pid, &end.waitStatus, 0) < 0 && errno == EINTR) {
            }
            ui::NoteChildGroup(0);
            end.timedOut = true;
            break;
        }
        // The end of the command wakes the wait through the self-pipe, so that waiting never spins.
        pollfd fds[2] = {{ui::SignalFd(), POLLIN, 0}, {port.outputFd, POLLIN, 0}};
        int count = port.outputFd >= 0 ? 2 : 1;
        int ready = poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready <= 0) continue;
        if (fds[0].revents != 0) ui::DrainSignalFd();
        if (count == 2 && fds[1].revents != 0) ReadOutput(port);
    }
    port.pid = -1;
    ReadOutput(port);  // what it wrote just before it ended
    return end;
}

void CloseCommand(PrinterPort& port) {
    if (port.fd >= 0) close(port.fd);  // the command sees the end of its input
    port.fd = -1;
    CommandEnd end = WaitForCommand(port);
    if (port.outputFd >= 0) close(port.outputFd);
    port.outputFd = -1;
    ui::UnwatchChildren();

    bool queue = port.kind == PrinterPort::Kind::Queue;
    std::string name = queue ? "lp" : "Befehl";
    std::string detail = LastOutputLine(port.output);
    if (detail.empty() && !queue) detail = port.target;
    if (end.timedOut) {
        port.status = {};
        Fail(port, kPrinterTimeOut, kTimeOut + ": " + name + " abgebrochen", detail);
        return;
    }
    int ws = end.waitStatus;
    std::string reason;
    if (WIFSIGNALED(ws)) {
        reason = name + " abgebrochen (Signal " + std::to_string(WTERMSIG(ws)) + ")";
    } else if (WIFEXITED(ws) && WEXITSTATUS(ws) == kShellNotFound) {
        reason = name + " nicht gefunden";
        detail = ShellVerdict(detail, port.target, "Der Befehl \"%\" wurde nicht gefunden.");
    } else if (WIFEXITED(ws) && WEXITSTATUS(ws) == kShellNotExecutable) {
        reason = name + " nicht ausf\x81hrbar";
        detail = ShellVerdict(detail, port.target, "\"%\" ist nicht ausf\x81hrbar.");
    } else if (WIFEXITED(ws) && WEXITSTATUS(ws) != 0) {
        reason = name + " endete mit Status " + std::to_string(WEXITSTATUS(ws));
    }
    if (!reason.empty()) {
        // The command's own verdict says more than the broken pipe it caused.
        port.status = {};
        Fail(port, kPrinterIoError, reason, detail);
    } else if (!port.status.ok() && port.status.detail.empty()) {
        port.status.detail = detail;
    }
}

void ClosePath(PrinterPort& port) {
    if (port.fd < 0) return;
    // A printout that failed half-way leaves no partial form in a file.
    if (!port.status.ok() && port.sizeAtOpen >= 0) {
        int ignored = sys::Uninterrupted([&] { return ftruncate(port.fd, static_cast<off_t>(port.sizeAtOpen)); });
        (void)ignored;
    }
    if (close(port.fd) != 0 && errno != EINTR) FailWrite(port, errno);
    port.fd = -1;
}

}  // namespace

bool OpenPrinter(PrinterPort& port, const store::FileIdentity& keepOut) {
    return OpenPrinter(port, std::getenv("SULVARA_LPT1"), keepOut);
}

bool OpenPrinter(PrinterPort& port, const char* target, const store::FileIdentity& keepOut,
                 std::chrono::milliseconds timeLimit) {
    if (port.isOpen) ClosePrinter(port);
    port = PrinterPort{};
    port.timeLimitNs = static_cast<std::uint64_t>(std::chrono::nanoseconds(timeLimit).count());
    std::string value = target ? target : "";
    bool opened;
    if (value.empty()) {
        port.kind = PrinterPort::Kind::Queue;
        port.target = "lp";
        opened = OpenCommand(port, port.target);
    } else if (value[0] == '|') {
        port.kind = PrinterPort::Kind::Command;
        port.target = value.substr(1);
        opened = OpenCommand(port, port.target);
    } else {
        port.kind = PrinterPort::Kind::Path;
        port.target = value;
        opened = OpenPath(port, value, keepOut);
    }
    port.isOpen = opened;
    return opened;
}

bool SendToPrinter(PrinterPort& port, std::string_view cp437) {
    if (!port.isOpen || !port.status.ok()) return false;
    std::string device = WithDeviceLineEnds(port, cp437);
    if (port.kind == PrinterPort::Kind::Queue) return SendAll(port, AsQueueText(port, device));
    return SendAll(port, device);
}

PrinterStatus ClosePrinter(PrinterPort& port) {
    if (port.isOpen) {
        if (port.kind == PrinterPort::Kind::Path) {
            ClosePath(port);
        } else {
            CloseCommand(port);
        }
    }
    PrinterStatus status = port.status;
    port = PrinterPort{};
    return status;
}

}  // namespace print
