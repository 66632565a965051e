// What the fuzz targets share: a failed invariant stops the run with its reason, one scratch directory per
// run for the files a target writes, the screen as cells, and a typist that types a script taken from the
// fuzzer's bytes at the waits of the code under test.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "help/help.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace fuzz {

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// One directory for the whole run, ending in '/', removed at exit (its name kept in a plain array, which
// outlives the handler). In memory where the machine has a tmpfs for it: the targets write and sync files on
// every run, which a disk would make the slowest part.
inline const std::string& ScratchDirectory() {
    static char name[] = "/dev/shm/sulvara-fuzz-XXXXXX";
    static const std::string dir = [] {
        if (mkdtemp(name) == nullptr) {
            std::snprintf(name, sizeof name, "%s", "/tmp/sulvara-fuzz-XXXXXX");
            if (mkdtemp(name) == nullptr) std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(name); });
        return std::string(name) + "/";
    }();
    return dir;
}

// Files through plain system calls: a stream's buffer and a string grown byte by byte would cost more than
// the code under test on small inputs, every allocation being a sanitizer's.
inline void WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "a scratch file can be made");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        Check(n > 0, "a scratch file can be written");
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// The file's bytes; empty when there is no file.
inline std::string ReadFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    // One byte more than its length, so that its end shows in the first read.
    std::string bytes(fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096, '\0');
    std::size_t got = 0;
    for (ssize_t n; (n = read(fd, bytes.data() + got, bytes.size() - got)) > 0;) {
        got += static_cast<std::size_t>(n);
        if (got == bytes.size()) bytes.resize(2 * got);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

// Whether anything stands at the path.
inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Where the help targets write the Help file they read.
inline std::string ScratchHelpFile() { return ScratchDirectory() + "sulvara.qxh"; }

// A Help file from the fuzzer's bytes, written to the scratch directory and opened: the bytes are the file
// after its signature, so that the fuzzer gets past it, or, when they start with byte 0, the whole file.
// True when it opened; a file the reader refuses must be closed again.
inline bool OpenFuzzedHelpFile(const std::uint8_t* data, std::size_t size, help::HelpFile& file, std::string& bytes) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool wholeFile = !input.empty() && input[0] == '\0';
    bytes = wholeFile ? input.substr(1) : std::string(help::kSignature) + input;
    WriteFile(ScratchHelpFile(), bytes);
    const int status = help::OpenHelpFile(ScratchHelpFile(), file);
    Check(status == 0 || status == help::kStatusNotHelpFile, "a file that exists opens or is refused");
    if (status != 0) Check(file.fd < 0, "a refused file is closed");
    return status == 0;
}

// ---------------------------------------------------------------------------------------------------------
// The screen

using Screen = std::vector<ui::Cell>;

inline Screen TakeScreen() { return ui::SaveArea(1, 1, ui::kRows, ui::kCols).cells; }

inline std::size_t CellIndex(int row, int col) { return static_cast<std::size_t>((row - 1) * ui::kCols + col - 1); }

// Cells compared as bytes: a cell is its character and its colour, nothing else.
static_assert(std::has_unique_object_representations_v<ui::Cell>);
inline bool SameCells(const ui::Cell* a, const ui::Cell* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(ui::Cell)) == 0;
}
inline bool SameScreen(const Screen& a, const Screen& b) {
    return a.size() == b.size() && SameCells(a.data(), b.data(), a.size());
}

// True when every cell outside the block of `height` rows and `width` columns at (top, left) is as it was.
inline bool SameOutside(const Screen& before, const Screen& after, int top, int left, int height, int width) {
    for (int row = 1; row <= ui::kRows; ++row) {
        const ui::Cell* a = before.data() + CellIndex(row, 1);
        const ui::Cell* b = after.data() + CellIndex(row, 1);
        if (row < top || row >= top + height) {
            if (!SameCells(a, b, ui::kCols)) return false;
            continue;
        }
        const int end = std::min(left - 1 + width, ui::kCols);  // the block's columns: [left - 1, end)
        if (!SameCells(a, b, static_cast<std::size_t>(left - 1)) || !SameCells(a + end, b + end, static_cast<std::size_t>(ui::kCols - end)))
            return false;
    }
    return true;
}

// Every cell different in character and colour, so that a cell left changed shows. Painted once, then put
// back as a whole.
inline const Screen& Background() {
    static const Screen background = [] {
        for (int row = 1; row <= ui::kRows; ++row)
            for (int col = 1; col <= ui::kCols; ++col)
                ui::WriteCell(row, col, ui::Cell{static_cast<std::uint8_t>(row * 3 + col), static_cast<ui::Attr>(row + col * 5)});
        return TakeScreen();
    }();
    return background;
}

inline void PaintBackground() {
    static const ui::SavedArea area{1, 1, ui::kRows, ui::kCols, Background()};
    ui::RestoreArea(area);
}

// ---------------------------------------------------------------------------------------------------------
// Bytes taken one at a time from the fuzzer's input; 0 once it is used up.

struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t next = 0;
    bool Done() const { return next >= bytes.size(); }
    std::uint8_t Byte() { return Done() ? 0 : bytes[next++]; }
    // A text of up to `most` bytes: its length from one byte (scaled to `most`), then the bytes.
    std::string Text(std::size_t most) {
        const std::size_t length = Byte() * most / 255;
        std::string text;
        while (text.size() < length && !Done()) text.push_back(static_cast<char>(Byte()));
        return text;
    }
};

// A field mask: the high bit of a byte picks one of the placeholders, so that segments of every type come
// often; other bytes stand for themselves (literals, or a placeholder letter).
inline std::string MaskText(ByteReader& in, std::size_t most) {
    static constexpr char kPlaceholders[] = "#@xXlLrRcC$?";
    std::string mask = in.Text(most);
    for (char& c : mask) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b & 0x80) c = kPlaceholders[b % (sizeof kPlaceholders - 1)];
    }
    return mask;
}

// ---------------------------------------------------------------------------------------------------------
// The typist: at every wait for input it types the next step of its script, each step chosen by a byte:
// a named key, any key pair (character code and scan code from two bytes, so also pairs whose scan code
// does not match the character), a character with its keyboard scan code, a click, a press held over the
// following steps, a move and release, or time passing before a key. When the script is done it types ESC; the code
// under test must end after at most `escapesAllowed` of them.

inline constexpr ui::KeyPair kNamedKeys[] = {
    ui::keys::Enter, ui::keys::Esc, ui::keys::Tab, ui::keys::ShiftTab, ui::keys::Backspace, ui::keys::Left,
    ui::keys::Right, ui::keys::Up, ui::keys::Down, ui::keys::Home, ui::keys::End, ui::keys::PgUp,
    ui::keys::PgDn, ui::keys::Ins, ui::keys::Del, ui::keys::CtrlLeft, ui::keys::CtrlRight, ui::keys::CtrlR,
    ui::keys::CtrlY, ui::keys::CtrlU, ui::keys::F1, ui::keys::F2, ui::keys::F5, ui::keys::F10,
    ui::keys::Space, ui::keys::Click, ui::keys::Track, ui::keys::CtrlEnter, ui::keys::AltEsc,
    ui::keys::CtrlBackspace, ui::keys::KeypadPlus, ui::keys::KeypadMinus, ui::keys::KeypadDot,
    ui::keys::KeypadComma, ui::keys::KeypadSlash, ui::keys::LeftArrowChar, ui::keys::SectionChar,
    ui::keys::EighthNoteChar, ui::keys::InverseBulletChar, ui::KeylessChar(','), ui::KeylessChar('-'),
    ui::KeylessChar('7'), ui::KeylessChar('j'), ui::KeylessChar(sys::cp437::aUmlaut),
};

class Typist {
public:
    void Start(std::span<const std::uint8_t> script, int escapesAllowed = 2) {
        script_ = ByteReader{script};
        escapes_ = 0;
        escapesAllowed_ = escapesAllowed;
        waits_ = 0;
    }
    int Waits() const { return waits_; }

    // For ui::SetIdleHook.
    static void OnIdle() { Current().Step(); }
    static Typist& Current() {
        static Typist typist;
        return typist;
    }

private:
    ByteReader script_;
    int escapes_ = 0;
    int escapesAllowed_ = 2;
    int waits_ = 0;

    static int Row(std::uint8_t b) { return b % ui::kRows + 1; }
    static int Col(std::uint8_t b) { return b % ui::kCols + 1; }

    void Step() {
        ++waits_;
        if (script_.Done()) {
            Check(++escapes_ <= escapesAllowed_, "ESC ends it");
            ui::test::PushKey(ui::keys::Esc);
            return;
        }
        constexpr std::size_t kNamed = std::size(kNamedKeys);
        const std::uint8_t choice = script_.Byte();
        if (choice < kNamed) {
            ui::test::PushKey(kNamedKeys[choice]);
            return;
        }
        switch ((choice - kNamed) % 7) {
            case 0: {
                const std::uint8_t ch = script_.Byte();
                ui::test::PushKey(ui::KeyPair{ch, script_.Byte()});
                break;
            }
            case 1:
            case 2: ui::test::PushText(std::string(1, static_cast<char>(script_.Byte()))); break;
            case 3: {
                const int row = Row(script_.Byte()), col = Col(script_.Byte());
                ui::test::PressLeft(row, col);
                ui::test::ReleaseLeft(row, col);
                ui::test::AdvanceTicks(6);  // the next press is a new click
                break;
            }
            case 4: {  // held until a later step releases it: the waits between bring the repeats
                const int row = Row(script_.Byte()), col = Col(script_.Byte());
                ui::test::PressLeft(row, col);
                break;
            }
            case 5: {
                const int row = Row(script_.Byte()), col = Col(script_.Byte());
                ui::test::MoveMouse(row, col);
                ui::test::ReleaseLeft(row, col);
                break;
            }
            default:
                ui::test::AdvanceTicks(script_.Byte());
                ui::test::PushKey(kNamedKeys[script_.Byte() % kNamed]);
                break;
        }
    }
};

}  // namespace fuzz
