// The printer port against real files, devices, FIFOs and commands.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "print/printer_port.h"
#include "test_support.h"
#include "ui/ui.h"

namespace {

using printtest::OutputCapture;
using printtest::ReadAll;
using printtest::ScopedEnv;
using printtest::TempDir;

using namespace std::chrono_literals;

// Fixture for every test here; the Print helper lets a test name a target and a list of pieces and
// then look only at the one status that ClosePrinter returns.
class PrinterPortTest : public ::testing::Test {
protected:
    // A closed pipe is a write error while SIGPIPE is ignored, as the program has it from its start.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }

    // Opens the target, sends the pieces, closes; the status of the whole printout.
    static print::PrinterStatus Print(const std::string& target, const std::vector<std::string>& pieces,
                                      std::chrono::milliseconds timeLimit = print::kPrinterTimeLimit) {
        print::PrinterPort port;
        // The braces pass a default-constructed file identity as the Ad file, so no target here is
        // refused for being it; a failed open skips every send.
        if (print::OpenPrinter(port, target.c_str(), {}, timeLimit)) {
            for (const std::string& piece : pieces) {
                // The first failed send ends the loop, so later pieces are never offered; the
                // failure itself is read back from ClosePrinter, not from this return value.
                if (!print::SendToPrinter(port, piece)) break;
            }
        }
        // ClosePrinter runs whether open or a send failed, so an open failure also comes back as a
        // status with an error number and reason.
        return print::ClosePrinter(port);
    }
};

TEST_F(PrinterPortTest, FileReceivesTheExactBytesAppended) {
    TempDir dir;
    std::string file = dir / "printout.prn";
    // The file already has content, so the expected text shows that the port appends to it instead
    // of truncating it.
    printtest::WriteAll(file, "earlier\r\n");
    // Bytes above 127 and the bytes 0x01 and 0x7F must reach the file unchanged; a file target
    // does no character conversion.
    std::string line = " \x81\x84\x94\xE1 \xCD\xCD\xC4\xB3 \x01\x7F\xFF";
    print::PrinterStatus status = Print(file, {line + "\r\n", " \r\n"});
    EXPECT_EQ(status.printerError, 0) << print::ReasonOf(status);
    // The line counts 13 columns (0x01 is a control and does not count), far below 80, so no line
    // end is inserted.
    EXPECT_EQ(ReadAll(file), "earlier\r\n" + line + "\r\n \r\n");
}

TEST_F(PrinterPortTest, FileIsCreatedWhenMissing) {
    TempDir dir;
    std::string file = dir / "new.prn";
    // The file does not exist yet; open must create it, and it then holds only the sent bytes.
    EXPECT_EQ(Print(file, {"x\r\n"}).printerError, 0);
    EXPECT_EQ(ReadAll(file), "x\r\n");
}

// The device ends a line by itself after its 80th printable character; CR or LF start the count again,
// control characters below 32 do not count, the count goes on across sends.
TEST_F(PrinterPortTest, EightyColumnRule) {
    struct Case {
        const char* name;
        std::vector<std::string> sent;
        std::string expected;
    };
    // a80 is exactly the line width, and b repeats 0xCD to show that a byte above 127 counts like
    // a letter.
    std::string a79(79, 'a'), a80(80, 'a'), b(80, '\xCD');
    // Example "81": after the 80th 'a' the device adds CR LF, 'z' starts the next line at column
    // 1, and the sent CR LF ends it. Example "across sends": 79 'a' then 'z' reaches 80 in the
    // second send, so CR LF is added before the third piece's own CR LF.
    const std::vector<Case> cases = {
        {"79 characters", {a79 + "\r\n"}, a79 + "\r\n"},
        {"exactly 80 give an empty line", {a80 + "\r\n"}, a80 + "\r\n\r\n"},
        {"81 continue on the next line", {a80 + "z\r\n"}, a80 + "\r\nz\r\n"},
        {"160", {a80 + a80 + "\r\n"}, a80 + "\r\n" + a80 + "\r\n\r\n"},
        {"CP437 bytes count", {b + "\r\n"}, b + "\r\n\r\n"},
        {"count goes on across sends", {a79, "z", "\r\n"}, a79 + "z\r\n\r\n"},
        {"CR resets", {a79 + "\r" + a79 + "\r\n"}, a79 + "\r" + a79 + "\r\n"},
        {"LF resets", {a79 + "\n" + a79 + "\r\n"}, a79 + "\n" + a79 + "\r\n"},
        {"controls do not count", {a79 + "\x07\x1B" + "\r\n"}, a79 + "\x07\x1B\r\n"},
        {"DEL counts", {a79 + "\x7F\r\n"}, a79 + "\x7F\r\n\r\n"},
    };
    // Each case gets a fresh folder and a fresh port, so neither the file nor the column count
    // carries over from the case before.
    for (const Case& c : cases) {
        TempDir dir;
        print::PrinterStatus status = Print(dir / "out", c.sent);
        EXPECT_EQ(status.printerError, 0) << c.name;
        EXPECT_EQ(ReadAll(dir / "out"), c.expected) << c.name;
    }
}

TEST_F(PrinterPortTest, CommandReceivesTheRawBytes) {
    TempDir dir;
    std::string line = std::string(80, '\xCD') + " \x81\x8E\x99\r\n";
    // The output path is single-quoted so the shell takes it as one word; cat writes exactly what
    // the port sends.
    print::PrinterStatus status = Print("|cat > '" + (dir / "out") + "'", {line, " \r\n"});
    EXPECT_EQ(status.printerError, 0) << print::ReasonOf(status);
    // The break after the 80th 0xCD shows that the column rule applies to commands too, and the
    // bytes 0x81, 0x8E and 0x99 pass through without conversion.
    EXPECT_EQ(ReadAll(dir / "out"), std::string(80, '\xCD') + "\r\n \x81\x8E\x99\r\n \r\n");
}

TEST_F(PrinterPortTest, EnvironmentVariableChoosesTheTarget) {
    TempDir dir;
    // With no target argument, OpenPrinter takes it from SULVARA_LPT1; ScopedEnv puts the old
    // value back when the test ends.
    ScopedEnv lpt1("SULVARA_LPT1", dir / "env.prn");
    print::PrinterPort port;
    ASSERT_TRUE(print::OpenPrinter(port));
    EXPECT_TRUE(print::SendToPrinter(port, "env\r\n"));
    EXPECT_EQ(print::ClosePrinter(port).printerError, 0);
    EXPECT_EQ(ReadAll(dir / "env.prn"), "env\r\n");
}

// Failures of commands: the error number, the reason, and the command's last words as the detail; none
// of the command's output reaches this process's standard output or error.
TEST_F(PrinterPortTest, FailingCommands) {
    struct Case {
        const char* command;
        std::string reason;
        std::string detail;
    };
    // Case one writes "noise" to stdout and an empty last line to stderr; the detail is the last
    // non-empty stderr line. For exit 127 or 126 with no shell complaint, the detail is "Befehl: "
    // and the command. kill -TERM $$ ends the shell itself by signal 15. A bar followed only by
    // blanks is refused as no command.
    const std::vector<Case> cases = {
        {"cat >/dev/null; echo noise; echo 'Papier klemmt' >&2; echo >&2; exit 1",
         "Befehl endete mit Status 1", "Papier klemmt"},
        {"no-such-printer-command-xyz", "Befehl nicht gefunden",
         "Der Befehl \"no-such-printer-command-xyz\" wurde nicht gefunden."},
        {"cat >/dev/null; exit 127", "Befehl nicht gefunden", "Befehl: cat >/dev/null; exit 127"},
        {"cat >/dev/null; exit 126", "Befehl nicht ausf\x81hrbar", "Befehl: cat >/dev/null; exit 126"},
        {"cat >/dev/null; kill -TERM $$", "Befehl abgebrochen (Signal 15)", ""},
        {"   ", "Kein Befehl nach \"|\" angegeben", ""},
    };
    for (const Case& c : cases) {
        // The capture starts before Print, so anything the command writes to this process's stdout
        // or stderr ends up in the file that Text returns.
        OutputCapture capture;
        print::PrinterStatus status = Print(std::string("|") + c.command, {"text\r\n"});
        // Text ends the capture before the expectations run, so test failure messages reach the
        // real output.
        std::string leaked = capture.Text();
        // All six failures, including a signal and a blank command, share the one I/O error number
        // and differ only in reason and detail.
        EXPECT_EQ(status.printerError, print::kPrinterIoError) << c.command;
        EXPECT_EQ(print::ReasonOf(status), c.reason) << c.command;
        if (!c.detail.empty()) {
            EXPECT_EQ(status.detail, c.detail) << c.command;
        }
        EXPECT_EQ(leaked, "") << c.command;
    }
}

// The shell's English complaint about a command it cannot find or run becomes a German sentence that
// names the command, whichever shell wording it has.
TEST_F(PrinterPortTest, CommandsNotFoundOrNotExecutableAreNamedInGerman) {
    TempDir dir;
    const std::string plain = dir / "kein-programm.sh";
    printtest::WriteAll(plain, "#!/bin/sh\ncat\n");
    // Mode 0644 leaves the script without execute permission, so running it by its path gets the
    // shell's "not executable" complaint.
    chmod(plain.c_str(), 0644);
    struct Case {
        std::string command;
        std::string reason, detail;
    };
    // In case one the missing program is the second stage of a pipeline and has arguments, yet the
    // detail names only the word "drucke-nirgends". Case three takes "lpr" out of the bash-style
    // wording.
    const std::vector<Case> cases = {
        {"cat >/dev/null | drucke-nirgends -P laser", "Befehl nicht gefunden",
         "Der Befehl \"drucke-nirgends\" wurde nicht gefunden."},
        {"'" + plain + "'", "Befehl nicht ausf\x81hrbar", "\"" + plain + "\" ist nicht ausf\x81hrbar."},
        // Another shell's wording, as the last line the command wrote.
        {"cat >/dev/null; echo 'bash: line 1: lpr: command not found' >&2; exit 127", "Befehl nicht gefunden",
         "Der Befehl \"lpr\" wurde nicht gefunden."},
    };
    for (const Case& c : cases) {
        print::PrinterStatus status = Print("|" + c.command, {"text\r\n"});
        EXPECT_EQ(status.printerError, print::kPrinterIoError) << c.command;
        EXPECT_EQ(print::ReasonOf(status), c.reason) << c.command;
        EXPECT_EQ(status.detail, c.detail) << c.command;
    }
}

// A path that is the Ad file, by whatever name, is refused before anything is written; another file on
// the same folder is not.
TEST_F(PrinterPortTest, TheAdFileIsNeverAPrinter) {
    TempDir dir;
    const std::string adPath = dir / "ANZEIGEN.DAT";
    printtest::WriteAll(adPath, "RECORDS");
    struct stat info {};
    ASSERT_EQ(stat(adPath.c_str(), &info), 0);
    // The identity holds stat's device and inode numbers; each of the four names tried below
    // reaches that same inode.
    const store::FileIdentity adFile{static_cast<std::uint64_t>(info.st_dev),
                                     static_cast<std::uint64_t>(info.st_ino), true};
    // The hard link is a second name for the same inode; the symlink reaches it only when it is
    // followed.
    ASSERT_EQ(link(adPath.c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink(adPath.c_str(), (dir / "soft").c_str()), 0);
    char* cwd = getcwd(nullptr, 0);
    // Working in the folder lets the relative names "ANZEIGEN.DAT" and "./hard" resolve to the Ad
    // file.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    for (const std::string& name : {adPath, std::string("ANZEIGEN.DAT"), std::string("./hard"), dir / "soft"}) {
        print::PrinterPort port;
        EXPECT_FALSE(print::OpenPrinter(port, name.c_str(), adFile)) << name;
        print::PrinterStatus status = print::ClosePrinter(port);
        EXPECT_EQ(status.printerError, print::kPrinterIoError) << name;
        EXPECT_EQ(print::ReasonOf(status), "Das Druckziel ist die Anzeigendatei selbst") << name;
        // The detail is the name exactly as given, not a resolved path.
        EXPECT_EQ(status.detail, name);
    }
    // Changing back keeps later tests from running in this temporary folder; getcwd with a null
    // buffer allocates it, hence free.
    EXPECT_EQ(chdir(cwd), 0);
    free(cwd);
    // Unchanged content shows that no refused open wrote to or truncated the Ad file.
    EXPECT_EQ(ReadAll(adPath), "RECORDS");

    print::PrinterPort other;
    // A different file in the same folder opens normally, so the check compares identity, not the
    // folder.
    EXPECT_TRUE(print::OpenPrinter(other, (dir / "forms.prn").c_str(), adFile));
    EXPECT_EQ(print::ClosePrinter(other).printerError, 0);
}

TEST_F(PrinterPortTest, UnopenablePathsAreIoErrors) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "missing/folder/out.prn", "Nicht zu \x94" "ffnen: Datei nicht gefunden"},
        {dir.path, "Nicht zu \x94" "ffnen: ist ein Verzeichnis"},
    };
    for (const Case& c : cases) {
        print::PrinterPort port;
        EXPECT_FALSE(print::OpenPrinter(port, c.path.c_str())) << c.path;
        // After a failed open, SendToPrinter fails too instead of writing anywhere.
        EXPECT_FALSE(print::SendToPrinter(port, "x")) << c.path;
        print::PrinterStatus status = print::ClosePrinter(port);
        EXPECT_EQ(status.printerError, print::kPrinterIoError) << c.path;
        EXPECT_EQ(print::ReasonOf(status), c.reason);
        EXPECT_EQ(status.detail, c.path);
    }
    // The failed open must not have created the missing parent folders.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(PrinterPortTest, FullDeviceIsOutOfPaper) {
    // Every write to /dev/full fails with ENOSPC, which the port reports as out of paper.
    print::PrinterStatus status = Print("/dev/full", {"text\r\n"});
    EXPECT_EQ(status.printerError, print::kPrinterOutOfPaper);
    EXPECT_EQ(print::ReasonOf(status), "Datentr\x84ger ist voll");
}

