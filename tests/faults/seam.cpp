// The wrappers of the fault-injection seam (see seam.h). Linked only into test binaries, with
// -Wl,--wrap=CALL for each call, so that __wrap_CALL stands in for CALL and __real_CALL is the real one.
#include "seam.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" {
// The real calls, which the linker's --wrap option binds to these names. Each wrapper below ends
// in one of them unless its fault stops the call.
int __real_open(const char* path, int flags, ...);
ssize_t __real_read(int fd, void* data, size_t size);
ssize_t __real_pread(int fd, void* data, size_t size, off_t offset);
ssize_t __real_pwrite(int fd, const void* data, size_t size, off_t offset);
ssize_t __real_write(int fd, const void* data, size_t size);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_ftruncate(int fd, off_t length);
int __real_close(int fd);
int __real_flock(int fd, int operation);
int __real_unlink(const char* path);
int __real_fstat(int fd, struct stat* st);
int __real_fcntl(int fd, int command, ...);
}

namespace faults {
namespace {

// One armed fault and its count of matching calls.
struct Armament {
    Fault fault;
    int seen = 0;           // matching calls so far
    // The calls this fault has affected so far. A HalfThenFail fault counts once, when its failure
    // comes, not when its half is written.
    int hits = 0;
    bool failNext = false;  // HalfThenFail: the half is done, the next matching call fails
};

// A traced call, kept without allocation (a signal handler may make one).
struct TraceEntry {
    Call call;
    char path[256];
};

// The seam's only state, kept in fixed arrays so that considering and recording a call never
// allocates; tracePart is assigned only by StartTrace.
struct State {
    static constexpr int kMaxFaults = 4;
    Armament faults[kMaxFaults];
    // The number of live entries in faults: Disarm only sets this to zero, and the next Also fills
    // again from slot zero.
    int armed = 0;
    bool tracing = false;
    std::string tracePart;
    static constexpr int kMaxTrace = 512;
    // Once kMaxTrace entries are held, further calls go unrecorded; each path is cut to 255
    // characters.
    TraceEntry trace[kMaxTrace];
    int traced = 0;
    bool environmentRead = false;
    bool syncsSkipped = false;
};

// A function-local static, so the state exists before the first wrapped call, even one made while
// other statics are still being built.
State& TheState() {
    static State state;
    return state;
}

constexpr struct {
    const char* name;
    int value;
} kErrors[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
               {"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EACCES", EACCES}, {"EROFS", EROFS},
               {"ENOLCK", ENOLCK}};

// Looks the name up in kErrors and gives 0 for a name not in the table.
int ErrorNamed(std::string_view name) {
    for (const auto& e : kErrors)
        if (name == e.name) return e.value;
    return 0;
}

// One fault as "call:what:skip:times:pathPart"; false when the call is not known.
bool ParseFault(std::string text, Fault& fault) {
    // Only the first four colons split, so the fifth part keeps colons of its own:
    // "pwrite:EIO:0:1:a:b" gives call pwrite, error EIO, skip 0, times 1, pathPart "a:b". Parts
    // missing from the text stay empty.
    std::string parts[5];
    for (int i = 0; i < 5; ++i) {
        const std::size_t colon = i < 4 ? text.find(':') : std::string::npos;
        parts[i] = text.substr(0, colon);
        text = colon == std::string::npos ? "" : text.substr(colon + 1);
    }
    bool known = false;
    // The loop runs up to Fcntl, so it needs Fcntl to stay the last member of Call.
    for (int c = 0; c <= static_cast<int>(Call::Fcntl); ++c) {
        if (parts[0] == NameOf(static_cast<Call>(c))) {
            fault.call = static_cast<Call>(c);
            known = true;
        }
    }
    const std::string& what = parts[1];
    if (what == "short") {
        fault.mode = Mode::Short;
    } else if (what == "kill") {
        fault.mode = Mode::KillBefore;
    } else if (what == "killhalf") {
        fault.mode = Mode::KillHalfway;
    } else if (what.rfind("half+", 0) == 0) {
        // "half+ENOSPC" becomes HalfThenFail with the error named by what follows the five
        // characters of "half+".
        fault.mode = Mode::HalfThenFail;
        fault.error = ErrorNamed(what.substr(5));
    } else {
        fault.error = ErrorNamed(what);
    }
    // atoi of an empty skip gives 0, while an empty times is read as 1.
    fault.skip = std::atoi(parts[2].c_str());
    fault.times = parts[3].empty() ? 1 : std::atoi(parts[3].c_str());
    fault.pathPart = parts[4];
    return known;
}

// The faults of the environment, separated by ";", for the test-only program binary.
void ReadEnvironment(State& state) {
    // This is set before parsing because Also, called below, goes through Current, which would
    // otherwise read the environment again and again.
    state.environmentRead = true;
    const char* value = std::getenv(kEnvironmentVariable);
    if (value == nullptr) return;
    std::string list = value;
    while (!list.empty()) {
        // "a;b" arms "a" and then "b". A trailing ";" leaves an empty list, which ends the loop.
        const std::size_t end = list.find(';');
        Fault fault;
        if (ParseFault(list.substr(0, end), fault)) Also(fault);
        list = end == std::string::npos ? "" : list.substr(end + 1);
    }
}

// Every entry point reaches the state through here, so the environment's faults are armed before
// the first call is considered.
State& Current() {
    State& state = TheState();
    if (!state.environmentRead) ReadEnvironment(state);
    return state;
}

// The path a descriptor was opened under, into `buffer` (empty when there is none). No allocation: a
// signal handler may write to its self-pipe while the program is inside malloc.
const char* PathOf(int fd, char (&buffer)[4096]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating zero, so one byte is left free for it. On failure n is -1 and
    // the path comes out empty.
    const ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return buffer;
}

// What the wrapper of one call does.
enum class Action { Pass, Fail, Half, KillHalf };

bool Matches(const Fault& fault, Call call, const char* path) {
    if (fault.call != call) return false;
    // With strstr an empty pathPart is found in every path, so such a fault matches the call on
    // any file.
    return fault.exactPath ? fault.pathPart == path : std::strstr(path, fault.pathPart.c_str()) != nullptr;
}

Action Consider(Call call, const char* path) {
    State& state = Current();
    // With nothing armed and no trace running, every call passes at once.
    if (state.armed == 0 && !state.tracing) return Action::Pass;
    // The call is recorded before any fault acts, so a trace also holds the calls that a fault
    // makes fail.
    if (state.tracing && state.traced < State::kMaxTrace && std::strstr(path, state.tracePart.c_str()) != nullptr) {
        TraceEntry& entry = state.trace[state.traced++];
        entry.call = call;
        std::snprintf(entry.path, sizeof entry.path, "%s", path);
    }
    // The first armament that acts returns at once, so the armaments after it neither see nor
    // count this call.
    for (int i = 0; i < state.armed; ++i) {
        Armament& armament = state.faults[i];
        const Fault& fault = armament.fault;
        if (!Matches(fault, call, path)) continue;
        // This check comes before skip and times, so the torn transfer's failure lands on the very
        // next matching call. Example: Write, HalfThenFail, EIO, skip 1, times 1. The first write
        // passes (seen 0 < 1). The second writes half, sets failNext and leaves hits at 0. The
        // third fails with EIO, and hits becomes 1.
        if (armament.failNext) {
            armament.failNext = false;
            ++armament.hits;
            errno = fault.error;
            return Action::Fail;
        }
        // seen counts every matching call, skipped ones included: with skip 2 the third matching
        // call is the first one affected.
        if (armament.seen++ < fault.skip) continue;
        // A times of -1 never runs out; a times of 0 affects no call.
        if (fault.times >= 0 && armament.hits >= fault.times) continue;
        ++armament.hits;
        switch (fault.mode) {
            case Mode::Fail:
                errno = fault.error;
                return Action::Fail;
            case Mode::Short:
                return Action::Half;
            case Mode::HalfThenFail:
                armament.failNext = true;
                --armament.hits;  // counted when the failure comes
                return Action::Half;
            case Mode::KillBefore:
                // SIGKILL cannot be caught or ignored, so the process ends here.
                raise(SIGKILL);
                return Action::Pass;
            case Mode::KillHalfway:
                return Action::KillHalf;
        }
    }
    return Action::Pass;
}

// This early return spares the readlink when nothing is armed or traced.
Action ConsiderFd(Call call, int fd) {
    const State& state = Current();
    if (state.armed == 0 && !state.tracing) return Action::Pass;
    char buffer[4096];
    return Consider(call, PathOf(fd, buffer));
}

// A sync that the armed fault lets pass: done for real unless syncs are skipped.
int Synced(Action action, int (*real)(int), int fd) {
    // Only Fail changes a sync. The other actions, such as Short or Half, go on to the real call.
    if (action == Action::Fail) return -1;
    return Current().syncsSkipped ? 0 : real(fd);
}

// Half(7) is 3 and Half(1) is 1, so a shortened transfer always moves at least one byte.
std::size_t Half(std::size_t size) { return size > 1 ? size / 2 : size; }

// A read or write of `size` bytes through `transfer`, as the action says.
template <typename Transfer>
ssize_t Transferred(Action action, std::size_t size, Transfer transfer) {
    if (action == Action::Fail) return -1;
    if (action == Action::Pass) return transfer(size);
    // The partial transfer really happens before any kill, so a crash leaves exactly the first
    // half of the bytes in the file.
    const ssize_t done = transfer(Half(size));
    if (action == Action::KillHalf) raise(SIGKILL);
    return done;
}

}  // namespace

const char* NameOf(Call call) {
    switch (call) {
        case Call::Open: return "open";
        case Call::Read: return "read";
        case Call::Pread: return "pread";
        case Call::Pwrite: return "pwrite";
        case Call::Write: return "write";
        case Call::Fsync: return "fsync";
        case Call::Fdatasync: return "fdatasync";
        case Call::Ftruncate: return "ftruncate";
        case Call::Close: return "close";
        case Call::Flock: return "flock";
        case Call::Unlink: return "unlink";
        case Call::Fstat: return "fstat";
        case Call::Fcntl: return "fcntl";
    }
    // Reached only for a value outside the enumeration's members.
    return "?";
}

void Arm(const Fault& fault) {
    // Armament{fault} starts seen and hits at zero, so a fault armed again counts from the
    // beginning.
    Disarm();
    Also(fault);
}

void Also(const Fault& fault) {
    State& state = Current();
    // A fault past the fourth is dropped without notice.
    if (state.armed < State::kMaxFaults) state.faults[state.armed++] = Armament{fault};
}

// After this, Hits reports zero, so read Hits while the fault is still armed, as the tests do
// inside an Armed scope.
void Disarm() { Current().armed = 0; }

int Hits() {
    const State& state = Current();
    int hits = 0;
    for (int i = 0; i < state.armed; ++i) hits += state.faults[i].hits;
    return hits;
}

void SkipSyncs(bool skip) { Current().syncsSkipped = skip; }

void StartTrace(const std::string& pathPart) {
    State& state = Current();
    state.tracing = true;
    state.tracePart = pathPart;
    // Starting a trace discards any calls recorded before it.
    state.traced = 0;
}

std::vector<Traced> TakeTrace() {
    State& state = Current();
    // Taking the trace also ends it; the entries are turned into strings only here.
    state.tracing = false;
    std::vector<Traced> trace;
    for (int i = 0; i < state.traced; ++i) trace.push_back({state.trace[i].call, state.trace[i].path});
    return trace;
}

}  // namespace faults

