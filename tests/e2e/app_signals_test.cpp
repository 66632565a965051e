// Signals and the terminal, wherever the program is: every signal that ends it puts the terminal back
// exactly and leaves the Ad file as it was; SIGKILL leaves no stale lock; a stop and `fg` bring the screen
// back whole; SIGPIPE changes nothing; a terminal that goes away ends the program at once, without spinning.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

constexpr int kStoredAds = 3;

// ---- Where the program is when the signal comes

struct Place {
    const char* name;
    std::vector<std::string> env;  // on top of ProgramOptions
    bool noFileGrowth = false;     // run under "ulimit -f 0": F10 cannot append
    std::function<void(Session&)> go;  // from the first screen to the place; asserts that it is there
};

void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

void ExpectOnScreen(const Session& s, const std::string& text) {
    EXPECT_NE(ScreenText(s).find(text), std::string::npos) << "missing \"" << text << "\"\n" << s.Dump();
}

// Every place starts with a change typed into ad 1 and not stored.
void TypeUnsavedChange(Session& s) {
    ASSERT_TRUE(s.Text(U"geaendert").Settle());
    EXPECT_EQ(e2e::TrimRight(s.Text(kRubricRow, kRubricCol, kRubricWidth)), "GEAENDERT");
}

const Place kPlaces[] = {
    {"TypingInAField", {}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
         ASSERT_TRUE(s.Text(U"mitten im Tipp").Settle());
     }},
    {"HelpViewer", {}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
         ExpectOnScreen(s, "Willkommen bei Sulvara");
     }},
    {"HelpSearchAfterSpace", {}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
         ASSERT_TRUE(s.Char(' ').Text(U"druck").Settle());
         ExpectOnScreen(s, "Suche: druck");
         EXPECT_TRUE(s.Cursor().visible);
     }},
    {"HelpSearchAfterALetter", {}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         ASSERT_TRUE(s.Key(e2e::FunctionKey(1)).Settle());
         ASSERT_TRUE(s.Char('d').Settle());
         ExpectOnScreen(s, "Finde: d");
     }},
    {"PrintDialog", {}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
         ExpectOnScreen(s, "Zum Drucken irgendeine Taste!");
     }},
    {"StoreFailureMessage", {}, true,
     [](Session& s) {
         ASSERT_TRUE(s.Send(Repeated(s, VTERM_KEY_PAGEDOWN, kStoredAds)).Settle());
         ASSERT_EQ(StatusAdNumber(s), kStoredAds + 1);
         ASSERT_TRUE(s.Text(U"neue anzeige").Settle());
         ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
         ExpectOnScreen(s, "NICHT gesichert");
     }},
    {"PrinterFailureMessage", {"SULVARA_LPT1=|exit 1"}, false,
     [](Session& s) {
         TypeUnsavedChange(s);
         ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
         ASSERT_TRUE(s.Char('j').Settle());
         ExpectOnScreen(s, "Drucken fehlgeschlagen");
     }},
};

// The program of `dir` with the place's environment; a shell sets limits first where asked and then
// becomes the program (exec: the same process).
e2e::Options PlaceOptions(const ProgramDir& dir, const Place& place, bool ignoreHangUp = false) {
    std::string limits;
    if (place.noFileGrowth) limits += "ulimit -f 0; ";
    if (ignoreHangUp) limits += "trap '' HUP; ";  // as nohup starts it
    if (limits.empty()) return e2e::ProgramOptions(dir, {}, place.env);
    e2e::Options options = e2e::ProgramOptions(dir, {"-c", limits + "exec \"$0\"", dir.Executable()}, place.env);
    options.program = "/bin/sh";
    return options;
}

// ---- What a way out must leave behind

// CPU time (user + system) of a process in clock ticks, also of one that has ended and is not yet reaped.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {  // field 3 is the state; 14 utime, 15 stime
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// The state letter of a process (R running, S sleeping, T stopped, Z ended and not yet reaped, ...).
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Waits until the process has ended, without reaping it; false after `ms`.
bool EndsWithin(pid_t pid, int ms) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    pollfd ended{pidfd, POLLIN, 0};
    const bool done = poll(&ended, 1, ms) == 1;
    close(pidfd);
    return done;
}

// ---- Place x way out