// A file that may not grow any more: out of paper too, and the half printout is taken back out.
TEST_F(PrinterPortTest, FileSizeLimitIsOutOfPaperAndLeavesNoPartialPrintout) {
    TempDir dir;
    std::string file = dir / "out";
    printtest::WriteAll(file, "earlier\r\n");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; while it is ignored,
    // the write fails with EFBIG instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 9 earlier bytes plus the 62 of the first piece make 71, within the 100-byte limit; the
    // second piece would reach 133, so the failure comes in the second send, and afterwards the
    // file is cut back to its 9 earlier bytes.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    print::PrinterStatus status = Print(file, {std::string(60, 'a') + "\r\n", std::string(60, 'b') + "\r\n"});
    // The limit and handler are restored right after Print, so nothing after it runs under the
    // 100-byte limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status.printerError, print::kPrinterOutOfPaper);
    EXPECT_EQ(print::ReasonOf(status), "Datei zu gro\xE1");
    EXPECT_EQ(ReadAll(file), "earlier\r\n");
}

TEST_F(PrinterPortTest, FifoWithoutReaderFailsAtOnceAsTimeOut) {
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    print::PrinterPort port;
    // A plain open for writing on a FIFO with no reader would block; the port fails at once, and
    // the status is a time-out although no time passes.
    EXPECT_FALSE(print::OpenPrinter(port, fifo.c_str()));  // at open: no wait for a reader
    print::PrinterStatus status = print::ClosePrinter(port);
    EXPECT_EQ(status.printerError, print::kPrinterTimeOut);
    EXPECT_EQ(print::ReasonOf(status), "Drucker nicht bereit (kein Empf\x84nger)");
}