using faults::Action;
using faults::Call;

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // open has a mode argument only with O_CREAT or O_TMPFILE. O_TMPFILE is tested as a whole
    // because its bits include those of O_DIRECTORY.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // A null path is considered as "", so matching and tracing always have a string to work on.
    const Action action = faults::Consider(Call::Open, path ? path : "");
    if (action == Action::Fail) return -1;
    return __real_open(path, flags, mode);
}

ssize_t __wrap_read(int fd, void* data, size_t size) {
    return faults::Transferred(faults::ConsiderFd(Call::Read, fd), size,
                               [&](std::size_t n) { return __real_read(fd, data, n); });
}

ssize_t __wrap_pread(int fd, void* data, size_t size, off_t offset) {
    return faults::Transferred(faults::ConsiderFd(Call::Pread, fd), size,
                               [&](std::size_t n) { return __real_pread(fd, data, n, offset); });
}

ssize_t __wrap_pwrite(int fd, const void* data, size_t size, off_t offset) {
    return faults::Transferred(faults::ConsiderFd(Call::Pwrite, fd), size,
                               [&](std::size_t n) { return __real_pwrite(fd, data, n, offset); });
}

ssize_t __wrap_write(int fd, const void* data, size_t size) {
    return faults::Transferred(faults::ConsiderFd(Call::Write, fd), size,
                               [&](std::size_t n) { return __real_write(fd, data, n); });
}