struct WayOut {
    const char* name;
    int signal;             // sent to the program; 0: the terminal closes instead
    bool ignoreHangUp;      // the program was started with SIGHUP ignored
};
void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }
const WayOut kWaysOut[] = {
    {"SIGTERM", SIGTERM, false},
    {"SIGHUP", SIGHUP, false},
    {"SIGINT", SIGINT, false},
    {"SIGQUIT", SIGQUIT, false},
    {"TerminalClosed", 0, false},
    {"TerminalClosedHangUpIgnored", 0, true},
};

class SignalEverywhere : public testing::TestWithParam<std::tuple<Place, WayOut>> {
protected:
    // SIGQUIT dumps core by default: not in the test's program directories.
    static void SetUpTestSuite() {
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &core);
    }
};

TEST_P(SignalEverywhere, EndsAsTheSignalMeantWithTheTerminalAndTheAdFileAsTheyWere) {
    const auto& [place, way] = GetParam();
    ProgramDir dir;
    const std::string ads = NumberedAds(kStoredAds);
    dir.Write("ANZEIGEN.DAT", ads);
    Session s(PlaceOptions(dir, place, way.ignoreHangUp));
    ASSERT_TRUE(s.Settle());
    place.go(s);
    if (HasFatalFailure()) return;

    const std::size_t outputBefore = s.Output().size();
    if (way.signal != 0) {
        s.Signal(way.signal);
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(WIFSIGNALED(s.ExitStatus()) && WTERMSIG(s.ExitStatus()) == way.signal)
            << "wait status " << s.ExitStatus();
        ExpectTerminalRestored(s, outputBefore);
    } else {
        // The kernel hangs the terminal up: SIGHUP, then end of input or EIO on every read. The program ends
        // at once and does not spin meanwhile.
        const long ticksBefore = CpuTicks(s.Pid());
        s.CloseTerminal();
        ASSERT_TRUE(EndsWithin(s.Pid(), 5000)) << "the program lives on without its terminal";
        const long ticksUsed = CpuTicks(s.Pid()) - ticksBefore;
        EXPECT_LT(ticksUsed, sysconf(_SC_CLK_TCK) / 5) << "CPU time after the hang-up, in ticks";
        ASSERT_TRUE(s.WaitExit());
        if (way.ignoreHangUp) {
            EXPECT_TRUE(ExitedWith(s, 1)) << "wait status " << s.ExitStatus();
        } else {
            EXPECT_TRUE(WIFSIGNALED(s.ExitStatus()) && WTERMSIG(s.ExitStatus()) == SIGHUP)
                << "wait status " << s.ExitStatus();
        }
    }
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(ads));
}

INSTANTIATE_TEST_SUITE_P(PlacesAndWaysOut, SignalEverywhere,
                         testing::Combine(testing::ValuesIn(kPlaces), testing::ValuesIn(kWaysOut)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// ---- Other signals

// SIGKILL cannot be caught: the unsaved change is lost, the Ad file is as it was, and the next start finds
// no stale lock.
TEST(Sigkill, WhileTypingLeavesTheAdFileAndNoStaleLock) {
    ProgramDir dir;
    const std::string ads = NumberedAds(kStoredAds);
    dir.Write("ANZEIGEN.DAT", ads);
    {
        Session s(e2e::ProgramOptions(dir));
        ASSERT_TRUE(s.Settle());
        ASSERT_TRUE(s.Text(U"verloren").Settle());
        s.Signal(SIGKILL);
        ASSERT_TRUE(s.WaitExit());
        EXPECT_TRUE(WIFSIGNALED(s.ExitStatus()) && WTERMSIG(s.ExitStatus()) == SIGKILL);
    }
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(ads));

    Session next(e2e::ProgramOptions(dir));
    ASSERT_TRUE(next.Settle());
    EXPECT_EQ(e2e::TrimRight(next.Text(kRubricRow, kRubricCol, kRubricWidth)), "ANZEIGE 1") << next.Dump();
    ASSERT_TRUE(next.Send(Repeated(next, VTERM_KEY_PAGEDOWN, kStoredAds)).Text(U"danach").Settle());
    ASSERT_TRUE(next.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(ads + Record("DANACH")));
    next.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(next.WaitExit());
    EXPECT_TRUE(ExitedWith(next, 0));
}

// SIGPIPE is ignored: nothing on the screen changes and the program goes on.
TEST(Sigpipe, ChangesNothing) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"rohr").Settle());
    const ScreenCopy before = CopyScreen(s);
    const std::size_t outputBefore = s.Output().size();
    s.Signal(SIGPIPE);
    s.WaitSignalTaken(SIGPIPE);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "");
    EXPECT_EQ(e2e::Escaped(s.OutputSince(outputBefore)), "");
    ASSERT_TRUE(s.Text(U"bruch").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("ROHRBRUCH")));
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