TEST_F(PrinterPortTest, FifoWhoseReaderTakesNothingTimesOut) {
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Non-blocking open keeps this from waiting for a writer; the reader never reads, so the pipe
    // fills up.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // 1 MiB is far more than a pipe buffers, so writing stalls until the 200 ms limit runs out.
    print::PrinterStatus status = Print(fifo, {std::string(1 << 20, 'x')}, 200ms);
    // The reader is closed only after Print returns, so the failure comes from the time limit, not
    // from a broken pipe.
    close(reader);
    EXPECT_EQ(status.printerError, print::kPrinterTimeOut);
    EXPECT_EQ(print::ReasonOf(status), "Drucker nimmt nichts an (Zeit\x81" "berschreitung)");
}

// The reader goes away: a broken pipe is error 57.
TEST_F(PrinterPortTest, ReaderGoneIsIoError) {
    TempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    print::PrinterPort port;
    ASSERT_TRUE(print::OpenPrinter(port, fifo.c_str()));
    // The first send fits into the pipe's buffer although nothing reads it.
    EXPECT_TRUE(print::SendToPrinter(port, "first\r\n"));
    close(reader);
    // With no reader left, the write fails with EPIPE, since the fixture ignores SIGPIPE.
    EXPECT_FALSE(print::SendToPrinter(port, "second\r\n"));
    print::PrinterStatus status = print::ClosePrinter(port);
    EXPECT_EQ(status.printerError, print::kPrinterIoError);
    EXPECT_EQ(print::ReasonOf(status), "Schreibfehler: Empf\x84nger hat geschlossen");
}