int __wrap_fsync(int fd) { return faults::Synced(faults::ConsiderFd(Call::Fsync, fd), __real_fsync, fd); }

int __wrap_fdatasync(int fd) { return faults::Synced(faults::ConsiderFd(Call::Fdatasync, fd), __real_fdatasync, fd); }

int __wrap_ftruncate(int fd, off_t length) {
    if (faults::ConsiderFd(Call::Ftruncate, fd) == Action::Fail) return -1;
    return __real_ftruncate(fd, length);
}

// A close that fails has closed the descriptor all the same, as the kernel's does.
int __wrap_close(int fd) {
    const Action action = faults::ConsiderFd(Call::Close, fd);
    // When the action is Fail, Consider has already put the fault's error in errno. saved keeps it
    // across the real close, which may change errno itself.
    const int saved = errno;
    const int result = __real_close(fd);
    if (action != Action::Fail) return result;
    errno = saved;
    return -1;
}

int __wrap_flock(int fd, int operation) {
    if (faults::ConsiderFd(Call::Flock, fd) == Action::Fail) return -1;
    return __real_flock(fd, operation);
}

int __wrap_unlink(const char* path) {
    if (faults::Consider(Call::Unlink, path ? path : "") == Action::Fail) return -1;
    return __real_unlink(path);
}

int __wrap_fstat(int fd, struct stat* st) {
    if (faults::ConsiderFd(Call::Fstat, fd) == Action::Fail) return -1;
    return __real_fstat(fd, st);
}

// Only the record lock commands are the seam's: the others (descriptor flags) pass untouched.
int __wrap_fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    // These are the record-lock commands of both the per-process and the open-file-description
    // kinds.
    const bool recordLock = command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK ||
                            command == F_SETLK || command == F_SETLKW || command == F_GETLK;
    if (recordLock && faults::ConsiderFd(Call::Fcntl, fd) == Action::Fail) return -1;
    return __real_fcntl(fd, command, argument);
}

}  // extern "C"