// The program a job-control shell runs, once it has started (the shell's child running the executable).
pid_t ShellJob(const Session& shell, const std::string& executable) {
    const std::string children = "/proc/" + std::to_string(shell.Pid()) + "/task/" + std::to_string(shell.Pid()) +
                                 "/children";
    std::ifstream in(children);
    pid_t child = 0;
    if (!(in >> child)) return 0;
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != executable) return 0;
    return child;
}

// Ctrl+Z as a job-control shell sees it, then `fg`: while stopped the terminal is the shell's (line mode,
// no mouse, cursor shown) and the shell may draw on it; back in the foreground the screen comes back whole
// and the ad being typed goes on.
TEST(StopAndForeground, TheTerminalIsTheShellsMeanwhileAndTheScreenComesBackWhole) {
    ProgramDir dir;
    e2e::Options options = e2e::ProgramOptions(
        dir,
        {"-c", "set -m; \"$0\"; printf '\\033[0m\\033[2J\\033[HDie Shell war hier\\n'; read -r _; fg",
         dir.Executable()});
    options.program = "/bin/bash";
    Session s(options);
    pid_t program = 0;
    ASSERT_TRUE(s.WaitUntil([&] { return (program = ShellJob(s, dir.Executable())) > 0; }, "the job"));
    s.Watch(program);
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"angehalten").Settle());
    const ScreenCopy before = CopyScreen(s);
    const e2e::CursorState cursor = s.Cursor();

    const std::size_t outputBefore = s.Output().size();
    s.Signal(SIGTSTP);
    ASSERT_TRUE(s.WaitUntil([&] { return s.RowText(1).starts_with("Die Shell war hier"); }, "the shell's text"));
    EXPECT_EQ(ProcessState(program), 'T') << "stopped";
    ExpectTerminalRestored(s, outputBefore);

    s.Send("\n");  // the shell reads its line and runs fg
    ASSERT_TRUE(s.WaitUntil([&] { return ScreenDifferences(before, s).empty(); }, "the screen back"));
    s.Watch(program);  // the line went to the shell, not to the program
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
    EXPECT_EQ(s.Cursor().row, cursor.row);
    EXPECT_EQ(s.Cursor().col, cursor.col);
    EXPECT_EQ(s.Cursor().visible, cursor.visible);
    EXPECT_NE(s.MouseMode(), VTERM_PROP_MOUSE_NONE);

    ASSERT_TRUE(s.Text(U" und weiter").Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("ANGEHALTEN UND WEITER")));
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0)) << "wait status " << s.ExitStatus();
}

// Without a job-control shell (the program leads its own session) a stop would never be undone, and the
// system does not carry it out: the program goes on with its screen whole.
TEST(StopWithoutJobControl, TheProgramGoesOnWithTheScreenWhole) {
    ProgramDir dir;
    Session s(e2e::ProgramOptions(dir));
    ASSERT_TRUE(s.Settle());
    ASSERT_TRUE(s.Text(U"weiter").Settle());
    const ScreenCopy before = CopyScreen(s);
    s.Signal(SIGTSTP);
    s.WaitSignalTaken(SIGTSTP);
    ASSERT_TRUE(s.Settle());
    EXPECT_EQ(ScreenDifferences(before, s), "") << s.Dump();
    EXPECT_NE(s.MouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_FALSE(s.SlaveTermios().c_lflag & ICANON);
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    EXPECT_EQ(e2e::Escaped(dir.Read("ANZEIGEN.DAT")), e2e::Escaped(Record("WEITER")));
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());
    EXPECT_TRUE(ExitedWith(s, 0));
}

}  // namespace
