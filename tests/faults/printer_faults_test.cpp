// Every system call of the printer port made to fail in turn, with every errno and as a short or torn
// write: a printout into a file, and one piped into a command. The port always ends with one of the
// printer's error numbers and a reason (the dialog shows them and the program goes on), a file never keeps
// part of a printout, and a signal that interrupts a call, a short write or a target that is busy for a
// moment (EAGAIN) change nothing.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_table.h"
#include "print/printer_port.h"
#include "seam.h"
#include "test_files.h"

namespace {

using faults::Call;
using faulttable::Variant;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

const std::string kEarlier = "fr\x81here Seite\r\n";
const std::vector<std::string> kPieces = {"KLEINANZEIGE \x84\x94\x81\xE1\r\n", std::string(100, '\xCD') + "\r\n", "\f"};
// What the port makes of the pieces: CR LF after the 80th printable character of a line.
const std::string kPrintout = "KLEINANZEIGE \x84\x94\x81\xE1\r\n" + std::string(80, '\xCD') + "\r\n" +
                              std::string(20, '\xCD') + "\r\n\f";

std::string PathOf(int fd) {
    char buffer[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// A word for the table.
std::string Said(const print::PrinterStatus& status) {
    return status.printerError == 0 ? "gedruckt" : "Fehler " + std::to_string(status.printerError) + " (Meldung)";
}

class PrinterFaults : public ::testing::Test {
protected:
    // A closed pipe is a write error while SIGPIPE is ignored, as the program has it from its start.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { faults::Disarm(); }

    // A target that hangs under a fault gives up after this, not after the printer's 10 s.
    static constexpr std::chrono::milliseconds kTimeLimit{2000};
    static bool Open(print::PrinterPort& port, const std::string& target) {
        return print::OpenPrinter(port, target.c_str(), {}, kTimeLimit);
    }

    // Sends the pieces and closes: the status of the whole printout.
    static print::PrinterStatus Finish(print::PrinterPort& port) {
        for (const std::string& piece : kPieces) {
            if (!print::SendToPrinter(port, piece)) break;
        }
        return print::ClosePrinter(port);
    }

    // A printout must end with a number the dialog knows and say why.
    // A target busy for a moment (EAGAIN on a write) is waited for. `failed`: the fault made a call fail
    // (a torn write of a last single byte has no half to tear).
    static void CheckStatus(const print::PrinterStatus& status, Call call, const Variant& variant, bool failed,
                            const std::string& where) {
        if (!failed || faulttable::AskAgain(variant) || (variant.error == EAGAIN && call == Call::Write)) {
            EXPECT_EQ(status.printerError, 0) << where << ": " << print::ReasonOf(status);
            return;
        }
        if (call == Call::Close && variant.error == EINTR) return;
        const bool full = variant.error == ENOSPC || variant.error == EDQUOT || variant.error == EFBIG;
        EXPECT_EQ(status.printerError, full ? print::kPrinterOutOfPaper : print::kPrinterIoError) << where;
        EXPECT_FALSE(print::ReasonOf(status).empty()) << where;
    }

    testfiles::TempDir dir{"sulvara-printer-faults"};
    static faulttable::Table table;

public:
    static void TearDownTestSuite() { std::cout << "What came of each failing call of the printer port:\n" << table.Text(); }
};

faulttable::Table PrinterFaults::table;

// A printout appended to a file: the file has the whole printout after what it held, or only that.
TEST_F(PrinterFaults, IntoAFile) {
    const std::string file = dir / "drucker.prn";
    WriteBytes(file, kEarlier);
    faults::StartTrace(file);
    print::PrinterPort port;
    ASSERT_TRUE(Open(port, file));
    ASSERT_EQ(Finish(port).printerError, 0);
    const std::vector<faults::Traced> trace = faults::TakeTrace();
    ASSERT_EQ(ReadBytes(file), kEarlier + kPrintout);
    for (std::size_t i = 0; i < trace.size(); ++i) {
        for (const Variant& variant : faulttable::Variants()) {
            if (!faulttable::Applies(trace[i].call, variant)) continue;
            const std::string where = std::string("call ") + std::to_string(i) + " " + faults::NameOf(trace[i].call) + ": " + variant.name;
            WriteBytes(file, kEarlier);
            print::PrinterStatus status;
            bool failed = false;
            {
                faults::Armed fault({trace[i].call, variant.mode, variant.error, faulttable::SkipFor(trace, i), 1, file, true});
                if (Open(port, file)) {
                    status = Finish(port);
                } else {
                    status = print::ClosePrinter(port);
                }
                failed = faults::Hits() > 0;
            }
            CheckStatus(status, trace[i].call, variant, failed, where);
            const std::string after = ReadBytes(file);
            if (status.printerError == 0) {
                EXPECT_EQ(after, kEarlier + kPrintout) << where;
            } else {
                // Never part of a printout: a close that fails has every byte written already.
                EXPECT_TRUE(after == kEarlier || (trace[i].call == Call::Close && after == kEarlier + kPrintout))
                    << where << ": " << after.size() << " bytes";
            }
            table.Note(trace[i].call, "Datei", variant.name, Said(status));
        }
    }
}

// A write that fails, then the cut-back of the part already written fails too: the port still says so.
TEST_F(PrinterFaults, ACutBackThatFailsAfterAFailedWrite) {
    const std::string file = dir / "drucker.prn";
    WriteBytes(file, kEarlier);
    faults::Arm({Call::Write, faults::Mode::HalfThenFail, EIO, 1, 1, file, true});
    faults::Also({Call::Ftruncate, faults::Mode::Fail, EIO, 0, 1, file, true});
    print::PrinterPort port;
    ASSERT_TRUE(Open(port, file));
    const print::PrinterStatus status = Finish(port);
    EXPECT_EQ(faults::Hits(), 2);
    faults::Disarm();
    EXPECT_EQ(status.printerError, print::kPrinterIoError);
    EXPECT_NE(print::ReasonOf(status).find("Ein-/Ausgabefehler"), std::string::npos) << print::ReasonOf(status);
    table.Note(Call::Ftruncate, "Datei (nach einem Schreibfehler)", "EIO", Said(status));
}

// A printout piped into a command: its input and the pipe of its output, every write, read and close.
TEST_F(PrinterFaults, IntoACommand) {
    const std::string out = dir / "befehl.out";
    const std::string command = "|cat > '" + out + "'";
    struct Pipes {
        std::string input, output;
    };
    const auto open = [&](print::PrinterPort& port, Pipes& pipes) {
        std::filesystem::remove(out);
        if (!Open(port, command)) return false;
        pipes = {PathOf(port.fd), PathOf(port.outputFd)};
        return true;
    };
    print::PrinterPort port;
    Pipes pipes;
    ASSERT_TRUE(open(port, pipes));
    faults::StartTrace("pipe:");
    ASSERT_EQ(Finish(port).printerError, 0);
    std::vector<faults::Traced> trace = faults::TakeTrace();
    ASSERT_EQ(ReadBytes(out), kPrintout);
    // Only the command's two pipes, named by their part, since each run has pipes of its own.
    std::vector<faults::Traced> calls;
    for (const faults::Traced& t : trace) {
        if (t.path == pipes.input) calls.push_back({t.call, "Eingabe"});
        if (t.path == pipes.output) calls.push_back({t.call, "Ausgabe"});
    }
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        for (const Variant& variant : faulttable::Variants()) {
            if (!faulttable::Applies(calls[i].call, variant)) continue;
            const std::string where = "call " + std::to_string(i) + " " + faults::NameOf(calls[i].call) + " " +
                                      calls[i].path + ": " + variant.name;
            ASSERT_TRUE(open(port, pipes));
            const std::string& path = calls[i].path == "Eingabe" ? pipes.input : pipes.output;
            print::PrinterStatus status;
            bool failed = false;
            {
                faults::Armed fault({calls[i].call, variant.mode, variant.error, faulttable::SkipFor(calls, i), 1, path, true});
                status = Finish(port);
                failed = faults::Hits() > 0;
            }
            const bool output = calls[i].path == "Ausgabe";
            // The command's output is only kept for a message: a failure there loses no printout.
            if (output) {
                EXPECT_EQ(status.printerError, 0) << where << ": " << print::ReasonOf(status);
            } else if (calls[i].call == Call::Close) {
                EXPECT_EQ(status.printerError, 0) << where << ": the input's end reached the command all the same";
            } else {
                CheckStatus(status, calls[i].call, variant, failed, where);
            }
            if (status.printerError == 0) {
                EXPECT_EQ(ReadBytes(out), kPrintout) << where;
            }
            table.Note(calls[i].call, "Befehl, " + calls[i].path, variant.name, Said(status));
        }
    }
}

}  // namespace