TEST_F(PrinterPortTest, CommandThatExitsWithoutReadingIsIoError) {
    // The shell exits without reading stdin; 1 MiB cannot all go into the pipe, so a write meets
    // the closed end.
    print::PrinterStatus status = Print("|exit 0", {std::string(1 << 20, 'x')});
    EXPECT_EQ(status.printerError, print::kPrinterIoError);
    EXPECT_EQ(print::ReasonOf(status), "Schreibfehler: Empf\x84nger hat geschlossen");
}

// A command that never reads and never ends is killed with its whole process group when its time is up.
TEST_F(PrinterPortTest, CommandThatHangsIsKilledAfterItsTime) {
    TempDir dir;
    std::string pidFile = dir / "pid";
    // The shell puts sleep in the background, writes its pid and waits; sleep is not the port's
    // direct child, so only a kill of the whole process group ends it within 300 ms.
    print::PrinterStatus status = Print("|sleep 30 & echo $! > '" + pidFile + "'; wait", {"text\r\n"}, 300ms);
    EXPECT_EQ(status.printerError, print::kPrinterTimeOut);
    EXPECT_EQ(print::ReasonOf(status), "Zeit\x81" "berschreitung: Befehl abgebrochen");
    std::string pid = ReadAll(pidFile);
    ASSERT_FALSE(pid.empty());
    // Removes the newline that echo wrote after the pid.
    pid.erase(pid.find_last_not_of("\n") + 1);
    // The kill is sent; the process may still be on its way out. Gone, or a zombie waiting for its reaper:
    auto dead = [&] {
        std::string state = ReadAll("/proc/" + pid + "/stat");
        // In /proc/<pid>/stat the state letter follows the parenthesized command name, so ") Z "
        // marks a zombie; an empty read means the process is gone.
        return state.empty() || state.find(") Z ") != std::string::npos;
    };
    // Waits up to 500 times 10 ms, about five seconds.
    for (int i = 0; i < 500 && !dead(); ++i) poll(nullptr, 0, 10);
    EXPECT_TRUE(dead()) << ReadAll("/proc/" + pid + "/stat");
}

