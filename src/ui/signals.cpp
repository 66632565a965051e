// Signals: one self-pipe that wakes every wait of the program (the terminal's for a resize or a
// continue, the printer's for a child's end), the terminal put back on every signal that ends or stops
// the program, and a running child's process group killed with it.
//
// The handlers touch only what is declared volatile sig_atomic_t here, the self-pipe and the terminal's
// async-signal-safe functions.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "ui/internal.h"

namespace ui {
namespace {

// What the handlers report, and the self-pipe they write to. Set up once, kept for the whole run.
volatile sig_atomic_t resized = 0;    // SIGWINCH came
volatile sig_atomic_t disturbed = 0;  // stopped and continued: the screen may have been changed meanwhile
volatile sig_atomic_t childGroup = 0;
int pipeRead = -1;
int pipeWrite = -1;
struct sigaction stopAction {};
int childWatchers = 0;
struct sigaction oldChildAction {};

// Async-signal-safe; errno is kept.
void Wake() {
    if (pipeWrite < 0) return;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipeWrite, &byte, 1);
    errno = savedErrno;
}

void OnEndingSignal(int sig) {
    detail::KillChildGroup();
    detail::TerminalRestore();
    raise(sig);  // the default action is back (SA_RESETHAND): the process ends the way the signal meant
}

// Back from a stop: the program's modes again when it had them (the shell may have changed them
// meanwhile), and the screen to be drawn anew.
void Resume(bool hadProgramModes) {
    if (hadProgramModes) detail::TerminalApplyModes();
    disturbed = 1;
    Wake();
}

void OnStop(int) {
    const int savedErrno = errno;
    const bool wasActive = detail::TerminalInProgramModes();
    detail::TerminalRestore();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sigaction(SIGTSTP, &stopAction, nullptr);
    Resume(wasActive);
    errno = savedErrno;
}

void OnContinue(int) {
    const int savedErrno = errno;
    Resume(detail::TerminalInProgramModes());
    errno = savedErrno;
}

void OnResize(int) {
    resized = 1;
    Wake();
}

void OnChild(int) { Wake(); }

bool Take(volatile sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
}

}  // namespace

namespace detail {

bool OpenSignalPipe() {
    int ends[2];
    if (pipeRead < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        pipeRead = ends[0];
        pipeWrite = ends[1];
    }
    return pipeRead >= 0;
}

void InstallSignalHandlers() {
    // A crash by stack overflow still restores the terminal.
    static char alternateStack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = sizeof alternateStack;
        sigaltstack(&stack, nullptr);
    }

    struct sigaction ending{};
    ending.sa_handler = OnEndingSignal;
    sigemptyset(&ending.sa_mask);
    ending.sa_flags = SA_RESETHAND | SA_ONSTACK;
    // Every signal whose default action ends the process restores the terminal first.
    std::vector<int> endingSignals = {SIGTERM,   SIGHUP,  SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2,
                                      SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) endingSignals.push_back(sig);
    for (int sig : endingSignals) {
        struct sigaction old{};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN && sig != SIGTERM) continue;  // started with nohup and the like
        sigaction(sig, &ending, nullptr);
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP}) sigaction(sig, &ending, nullptr);

    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnResize;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
    struct sigaction oldStop{};
    sigaction(SIGTSTP, nullptr, &oldStop);
    if (oldStop.sa_handler != SIG_IGN) {
        stopAction = action;
        stopAction.sa_handler = OnStop;
        sigaction(SIGTSTP, &stopAction, nullptr);
    }
}

bool TakeResize() { return Take(resized); }
bool TakeScreenDisturbed() { return Take(disturbed); }

void KillChildGroup() {
    if (childGroup > 0) kill(-childGroup, SIGKILL);
}

}  // namespace detail

int SignalFd() { return pipeRead; }

void DrainSignalFd() {
    if (pipeRead < 0) return;
    char bytes[64];
    while (read(pipeRead, bytes, sizeof bytes) > 0) {
    }
}

void NoteChildGroup(int processGroup) { childGroup = processGroup; }

bool WatchChildren() {
    if (!detail::OpenSignalPipe()) return false;
    if (childWatchers++ == 0) {
        struct sigaction action {};
        action.sa_handler = OnChild;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigaction(SIGCHLD, &action, &oldChildAction);
    }
    return true;
}

void UnwatchChildren() {
    if (childWatchers > 0 && --childWatchers == 0) sigaction(SIGCHLD, &oldChildAction, nullptr);
}

}  // namespace ui
