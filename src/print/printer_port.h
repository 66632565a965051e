// The printer port LPT1:, the stand-in for the BIOS printer service. Only the print dialog uses it.
//
// The environment variable SULVARA_LPT1 chooses where a printout goes:
//   unset or empty   the system print queue: `lp` (found on PATH) receives UTF-8 text with LF line ends;
//   a path           the CP437 bytes are appended to that file or device (created when missing);
//   "|command"       the CP437 bytes are piped into `/bin/sh -c command`.
// Like the printer device, the port ends a line with CR LF by itself after its 80th printable character
// (code 32 and above); a CR or LF in the data starts the count again.
// A command's standard output and error never reach the screen: their last bytes are kept for the error
// message. A command has 10 s in all; a file or device has 10 s to take the next bytes.
//
// A closed pipe is a write error here only while SIGPIPE is ignored, as the program has it from its start
// (the platform layer's signal handlers); the port leaves the signal's disposition to its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/store.h"
#include "sys/sys.h"

namespace print {

constexpr int kPrinterTimeOut = 24;     // nothing accepted in time
constexpr int kPrinterOutOfPaper = 27;  // out of space: ENOSPC, EDQUOT, EFBIG
constexpr int kPrinterIoError = 57;     // any other failure of the target, the command or the queue

// How long a command has in all, and a file or device for its next bytes.
constexpr std::chrono::milliseconds kPrinterTimeLimit{10'000};

// What became of a printout: printed, or failed with the printer's error number, because a system call
// failed or for a reason of the printer's own.
struct PrinterStatus {
    int printerError = 0;  // 0 when all went well, else 24, 27 or 57
    sys::Error error;      // the system call that failed, when one did
    std::string finding;   // else what went wrong, short and in German (CP437): a time-out, the command's end
    std::string detail;    // the path, or the last line the command wrote (CP437); may be empty
    bool ok() const { return printerError == 0; }
};
// The reason of a failure as the print dialog shows it (CP437): the finding, or the failed call in words.
std::string ReasonOf(const PrinterStatus& status);

struct PrinterPort {
    enum class Kind : std::uint8_t { Queue, Path, Command };
    Kind kind = Kind::Queue;
    std::string target;            // the path, or the command without its "|"
    bool isOpen = false;
    int fd = -1;                   // the file or device, or the write end of the command's input
    int outputFd = -1;             // the read end of the command's standard output and error
    int pid = -1;                  // the command, leader of its own process group
    std::string output;            // the last bytes the command wrote
    int column = 0;                // printable characters sent on the current line
    bool afterCr = false;          // queue: the last byte was a CR (an LF right after it belongs to it)
    std::uint64_t timeLimitNs = 0;  // as OpenPrinter was given it
    std::uint64_t deadlineNs = 0;  // a command's end of time (monotonic)
    long long sizeAtOpen = -1;     // a regular file's length before the printout
    PrinterStatus status;          // the first failure
};

// Opens the printer that SULVARA_LPT1 names. False (with the status set) when that fails. A path that is
// the file `keepOut` (by any name: a relative path, a symbolic or a hard link) is refused before anything
// is written: the printout must never land in the Ad file.
bool OpenPrinter(PrinterPort& port, const store::FileIdentity& keepOut = {});
// The same for an explicit target: nullptr or "" the queue, "|command", or a path; and a time limit of its
// own (tests).
bool OpenPrinter(PrinterPort& port, const char* target, const store::FileIdentity& keepOut = {},
                 std::chrono::milliseconds timeLimit = kPrinterTimeLimit);
// Sends the bytes, waiting (without spinning) while the target is busy. False once the port has failed;
// sends after a failure do nothing.
bool SendToPrinter(PrinterPort& port, std::string_view cp437);
// Ends the printout and frees everything: closes the file, or ends the command's input and waits for the
// command within its time (then kills its process group). Returns the first failure, error 0 if none.
PrinterStatus ClosePrinter(PrinterPort& port);

}  // namespace print
