// End-to-end test harness: runs a program in a fresh pseudo-terminal whose output feeds a libvterm
// screen, sends keys and mouse reports as a terminal sends them, and reads the screen back as cells.
//
// Waiting never sleeps a fixed time. Settle() returns once the program has taken every byte sent,
// is blocked waiting for input, and a marker written into the pty after its output has come back out.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Function key n (F1 = 1) for KeyBytes() and Key().
constexpr VTermKey FunctionKey(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + n); }

// The build's ready program directory (build/dist), set by CMake.
std::string DistDir();

// A temporary program directory for one test: hard links (copies across file systems) of every file of
// `source` (none when it is empty: a plain temporary folder), removed with everything in it when the
// object goes.
class ProgramDir {
public:
    explicit ProgramDir(const std::string& source = DistDir());
    ~ProgramDir();
    ProgramDir(const ProgramDir&) = delete;
    ProgramDir& operator=(const ProgramDir&) = delete;

    const std::string& Path() const { return path_; }      // without a trailing '/'
    std::string File(std::string_view name) const;         // Path() + "/" + name
    std::string Executable() const { return File("sulvara"); }
    // Creates or replaces a file: always a new file, so a changed copy (say, of the executable) never
    // writes through a hard link into the build's program directory.
    void Write(std::string_view name, std::string_view bytes) const;
    std::string Read(std::string_view name) const;                   // empty when it does not exist

private:
    std::string path_;
};

struct Options {
    std::string program;                // path of the executable
    std::vector<std::string> args;      // argv[1..]
    std::vector<std::string> env;       // "NAME=value" sets, "NAME" alone removes; applied in order
    std::string workDir;                // the child's working directory; empty: the harness's own
    int rows = 25;
    int cols = 80;
};

// The options to run the program of a ProgramDir: its executable, in its directory, with the printer
// port going to the file "LPT1.out" there (tests never print on a real queue) and the default ESC delay.
// `env` comes on top (it may set SULVARA_LPT1 to something else).
Options ProgramOptions(const ProgramDir& dir, std::vector<std::string> args = {},
                       std::vector<std::string> env = {});

// One cell of the emulated screen. Colours are DOS colour numbers 0..15, -1 for the terminal's default.
struct ScreenCell {
    char32_t ch = U' ';  // U' ' for an empty cell
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    // The colours as the terminal received them, for the modes beyond the sixteen: a palette entry
    // (0..255, else -1) or an RGB value 0xRRGGBB (else -1).
    int fgEntry = -1, bgEntry = -1;
    long fgRgb = -1, bgRgb = -1;
    int Attr() const { return (fg < 0 || bg < 0) ? -1 : fg + 16 * bg; }  // -1 with a default colour
};

struct CursorState {
    int row = 1;  // 1-based
    int col = 1;
    bool visible = true;
};

// What Settle() waits for. The marker round trip is always part of it.
struct SettleRule {
    bool inputTaken = true;       // the pty's input queue empty and every byte sent read by the program
    bool blocked = true;          // the program blocked in read, or in poll/select without a timeout
    bool timeoutAllowed = false;  // with `blocked`: a poll/select with a timeout counts as well
    std::chrono::milliseconds deadline = 10s;
};