TEST_F(PrinterPortTest, CommandThatStopsReadingTimesOut) {
    // sleep never reads, so the 1 MiB fills the pipe and the write itself waits until the 300 ms
    // run out.
    print::PrinterStatus status = Print("|sleep 30", {std::string(1 << 20, 'x')}, 300ms);
    EXPECT_EQ(status.printerError, print::kPrinterTimeOut);
}

// A command that echoes everything it reads must not stall on its own full output pipe.
TEST_F(PrinterPortTest, CommandWithMuchOutputDoesNotStall) {
    OutputCapture capture;
    // cat copies all 1 MiB to its stderr; unless the port drains that pipe while writing, cat
    // blocks on it and stops reading. The capture shows that none of it reaches this process's
    // stderr.
    print::PrinterStatus status = Print("|cat >&2", {std::string(1 << 20, 'x')}, 5000ms);
    EXPECT_EQ(status.printerError, 0) << print::ReasonOf(status);
    EXPECT_EQ(capture.Text(), "");
}

// Whatever the shell itself holds beyond 0..2 (dash keeps a copy of its input) is one of 0..2 again; none
// of the port's own pipes may be there.
TEST_F(PrinterPortTest, CommandSeesNoDescriptorOfTheProgram) {
    printtest::MarkInheritedCloseOnExec();
    TempDir dir;
    std::string list = dir / "fds";
    print::PrinterPort port;
    // cat drains stdin first, so the sends finish before ls lists the shell's descriptors.
    ASSERT_TRUE(print::OpenPrinter(port, ("|cat >/dev/null; ls -l /proc/$$/fd > '" + list + "'; true").c_str()));
    print::SendToPrinter(port, "x\r\n");
    EXPECT_EQ(print::ClosePrinter(port).printerError, 0);

    std::map<int, std::string> targets;
    std::istringstream lines(ReadAll(list));
    for (std::string line; std::getline(lines, line);) {
        std::size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        // ls -l ends the name column just before the arrow, so the word before " -> " is the
        // descriptor number.
        std::size_t nameStart = line.rfind(' ', arrow - 1) + 1;
        targets[std::stoi(line.substr(nameStart, arrow - nameStart))] = line.substr(arrow + 4);
    }
    ASSERT_EQ(targets.count(0) + targets.count(1) + targets.count(2), 3u) << ReadAll(list);
    for (const auto& [fd, target] : targets) {
        if (fd <= 2) continue;
        // A descriptor above 2 passes only if it points to the same object as one of 0, 1 or 2.
        EXPECT_TRUE(target == targets[0] || target == targets[1] || target == targets[2])
            << "descriptor " << fd << " -> " << target;
    }
}

