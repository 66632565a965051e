// The fault-injection seam of the test build: system calls that the tests can make fail.
//
// It exists only in test binaries. They are linked with `--wrap` for each call below, so that every call
// of the program's code (and the tests' own) goes through a wrapper here; the shipped program is linked
// without it and holds none of this. A wrapper passes the call on unless the armed fault matches it: the
// call, a file whose path holds `pathPart` (for a descriptor, the path it was opened under), after `skip`
// matching calls have passed (or exactly that path, with `exactPath`).
//
// The test-only program binary takes its fault from the environment variable SULVARA_FAULTS:
// "call:what:skip:times:pathPart", several separated by ";", e.g. "pwrite:EIO:0:1:ANZEIGEN.DAT" or
// "fdatasync:EIO:0:-1:.JNL"; `what` is an errno name (ENOSPC, EIO, EDQUOT, EFBIG, EINTR, EAGAIN, EACCES,
// EROFS, ENOLCK) or short, half+ERRNO, kill, killhalf. fcntl's faults hit its record lock commands only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faults {

enum class Call : std::uint8_t { Open, Read, Pread, Pwrite, Write, Fsync, Fdatasync, Ftruncate, Close, Flock, Unlink, Fstat, Fcntl };
const char* NameOf(Call call);

enum class Mode : std::uint8_t {
    Fail,          // -1 with `error`, nothing done (close: done, as the kernel does)
    Short,         // a read or write of half the bytes (at least one), no error
    HalfThenFail,  // half the bytes, then the next matching call fails with `error`: a write torn by an error
    KillBefore,    // SIGKILL just before the call
    KillHalfway,   // half the bytes, then SIGKILL: a write torn by a crash
};

struct Fault {
    Call call = Call::Open;
    Mode mode = Mode::Fail;
    int error = 0;
    int skip = 0;    // matching calls that pass first
    int times = 1;   // calls it affects; -1: every one after `skip`
    std::string pathPart;
    bool exactPath = false;  // the path must be `pathPart` itself, not only hold it
};

void Arm(const Fault& fault);   // the one fault, in place of any armed before
void Also(const Fault& fault);  // one more, for a failure that follows another (up to four)
void Disarm();
int Hits();  // calls the armed faults have affected so far

// Syncs that no fault fails return at once without going to the disk: the calls are the same, only
// faster. For tests that make thousands of them and look at files only while the machine runs.
void SkipSyncs(bool skip);

// Records the calls on files whose path holds `pathPart`, in order, until TakeTrace.
struct Traced {
    Call call;
    std::string path;
};
void StartTrace(const std::string& pathPart);
std::vector<Traced> TakeTrace();

// Arms a fault for one scope.
class Armed {
public:
    explicit Armed(const Fault& fault) { Arm(fault); }
    ~Armed() { Disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// The seam's own mark, found in every binary that holds it: the name of its environment variable.
constexpr const char* kEnvironmentVariable = "SULVARA_FAULTS";

}  // namespace faults