class Session {
public:
    explicit Session(const Options& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // ---- Waiting
    ::testing::AssertionResult Settle(SettleRule rule = {});
    // For a program that polls with a timeout (while a mouse button is held, during the ESC delay): it has
    // taken every byte and waits in a poll, with or without a timeout. Output it makes on its own timer
    // may follow at any time.
    ::testing::AssertionResult SettleBusy() { return Settle({.timeoutAllowed = true}); }
    // Reads the program's output until `condition` holds (for a program that never settles, such as one
    // polling with a timeout while a mouse button is held).
    ::testing::AssertionResult WaitUntil(const std::function<bool()>& condition, std::string_view what,
                                         std::chrono::milliseconds deadline = 10s);
    // Waits for the program to end, reads all it wrote; the wait status is then in ExitStatus().
    ::testing::AssertionResult WaitExit(std::chrono::milliseconds deadline = 10s);
    bool Exited() const { return exitStatus_.has_value(); }
    int ExitStatus() const { return exitStatus_.value_or(-1); }  // as waitpid() gives it

    // ---- Keyboard. The *Bytes functions only build the bytes (to send several keys in one burst). Every
    // send returns the session, so that sending and settling are one step: s.Key(...).Settle().
    std::string KeyBytes(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
    std::string CharBytes(char32_t ch, VTermModifier mod = VTERM_MOD_NONE);
    std::string TextBytes(std::u32string_view text);
    Session& Key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE) { return Send(KeyBytes(key, mod)); }
    Session& Char(char32_t ch, VTermModifier mod = VTERM_MOD_NONE) { return Send(CharBytes(ch, mod)); }
    Session& Text(std::u32string_view text) { return Send(TextBytes(text)); }
    Session& Send(std::string_view bytes);  // raw bytes, written in one go
    std::uint64_t BytesSent() const { return bytesSent_; }

    // ---- Mouse: SGR reports (1-based row and column; button 0 left, 1 middle, 2 right).
    static std::string PressBytes(int row, int col, int button = 0);
    static std::string DragBytes(int row, int col, int button = 0);  // motion with the button held
    static std::string ReleaseBytes(int row, int col, int button = 0);
    Session& Press(int row, int col, int button = 0) { return Send(PressBytes(row, col, button)); }
    Session& Drag(int row, int col, int button = 0) { return Send(DragBytes(row, col, button)); }
    Session& Release(int row, int col, int button = 0) { return Send(ReleaseBytes(row, col, button)); }
    Session& Click(int row, int col) { return Send(PressBytes(row, col) + ReleaseBytes(row, col)); }
    // Notches of the wheel, each a report of button 64 (up, when `notches` is negative) or 65 (down).
    static std::string WheelBytes(int row, int col, int notches);
    Session& Wheel(int row, int col, int notches) { return Send(WheelBytes(row, col, notches)); }

    // ---- Screen (1-based rows and columns)
    ScreenCell CellAt(int row, int col) const;
    std::string RowText(int row) const;                     // UTF-8, all columns, trailing blanks kept
    std::string Text(int row, int col, int length) const;   // UTF-8
    CursorState Cursor() const;
    bool AltScreen() const { return altScreen_; }
    int MouseMode() const { return mouseMode_; }  // VTERM_PROP_MOUSE_*
    int CursorShape() const { return cursorShape_; }  // VTERM_PROP_CURSORSHAPE_* (a block from the start)
    int Rows() const { return rows_; }
    int Cols() const { return cols_; }
    std::string Dump() const;  // the screen as text, with the cursor, for failure messages

    // ---- Raw output (the program's bytes, markers removed)
    const std::string& Output() const { return output_; }
    std::string OutputSince(std::size_t offset) const { return output_.substr(std::min(offset, output_.size())); }

    // ---- The process and the terminal
    void Signal(int sig);             // to the program
    void SignalGroup(int sig);        // to its process group
    void Resize(int rows, int cols);  // TIOCSWINSZ, SIGWINCH to the process group, libvterm resized
    void WaitSignalTaken(int sig);    // until the signal is no longer pending for the program
    // The terminal window closed: the pty's master side goes and the program's terminal hangs up. What
    // came out before stays readable; WaitExit() then only waits for the program to end.
    void CloseTerminal();
    // From now on the settle rule, Signal() and WaitSignalTaken() look at `pid` instead of the process
    // started (a program that a shell runs as a job); bytes sent before do not count for it.
    void Watch(pid_t pid);
    pid_t Watched() const { return watched_; }
    termios SlaveTermios() const;     // the pty's current settings, as the program left them
    const termios& InitialTermios() const { return initialTermios_; }  // before the program started

private:
    void FeedOutput(std::string_view bytes);
    bool ReadAvailable(int timeoutMs);
    bool InputTaken(std::string& why) const;
    bool Blocked(bool timeoutAllowed, std::string& why) const;
    std::optional<std::uint64_t> ReadChar() const;
    bool WaitMarker(std::uint64_t marker, std::chrono::steady_clock::time_point deadline);
    void SendPendingReplies();
    ::testing::AssertionResult Failure(std::string_view what) const;

    static void OnVtermOutput(const char* s, std::size_t len, void* user);
    static int OnSetTermProp(VTermProp prop, VTermValue* value, void* user);

    pid_t pid_ = -1;
    pid_t watched_ = -1;  // the process the settle rule looks at: pid_ unless Watch() chose another
    int master_ = -1;
    int slave_ = -1;  // kept open: FIONREAD, termios, the markers; and no EIO once the program ends
    int pidfd_ = -1;
    int rows_ = 25, cols_ = 80;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
    int mouseMode_ = 0;
    int cursorShape_ = 0;
    std::string vtermReply_;  // bytes libvterm produced (keys, answers to queries)
    std::string pending_;     // program output held back while it may be the start of a marker
    std::string partialChar_; // the start of a UTF-8 character whose rest has not come yet
    std::string output_;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t markerSent_ = 0;
    std::uint64_t markerSeen_ = 0;
    // Taken before the first byte sent after a settle: the program's rchar then counts none of them.
    bool baselineTaken_ = false;
    std::uint64_t baselineSent_ = 0;
    std::uint64_t baselineRchar_ = 0;
    std::optional<int> exitStatus_;
    termios initialTermios_{};
};

// The CP437 byte of each cell (through the platform layer's code page table; '?' for a character
// without a CP437 form). Needs sulvara_ui linked.
std::string RowCp437(const Session& session, int row);
std::uint8_t CharCp437(const Session& session, int row, int col);

// The text without its trailing blanks.
std::string TrimRight(std::string text);

// Bytes for test messages: control bytes and non-ASCII as \xNN.
std::string Escaped(std::string_view bytes);

}  // namespace e2e
