// Standard output and the fatal error report.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui/internal.h"
#include "sys/sys.h"

namespace ui {

namespace {

bool inFatalError = false;

// The width the report is wrapped to: the terminal's, when standard output is one and narrower than the
// screen, else the screen's.
std::size_t ReportWidth() {
    winsize size {};
    if (isatty(1) && ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_col < kCols)
        return size.ws_col;
    return kCols;
}

// Appends `line` wrapped at word boundaries (and after a '/' of a long path) into rows of at most `width`
// columns, each without the blanks at its end and ended by CR LF.
void AppendWrapped(std::string& out, std::string_view line, std::size_t width) {
    for (std::string_view row :
         detail::BreakIntoRows(line, width, detail::Encoding::Cp437, detail::Breaks::AlsoAfterSlashes)) {
        while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
        out.append(row);
        out += "\r\n";
    }
}

// On a new line the head (when there is one), then the German message (when there is one), each wrapped
// at word boundaries, so that no word is split at the terminal's edge.
[[noreturn]] void EndWithReport(std::string_view head, std::string_view message) {
    std::string cp437Report = "\r\n";
    const std::size_t width = ReportWidth();
    for (std::string_view line : {head, message}) {
        if (!line.empty()) AppendWrapped(cp437Report, line, width);
    }
    // A failure inside the screen code while reporting must not bring us back here.
    if (!inFatalError) {
        inFatalError = true;
        // The whole terminal is cleared, also one too small for the screen (the size notice goes) or one
        // row short of it; the report starts at its top.
        ClearScreen();
        ShowCursor(true);
        LeaveScreen();
        Restore();
    }
    std::fflush(stdout);
    sys::WriteAll(1, sys::Cp437ToUtf8(cp437Report));
    _exit(1);
}

}  // namespace

void PrintText(std::string_view cp437) {
    sys::WriteAll(1, sys::Cp437ToUtf8(cp437));
    if (!Headless()) detail::TerminalCursorUnknown();
}

void FatalError(int dosError, int place, std::string_view detail) {
    EndWithReport("Error " + std::to_string(dosError) + " at pgm-ctr: " + std::to_string(place), detail);
}

void Refuse(std::string_view message) { EndWithReport("", message); }

namespace detail {

// Standard output may be a pipe or a file: standard error is where a person looks. Nothing to wrap to.
void RefuseWithoutTerminal(std::string_view cp437) {
    sys::WriteAll(2, sys::Cp437ToUtf8(cp437) + "\n");
    _exit(1);
}

}  // namespace detail

}  // namespace ui
