/*
 * Runs a program under test on a pseudo-terminal and reads its screen back through libvterm.
 * ProgramDir creates a temporary directory filled with hard links or copies of a source
 * directory's files and removes it again; ProgramOptions points a Session at it. Session opens the
 * pty, forks and execs the program with a pruned environment, and passes everything the program
 * writes through FeedOutput into libvterm and an output log. Send writes key bytes that libvterm
 * encodes. Settle uses /proc to check that every sent byte was read and that the program is
 * blocked waiting for input, then sends an APC marker back through the pty to prove that all
 * earlier output has been fed.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// The test process's own environment, copied into the child's environment minus the terminal
// variables.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The settle marker: an APC string that no terminal shows and the program never writes.
constexpr std::string_view kMarkerIntro = "\x1b_e2e-settle:";
// The string terminator; the decimal count between kMarkerIntro and it is the marker's number,
// compared against markerSeen_.
constexpr std::string_view kMarkerEnd = "\x1b\\";

// DOS colour i is ANSI colour {0,4,2,6,1,5,3,7}[i]; the table is its own inverse.
constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// -1 for the default colour, -2 for RGB or indexes of 16 and up; otherwise bits 0..2 go through
// kAnsiToDos and the bright bit 8 is kept, e.g. ANSI 12: table[4] = 1, plus 8 gives DOS 9.
int DosColour(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;  // a colour the program never sends
    int index = colour.indexed.idx;
    if (index >= 16) return -2;
    return kAnsiToDos[index & 7] + (index & 8);
}

// Unlike DosColour, this keeps palette indexes 16 to 255 as they are; -1 when the colour is a
// default one or is not indexed.
int PaletteEntry(const VTermColor& colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -1;
}

// Packs the colour as 0xRRGGBB, e.g. red 255, green 128, blue 0 gives 0xFF8000; -1 when the colour
// is indexed or a default one.
long RgbValue(const VTermColor& colour) {
    if (!VTERM_COLOR_IS_RGB(&colour) || VTERM_COLOR_IS_DEFAULT_FG(&colour) || VTERM_COLOR_IS_DEFAULT_BG(&colour))
        return -1;
    return (long(colour.rgb.red) << 16) | (long(colour.rgb.green) << 8) | colour.rgb.blue;
}

// Picks 1 to 4 bytes by range, e.g. U+2195 lies in [0x800, 0x10000) and becomes E2 86 95.
void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// Syscall numbers of the ways to wait for input.
#if defined(__x86_64__)
constexpr long kSysRead = 0, kSysPoll = 7, kSysSelect = 23, kSysPselect6 = 270, kSysPpoll = 271;
constexpr long kSysEpollWait = 232, kSysEpollPwait = 281;
#elif defined(__aarch64__)
// The negative value matches no number read from /proc, so on aarch64 these calls never count as a
// wait.
constexpr long kSysRead = 63, kSysPoll = -100, kSysSelect = -100, kSysPselect6 = 72, kSysPpoll = 73;
constexpr long kSysEpollWait = -100, kSysEpollPwait = 22;
#else
#error "the e2e harness knows the syscall numbers of x86_64 and aarch64 only"
#endif

// True when a syscall with these arguments waits for input (without a timeout unless allowed).
bool WaitsForInput(long nr, const unsigned long long a[6], bool timeoutAllowed) {
    // read counts as a wait whatever its descriptor or size.
    if (nr == kSysRead) return true;
    // With a timeout allowed, any of the waiting calls qualifies, whatever its timeout argument.
    if (timeoutAllowed)
        return nr == kSysPoll || nr == kSysPpoll || nr == kSysSelect || nr == kSysPselect6 ||
               nr == kSysEpollWait || nr == kSysEpollPwait;
    // poll's third argument is the timeout in ms; only the low 32 bits are kept, so -1 counts as
    // negative whether or not /proc shows it sign-extended.
    if (nr == kSysPoll) return static_cast<int>(a[2] & 0xFFFFFFFFu) < 0;
    // ppoll's third argument points to the timeout; null means it waits forever.
    if (nr == kSysPpoll) return a[2] == 0;
    // select and pselect6 take the timeout pointer as their fifth argument.
    if (nr == kSysSelect || nr == kSysPselect6) return a[4] == 0;
    // The epoll waits take an int timeout as their fourth argument; a negative one means no
    // timeout.
    if (nr == kSysEpollWait || nr == kSysEpollPwait) return static_cast<int>(a[3] & 0xFFFFFFFFu) < 0;
    return false;
}

// A file that cannot be opened yields an empty string, which callers see as no "rchar:" or as a
// failed parse.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The descriptor becomes readable when the process ends and lets WaitExit wake at once; -1 when
// the call is unavailable, and WaitExit then polls in slices.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // Close-on-exec keeps later children from inheriting it.
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// Time left before the deadline, clamped to [0, slice], e.g. 35 ms left with slice 20 gives 20,
// and a passed deadline gives 0, so poll returns at once.
int MillisLeft(Clock::time_point deadline, int slice) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, slice));
}

}  // namespace

// SULVARA_DIST_DIR is a macro that the build defines.
std::string DistDir() { return SULVARA_DIST_DIR; }

// Only trailing blanks go; tabs and leading blanks stay.
std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Escaped(std::string_view bytes) {
    std::string out;
    char hex[8];
    // Printable ASCII stays and a backslash is doubled, so a literal "\x1B" in the text can't pass
    // for an escaped byte; ESC [ A becomes "\x1B[A".
    for (unsigned char c : bytes) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// ProgramDir

ProgramDir::ProgramDir(const std::string& source) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when set and non-empty.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sulvara-e2e-XXXXXX";
    // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty, so the destructor
    // removes nothing.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        return;
    }
    path_ = pattern;
    if (source.empty()) return;
    std::error_code ec;
    // Only regular files at the top level are taken; subdirectories are skipped.
    for (const auto& entry : fs::directory_iterator(source, ec)) {
        if (!entry.is_regular_file()) continue;
        fs::path target = fs::path(path_) / entry.path().filename();
        // A hard link is tried first; a copy follows when linking fails, for instance across
        // filesystems.
        if (link(entry.path().c_str(), target.c_str()) == 0) continue;
        std::error_code copyError;
        fs::copy_file(entry.path(), target, copyError);
        if (copyError) ADD_FAILURE() << "copying " << entry.path() << ": " << copyError.message();
    }
    if (ec) ADD_FAILURE() << "reading " << source << ": " << ec.message();
}

ProgramDir::~ProgramDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // Errors are ignored: a leftover directory must not fail a test that passed.
    fs::remove_all(path_, ec);
}

std::string ProgramDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void ProgramDir::Write(std::string_view name, std::string_view bytes) const {
    std::string path = File(name);
    unlink(path.c_str());  // never write through a hard link into the build's program directory
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "writing " << path;
    // A file written under the name "sulvara" gets mode 0755, so it can be executed.
    if (name == "sulvara") chmod(path.c_str(), 0755);
}

std::string ProgramDir::Read(std::string_view name) const { return ReadWholeFile(File(name)); }

Options ProgramOptions(const ProgramDir& dir, std::vector<std::string> args, std::vector<std::string> env) {
    // These come first, so a caller's entries for the same names replace them; "ESCDELAY" without
    // '=' removes that variable from the child's environment.
    env.insert(env.begin(), {"SULVARA_LPT1=" + dir.File("LPT1.out"), "ESCDELAY"});
    return {.program = dir.Executable(), .args = std::move(args), .env = std::move(env), .workDir = dir.Path()};
}

// ---------------------------------------------------------------------------------------------------------
// Session: start and end

Session::Session(const Options& options) : rows_(options.rows), cols_(options.cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(cols_);
    // The pty gets its size right away, so the program sees rows by cols from its first query.
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    // The harness's descriptors are close-on-exec; dup2 in the child makes fds 0 to 2 without that
    // flag, so only they reach the program.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Taken before the program can change anything; ExpectTerminalRestored compares against it.
    tcgetattr(slave_, &initialTermios_);
    // Non-blocking, so ReadAvailable drains until EAGAIN and Send can notice a full input queue.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    // Bytes that libvterm would send to the host, such as query answers and encoded keys, land in
    // vtermReply_.
    vterm_output_set_callback(vt_, &Session::OnVtermOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    // Only property changes are needed: cursor visibility, alternate screen, mouse mode and cursor
    // shape.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &Session::OnSetTermProp,
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // Everything the child needs is prepared before fork().
    // Nothing of the terminal the tests run in: the program meets libvterm's terminal. Its colours are the
    // sixteen that the screen's cells are read back as; a test of another colour mode asks for it.
    constexpr std::string_view kTerminalVariables[] = {"LINES=", "COLUMNS=", "TERM=", "COLORTERM=", "XTERM_VERSION=",
                                                       "STY=", "TMUX=", "SULVARA_COLORS=", "SULVARA_MOUSE="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (std::ranges::any_of(kTerminalVariables, [&](std::string_view name) { return entry.starts_with(name); }))
            continue;
        env.emplace_back(entry);
    }
    // Set after the pruning, so every program run starts with the same terminal type and 16
    // colours unless options.env changes them.
    env.emplace_back("TERM=xterm-256color");
    env.emplace_back("SULVARA_COLORS=16");
    // "NAME=value" replaces every earlier NAME entry and "NAME" alone only removes it, e.g.
    // "SULVARA_COLORS=256" drops the default 16.
    for (const std::string& change : options.env) {
        std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    // The pointers point into env and args, which stay alive until execve in the child.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The write end closes on a successful exec, so the parent's read gets 0 bytes; on failure the
    // child writes its errno.
    int execPipe[2];
    if (pipe2(execPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(execPipe[0]);
        close(execPipe[1]);
        return;
    }
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        // The test runner's blocked signals and handlers would otherwise carry over into the
        // program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        // The child leads a new session and process group, so -pid_ reaches it and any processes
        // it starts in that group.
        setsid();
        // Makes the slave the child's controlling terminal.
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, 0);
        dup2(slave_, 1);
        dup2(slave_, 2);
        int err = 0;
        // A failed chdir is reported through the pipe just like a failed exec.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) err = errno;
        if (err == 0) {
            execve(argv[0], argv.data(), envp.data());
            err = errno;
        }
        (void)!write(execPipe[1], &err, sizeof err);
        // _exit skips the runner's atexit handlers and its stdio buffers, which belong to the
        // parent.
        _exit(127);
    }
    // Without closing its own write end the parent's read would never see end of file.
    close(execPipe[1]);
    int err = 0;
    ssize_t got;
    do got = read(execPipe[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    close(execPipe[0]);
    pid_ = watched_ = pid;
    // A whole errno arrived: the start failed, so the child is reaped and pid_ becomes -1, which
    // makes Settle report that no program is running.
    if (got == static_cast<ssize_t>(sizeof err)) {
        ADD_FAILURE() << "cannot start " << options.program << ": " << std::strerror(err);
        int status;
        waitpid(pid_, &status, 0);
        exitStatus_ = status;
        pid_ = watched_ = -1;
        return;
    }
    // Opened after the start succeeded.
    pidfd_ = PidfdOpen(pid_);
}

Session::~Session() {
    if (watched_ > 0 && watched_ != pid_) {  // a job of the shell started: its own process group
        // Both the group and the process itself, in case the job left its group.
        kill(-watched_, SIGKILL);
        kill(watched_, SIGKILL);
    }
    // A program not yet reaped is killed with its group and waited for, so no zombie outlives the
    // test.
    if (pid_ > 0 && !exitStatus_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Descriptors close before vterm_free, which the output callback no longer needs.
    if (pidfd_ >= 0) close(pidfd_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (vt_) vterm_free(vt_);
}

// ---------------------------------------------------------------------------------------------------------
// Output

void Session::OnVtermOutput(const char* s, std::size_t len, void* user) {
    // KeyBytes and CharBytes swap this buffer out as key bytes; SendPendingReplies sends what
    // remains to the program.
    static_cast<Session*>(user)->vtermReply_.append(s, len);
}

int Session::OnSetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<Session*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = value->boolean;
    if (prop == VTERM_PROP_ALTSCREEN) self->altScreen_ = value->boolean;
    if (prop == VTERM_PROP_MOUSE) self->mouseMode_ = value->number;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = value->number;
    // Returning 1 tells libvterm the property was accepted.
    return 1;
}

// The length of the start of a UTF-8 character at the end of `bytes` that still lacks continuation bytes.
static std::size_t IncompleteUtf8Tail(std::string_view bytes) {
    // Looks back at most 3 bytes: "x\xC3" gives 1 (a lead byte of length 2), "\xE2\x86" gives 2
    // (length 3 after one continuation byte) and a whole "\xC3\xA4" gives 0.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
        const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back for the lead byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Takes the markers out of the program's output; the rest goes to libvterm and the output log.
void Session::FeedOutput(std::string_view bytes) {
    // pending_ carries over a marker or a possible marker start that was split between two reads.
    pending_.append(bytes);
    std::string clean;
    std::size_t pos = 0;
    for (;;) {
        std::size_t start = pending_.find(kMarkerIntro, pos);
        if (start == std::string::npos) {
            // Hold back a tail that may be the beginning of a marker.
            std::size_t keep = 0;
            // E.g. output ending in "\x1b_e2e" is held back until the next read shows whether a
            // marker follows; a lone trailing ESC is held the same way.
            for (std::size_t n = std::min(kMarkerIntro.size() - 1, pending_.size() - pos); n > 0; --n) {
                if (std::string_view(pending_).substr(pending_.size() - n) == kMarkerIntro.substr(0, n)) {
                    keep = n;
                    break;
                }
            }
            clean.append(pending_, pos, pending_.size() - pos - keep);
            pending_.erase(0, pending_.size() - keep);
            break;
        }
        std::size_t end = pending_.find(kMarkerEnd, start + kMarkerIntro.size());
        clean.append(pending_, pos, start - pos);
        // A marker without its end yet stays in pending_ from its first byte on.
        if (end == std::string::npos) {
            pending_.erase(0, start);
            break;
        }
        std::string number = pending_.substr(start + kMarkerIntro.size(), end - start - kMarkerIntro.size());
        // max keeps markerSeen_ from going back when an older number arrives late.
        markerSeen_ = std::max<std::uint64_t>(markerSeen_, std::strtoull(number.c_str(), nullptr, 10));
        pos = end + kMarkerEnd.size();
    }
    if (clean.empty()) return;
    // The log gets the bytes before the UTF-8 holding below, so it shows writes exactly as split.
    output_ += clean;
    // libvterm (0.1) turns a character cut between two writes, after text in the first, into U+FFFD: it
    // gets whole characters only.
    clean.insert(0, partialChar_);
    const std::size_t cut = IncompleteUtf8Tail(clean);
    partialChar_ = clean.substr(clean.size() - cut);
    clean.resize(clean.size() - cut);
    vterm_input_write(vt_, clean.data(), clean.size());
    // Replies go out right after the bytes that asked for them, as from a real terminal.
    SendPendingReplies();
}

// Answers libvterm gives to the program's queries go back to it, as a terminal's would.
void Session::SendPendingReplies() {
    if (vtermReply_.empty()) return;
    std::string reply;
    // Swapping first empties the buffer before Send, which may read output and come back here, so
    // a reply can't be sent twice.
    reply.swap(vtermReply_);
    Send(reply);
}

bool Session::ReadAvailable(int timeoutMs) {
    pollfd pfd{master_, POLLIN, 0};
    // Waits up to timeoutMs only for the first bytes; the loop below then drains without waiting.
    // True when anything was read.
    if (poll(&pfd, 1, timeoutMs) <= 0) return false;
    bool any = false;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            FeedOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EAGAIN: all read; EIO cannot happen while the slave stays open here
    }
    return any;
}

// ---------------------------------------------------------------------------------------------------------
// Input

Session& Session::Send(std::string_view bytes) {
    if (master_ < 0 || bytes.empty()) return *this;
    // The first Send after a settle records the watched process's rchar and the count of bytes
    // sent, the baseline InputTaken measures against.
    if (!baselineTaken_ && watched_ > 0) {
        baselineRchar_ = ReadChar().value_or(0);
        baselineSent_ = bytesSent_;
        baselineTaken_ = true;
    }
    bytesSent_ += bytes.size();
    // A program that reads nothing for 10 seconds fails the test instead of hanging it.
    auto deadline = Clock::now() + 10s;
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            ADD_FAILURE() << "writing to the pty: " << std::strerror(errno);
            return *this;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the program does not read its input (" << bytes.size() << " bytes left)\n"
                          << Dump();
            return *this;
        }
        // The queue is full: keep reading the program's output while it takes its input.
        pollfd pfd{master_, POLLOUT | POLLIN, 0};
        // Reading output matters here: a program stuck writing to a full output queue would never
        // read its input.
        poll(&pfd, 1, 20);
        if (pfd.revents & POLLIN) ReadAvailable(0);
    }
    return *this;
}

// The encoding follows modes the program set, such as application cursor keys; the bytes are only
// returned, not sent.
std::string Session::KeyBytes(VTermKey key, VTermModifier mod) {
    vtermReply_.clear();
    vterm_keyboard_key(vt_, key, mod);
    std::string bytes;
    bytes.swap(vtermReply_);
    return bytes;
}

std::string Session::CharBytes(char32_t ch, VTermModifier mod) {
    vtermReply_.clear();
    vterm_keyboard_unichar(vt_, static_cast<std::uint32_t>(ch), mod);
    std::string bytes;
    bytes.swap(vtermReply_);
    return bytes;
}

// Each character encoded on its own and concatenated.
std::string Session::TextBytes(std::u32string_view text) {
    std::string bytes;
    for (char32_t ch : text) bytes += CharBytes(ch);
    return bytes;
}

std::string Session::PressBytes(int row, int col, int button) {
    // SGR mouse report: button, column, then row, 'M' for a press, e.g. row 5, column 10, button 0
    // gives "\x1b[<0;10;5M".
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row) + "M";
}

std::string Session::DragBytes(int row, int col, int button) {
    // Adding 32 marks motion with the button held.
    return "\x1b[<" + std::to_string(32 + button) + ";" + std::to_string(col) + ";" + std::to_string(row) +
           "M";
}

std::string Session::ReleaseBytes(int row, int col, int button) {
    // A lower-case 'm' marks the release.
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col) + ";" + std::to_string(row) + "m";
}

std::string Session::WheelBytes(int row, int col, int notches) {
    constexpr int kWheelUp = 64, kWheelDown = 65;
    std::string bytes;
    // Negative notches scroll up (button 64), positive ones down (65); -3 sends three presses with
    // 64.
    for (int i = 0; i < std::abs(notches); ++i) bytes += PressBytes(row, col, notches < 0 ? kWheelUp : kWheelDown);
    return bytes;
}

// ---------------------------------------------------------------------------------------------------------
// Settling

std::optional<std::uint64_t> Session::ReadChar() const {
    // rchar counts bytes the process read through any descriptor, files included.
    std::string io = ReadWholeFile("/proc/" + std::to_string(watched_) + "/io");
    std::size_t at = io.find("rchar:");
    if (at == std::string::npos) return std::nullopt;
    // Skips the 6 characters of "rchar:".
    return std::strtoull(io.c_str() + at + 6, nullptr, 10);
}

bool Session::InputTaken(std::string& why) const {
    int queued = 0;
    // FIONREAD on the slave gives the bytes still waiting for the program to read.
    if (ioctl(slave_, FIONREAD, &queued) != 0 || queued != 0) {
        why = std::to_string(queued) + " bytes wait in the pty's input queue";
        return false;
    }
    auto rchar = ReadChar();
    if (!rchar) {
        why = "cannot read /proc/" + std::to_string(watched_) + "/io";
        return false;
    }
    if (!baselineTaken_) return true;  // nothing sent since the last settle
    // E.g. baseline 1000, now 1004, 6 bytes sent: 4 < 6, so not yet taken; extra file reads can
    // only raise the count.
    std::uint64_t read = *rchar - baselineRchar_;
    std::uint64_t sent = bytesSent_ - baselineSent_;
    if (read < sent) {
        why = "the program read " + std::to_string(read) + " of " + std::to_string(sent) +
              " bytes sent since the last settle";
        return false;
    }
    return true;
}

bool Session::Blocked(bool timeoutAllowed, std::string& why) const {
    // The line holds the syscall number and then its six arguments in hex; "running" or a number
    // missing makes the parse fail, which counts as not blocked.
    std::string line = ReadWholeFile("/proc/" + std::to_string(watched_) + "/syscall");
    std::istringstream in(line);
    long nr = -1;
    unsigned long long a[6] = {};
    in >> nr;
    // std::hex stays set on the stream for all six arguments.
    for (auto& arg : a) in >> std::hex >> arg;
    if (!in || !WaitsForInput(nr, a, timeoutAllowed)) {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        why = "not blocked waiting for input (/proc/" + std::to_string(watched_) + "/syscall: " + line + ")";
        return false;
    }
    return true;
}

bool Session::WaitMarker(std::uint64_t marker, Clock::time_point deadline) {
    while (markerSeen_ < marker) {
        if (Clock::now() >= deadline) return false;
        // Reads in slices of at most 20 ms until the marker comes back or the deadline passes.
        ReadAvailable(MillisLeft(deadline, 20));
    }
    return true;
}

::testing::AssertionResult Session::Settle(SettleRule rule) {
    if (pid_ <= 0) return ::testing::AssertionFailure() << "no program running";
    auto deadline = Clock::now() + rule.deadline;
    std::string why = "nothing checked yet";
    // Any check the rule asks for can fail and sets why to the reason.
    auto holds = [&] {
        return (!rule.inputTaken || InputTaken(why)) && (!rule.blocked || Blocked(rule.timeoutAllowed, why));
    };
    for (;;) {
        ReadAvailable(0);
        // Reaps without waiting; a program that has ended can never settle.
        if (!exitStatus_) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) exitStatus_ = status;
        }
        // The marker still goes through, so the failure message shows the program's last output on
        // the screen.
        if (exitStatus_) {
            std::uint64_t marker = ++markerSent_;
            std::string text = std::string(kMarkerIntro) + std::to_string(marker) + std::string(kMarkerEnd);
            (void)!write(slave_, text.data(), text.size());
            WaitMarker(marker, deadline);
            return Failure("the program ended (wait status " + std::to_string(*exitStatus_) +
                           ") instead of waiting for input");
        }
        if (holds()) {
            // Whatever the program wrote before it blocked comes out of the pty before the marker.
            std::uint64_t marker = ++markerSent_;
            std::string text = std::string(kMarkerIntro) + std::to_string(marker) + std::string(kMarkerEnd);
            if (write(slave_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                return Failure("cannot write the settle marker: " + std::string(std::strerror(errno)));
            if (!WaitMarker(marker, deadline)) return Failure("the settle marker did not come back");
            // Checked again: replies sent while the marker travelled may have woken the program.
            if (holds()) {
                // The next Send takes a new baseline, so bytes already read don't count twice.
                if (rule.inputTaken) baselineTaken_ = false;
                return ::testing::AssertionSuccess();
            }
        }
        // why holds the last reason a check failed.
        if (Clock::now() >= deadline) return Failure("the screen did not settle: " + why);
        ReadAvailable(MillisLeft(deadline, 20));
    }
}

::testing::AssertionResult Session::WaitUntil(const std::function<bool()>& condition, std::string_view what,
                                             std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        ReadAvailable(0);
        // The condition is tested after each drain, in slices of up to 20 ms.
        if (condition()) return ::testing::AssertionSuccess();
        if (Clock::now() >= deadline) return Failure("waited in vain for " + std::string(what));
        ReadAvailable(MillisLeft(deadline, 20));
    }
}

::testing::AssertionResult Session::WaitExit(std::chrono::milliseconds limit) {
    // Already reaped, e.g. by Settle.
    if (exitStatus_) return ::testing::AssertionSuccess();
    if (pid_ <= 0) return ::testing::AssertionFailure() << "no program running";
    auto deadline = Clock::now() + limit;
    for (;;) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exitStatus_ = status;
            break;
        }
        if (Clock::now() >= deadline) return Failure("the program did not end");
        // The pidfd wakes poll as the process ends; without one the loop polls in 20 ms slices.
        pollfd pfds[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        poll(pfds, pidfd_ >= 0 ? 2 : 1, MillisLeft(deadline, 20));
        // Draining keeps a program that is writing as it ends from blocking on a full queue.
        if (pfds[0].revents & POLLIN) ReadAvailable(0);
    }
    if (master_ < 0) return ::testing::AssertionSuccess();  // the terminal is gone, and its output with it
    // The program's last output is still on its way through the pty: the marker comes after it.
    std::uint64_t marker = ++markerSent_;
    // Written on the slave, which the harness keeps open, so it queues behind all output the
    // program wrote.
    std::string text = std::string(kMarkerIntro) + std::to_string(marker) + std::string(kMarkerEnd);
    (void)!write(slave_, text.data(), text.size());
    if (!WaitMarker(marker, Clock::now() + 10s)) return Failure("the program's last output did not arrive");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Session::Failure(std::string_view what) const {
    // The message gets the screen, the cursor and at most the last 400 output bytes.
    std::string tail = output_.size() > 400 ? output_.substr(output_.size() - 400) : output_;
    return ::testing::AssertionFailure() << what << "\n"
                                         << Dump() << "last output bytes: " << Escaped(tail) << "\n";
}

// ---------------------------------------------------------------------------------------------------------
// Process and terminal

void Session::Signal(int sig) {
    // Goes to the watched process only, and only while it has not been reaped.
    if (watched_ > 0 && !exitStatus_) kill(watched_, sig);
}

void Session::SignalGroup(int sig) {
    // The negative pid reaches the program's whole process group.
    if (pid_ > 0 && !exitStatus_) kill(-pid_, sig);
}

void Session::Resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    // The pty, libvterm and rows_/cols_ all take the new size before the program is signalled, so
    // it reads the new size.
    ioctl(master_, TIOCSWINSZ, &size);
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
    SignalGroup(SIGWINCH);
    WaitSignalTaken(SIGWINCH);
}

// A signal is delivered when the program next runs; until then it may still look blocked in its old wait,
// and a settle could pass before the program answered the signal. So: wait until it is no longer pending.
void Session::WaitSignalTaken(int sig) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Signal n is bit n-1 of the masks, e.g. signal 28 is bit 27.
    const unsigned long long bit = 1ULL << (sig - 1);
    while (watched_ > 0 && !exitStatus_ && Clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(watched_) + "/status");
        bool pending = false;
        for (std::string line; std::getline(status, line);) {
            // SigPnd holds the signals pending for the thread, ShdPnd those pending for the
            // process.
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
        }
        if (!pending) return;
        // Drains output meanwhile, waiting at most 1 ms.
        ReadAvailable(1);
    }
}

// Output already written is read first; afterwards master_ is -1, so Send does nothing and
// WaitExit skips its marker.
void Session::CloseTerminal() {
    if (master_ < 0) return;
    ReadAvailable(0);
    close(master_);
    master_ = -1;
}

void Session::Watch(pid_t pid) {
    // rchar belongs to the new process, so Send takes a new baseline.
    watched_ = pid;
    baselineTaken_ = false;
}

termios Session::SlaveTermios() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

// ---------------------------------------------------------------------------------------------------------
// Screen

ScreenCell Session::CellAt(int row, int col) const {
    ScreenCell out;
    // Out-of-range positions return a default ScreenCell.
    if (row < 1 || row > rows_ || col < 1 || col > cols_) return out;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    // An empty cell reads as a blank.
    out.ch = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    out.fg = DosColour(cell.fg, true);
    out.bg = DosColour(cell.bg, false);
    out.fgEntry = PaletteEntry(cell.fg);
    out.bgEntry = PaletteEntry(cell.bg);
    out.fgRgb = RgbValue(cell.fg);
    out.bgRgb = RgbValue(cell.bg);
    out.bold = cell.attrs.bold;
    out.blink = cell.attrs.blink;
    out.reverse = cell.attrs.reverse;
    return out;
}

std::string Session::Text(int row, int col, int length) const {
    std::string out;
    // Stops at the right edge, so the string may hold fewer than length characters.
    for (int c = col; c < col + length && c <= cols_; ++c) AppendUtf8(out, CellAt(row, c).ch);
    return out;
}

std::string Session::RowText(int row) const { return Text(row, 1, cols_); }

CursorState Session::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    // libvterm counts from 0; the cell functions and callers count from 1.
    return {pos.row + 1, pos.col + 1, cursorVisible_};
}

std::string Session::Dump() const {
    std::ostringstream out;
    out << "screen " << rows_ << " x " << cols_ << ":\n";
    for (int r = 1; r <= rows_; ++r) {
        char label[16];
        // Row number right-aligned in two places, then the row between bars.
        std::snprintf(label, sizeof label, "%2d|", r);
        out << label << RowText(r) << "|\n";
    }
    CursorState c = Cursor();
    out << "cursor " << c.row << "," << c.col << (c.visible ? " visible" : " hidden") << "\n";
    return out.str();
}

}  // namespace e2e