// The command leads a session of its own, without a terminal through which it could reach the screen.
TEST_F(PrinterPortTest, CommandHasNoTerminal) {
    print::PrinterStatus status =
        Print("|cat >/dev/null; set -- $(cat /proc/$$/stat); [ \"$6\" = $$ ] && [ \"$7\" = 0 ]", {"x\r\n"});
    EXPECT_EQ(status.printerError, 0) << print::ReasonOf(status);
}

// The default queue: `lp` from PATH, no shell, receives UTF-8 text with LF line ends.
TEST_F(PrinterPortTest, DefaultQueueGetsUtf8Text) {
    TempDir dir;
    std::string lp = dir / "lp";
    // The fake lp writes its argument count to LP_ARGS and its stdin to LP_CAPTURE.
    printtest::WriteAll(lp, "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$LP_ARGS\"\ncat > \"$LP_CAPTURE\"\n");
    chmod(lp.c_str(), 0755);
    // The test folder comes first in PATH, so this lp is found before any other.
    ScopedEnv path("PATH", dir.path + ":" + std::getenv("PATH"));
    ScopedEnv capture("LP_CAPTURE", dir / "queued");
    ScopedEnv args("LP_ARGS", dir / "args");
    // With SULVARA_LPT1 unset, OpenPrinter falls back to the queue.
    ScopedEnv lpt1("SULVARA_LPT1", std::nullopt);

    print::PrinterPort port;
    ASSERT_TRUE(print::OpenPrinter(port));
    EXPECT_EQ(port.kind, print::PrinterPort::Kind::Queue);
    print::SendToPrinter(port, " F\x81r M\x81ller \xE1\r\n");
    // This piece ends with CR and the next one starts with LF; split across sends, the pair still
    // becomes one LF.
    print::SendToPrinter(port, " \xCD\xCD \xB3\xC4\r");
    print::SendToPrinter(port, "\n" + std::string(80, '=') + "\r\n");
    print::PrinterStatus status = print::ClosePrinter(port);
    EXPECT_EQ(status.printerError, 0) << print::ReasonOf(status);
    // Each CR LF becomes LF; the 80 '=' reach column 80, so an extra line end follows, giving the
    // final "\n\n".
    EXPECT_EQ(ReadAll(dir / "queued"),
              " F\xC3\xBCr M\xC3\xBCller \xC3\x9F\n \xE2\x95\x90\xE2\x95\x90 \xE2\x94\x82\xE2\x94\x80\n" +
                  std::string(80, '=') + "\n\n");
    // "0" means lp was started without any argument.
    EXPECT_EQ(ReadAll(dir / "args"), "0\n");
}

TEST_F(PrinterPortTest, DefaultQueueFailures) {
    TempDir dir;
    ScopedEnv lpt1("SULVARA_LPT1", "");  // empty counts as unset
    {
        // PATH holds only the empty test folder, so no lp can be found.
        ScopedEnv path("PATH", dir.path);
        print::PrinterPort port;
        EXPECT_FALSE(print::OpenPrinter(port));
        print::PrinterStatus status = print::ClosePrinter(port);
        EXPECT_EQ(status.printerError, print::kPrinterIoError);
        EXPECT_EQ(print::ReasonOf(status), "Druckbefehl lp nicht gefunden");
    }
    {
        std::string lp = dir / "lp";
        printtest::WriteAll(lp, "#!/bin/sh\ncat >/dev/null\necho 'lp: no default destination' >&2\nexit 1\n");
        chmod(lp.c_str(), 0755);
        ScopedEnv path("PATH", dir.path + ":" + std::getenv("PATH"));
        OutputCapture capture;
        // An empty target chooses the default queue, as an unset variable does.
        print::PrinterStatus status = Print("", {"x\r\n"});
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(status.printerError, print::kPrinterIoError);
        EXPECT_EQ(print::ReasonOf(status), "lp endete mit Status 1");
        // The detail is lp's last stderr line, and the capture shows it did not leak to this
        // process's output.
        EXPECT_EQ(status.detail, "lp: no default destination");
    }
}

}  // namespace
