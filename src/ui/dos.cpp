// The DOS side of the platform layer: the program directory, file search without regard to case, DOS text
// lines, standard output, and the fatal error report.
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

namespace ui {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kFirstLineBytes = 512;
constexpr std::size_t kTextBlock = 16384;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes sure the next line can start: refills the buffer when it is used up. False at the end of the file
// or after a read error (then `error` is set).
bool FillTextBuffer(TextReader& reader) {
    if (reader.pos < reader.buffer.size()) return true;
    reader.buffer.clear();
    reader.pos = 0;
    if (reader.endOfFile || reader.error != 0 || reader.fd < 0) return false;
    reader.buffer.resize(kTextBlock);
    ssize_t n;
    do {
        n = read(reader.fd, reader.buffer.data(), kTextBlock);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        if (n < 0) reader.error = errno;
        reader.buffer.clear();
        reader.endOfFile = true;
        return false;
    }
    reader.buffer.resize(static_cast<std::size_t>(n));
    return true;
}

// Nothing more is read: a Ctrl-Z ended the text.
void EndTextFile(TextReader& reader) {
    reader.endOfFile = true;
    reader.buffer.clear();
    reader.pos = 0;
}

bool inFatalError = false;

// The width the report is wrapped to: the terminal's, when standard output is one and narrower than the
// screen, else the screen's.
std::size_t ReportWidth() {
    winsize size {};
    if (isatty(1) && ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_col < kCols)
        return size.ws_col;
    return kCols;
}

// How much of `text` goes on a row of `width` columns (CP437: a byte is a column): all of it when it fits,
// else up to the last break that fits, a blank (which the row drops) or just after a '/' (a long path
// breaks between its folders), else `width` bytes (a word longer than the row).
std::size_t RowLength(std::string_view text, std::size_t width) {
    if (text.size() <= width) return text.size();
    std::size_t take = 0;
    const std::size_t blank = text.rfind(' ', width);
    if (blank != std::string_view::npos && blank > text.find_first_not_of(' ')) take = blank;
    const std::size_t slash = text.rfind('/', width - 1);
    if (slash != std::string_view::npos && slash > 0) take = std::max(take, slash + 1);
    return take > 0 ? take : width;
}

// Appends `line` wrapped at word boundaries into rows of at most `width` columns, each ended by CR LF.
void AppendWrapped(std::string& out, std::string_view line, std::size_t width) {
    do {
        std::size_t take = RowLength(line, width);
        std::string_view row = line.substr(0, take);
        while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
        out.append(row);
        out += "\r\n";
        line.remove_prefix(take);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    } while (!line.empty());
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
    WriteAll(1, Cp437ToUtf8(cp437Report));
    _exit(1);
}

}  // namespace

std::string ProgramDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return SplitPath(std::string_view(buffer.data(), static_cast<std::size_t>(n))).dir;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

namespace {

// The names in `dir` that equal `name` ignoring case, in sorted order: directory order is arbitrary, and
// of several names that differ only in case the choice must be the same on every run.
std::vector<std::string> NamesIgnoringCase(const std::string& dir, std::string_view name) {
    std::vector<std::string> matches;
    DIR* stream = opendir(dir.empty() ? "." : dir.c_str());
    if (stream == nullptr) return matches;
    while (dirent* entry = readdir(stream)) {
        if (EqualIgnoringAsciiCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    closedir(stream);
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace

std::string FindFile(const std::string& dir, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return "";
    std::string exact = dir + std::string(name);
    if (IsRegularFile(exact)) return exact;
    for (const std::string& match : NamesIgnoringCase(dir, name)) {
        std::string path = dir + match;
        if (IsRegularFile(path)) return path;
    }
    return "";
}

std::string FindEntry(const std::string& dir, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return "";
    std::string exact = dir + std::string(name);
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0) return exact;
    const std::vector<std::string> matches = NamesIgnoringCase(dir, name);
    return matches.empty() ? "" : dir + matches.front();
}

PathParts SplitPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {"", std::string(path)};
    return {std::string(path.substr(0, slash + 1)), std::string(path.substr(slash + 1))};
}

bool FileExists(const std::string& path) {
    const PathParts parts = SplitPath(path);
    return !FindFile(parts.dir, parts.name).empty();
}

std::string ReadFirstLine(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char bytes[kFirstLineBytes];
    const std::int64_t n = ReadAt(fd, bytes, sizeof bytes, 0);
    close(fd);
    if (n <= 0) return "";
    std::string_view head(bytes, static_cast<std::size_t>(n));
    std::size_t lf = head.find('\n');
    if (lf != std::string_view::npos) return std::string(head.substr(0, lf == 0 ? 0 : lf - 1));
    std::size_t eof = head.find(kCtrlZ);
    if (eof != std::string_view::npos) return std::string(head.substr(0, eof));
    return "";
}

bool OpenTextReader(TextReader& reader, const std::string& path) {
    reader = TextReader{};
    reader.fd = Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    return reader.fd >= 0;
}

bool ReadTextLine(TextReader& reader, std::string& line) {
    line.clear();
    // A Ctrl-Z where a line would begin ends the file, as does the end of the bytes.
    if (!FillTextBuffer(reader) || reader.buffer[reader.pos] == kCtrlZ) {
        EndTextFile(reader);
        return false;
    }
    for (;;) {
        if (!FillTextBuffer(reader)) return reader.error == 0;  // a last line without CR
        const char* begin = reader.buffer.data() + reader.pos;
        const char* end = reader.buffer.data() + reader.buffer.size();
        const char* stop = std::find_if(begin, end, [](char c) { return c == '\r' || c == kCtrlZ; });
        line.append(begin, stop);
        reader.pos += static_cast<std::size_t>(stop - begin);
        if (stop == end) continue;
        ++reader.pos;
        if (*stop == kCtrlZ) {
            EndTextFile(reader);
            return true;
        }
        // The CR ends the line; an LF right after it (perhaps in the next block) belongs to the line end.
        if (FillTextBuffer(reader) && reader.buffer[reader.pos] == '\n') ++reader.pos;
        return true;
    }
}

void CloseTextReader(TextReader& reader) {
    if (reader.fd >= 0) close(reader.fd);
    reader.fd = -1;
    reader.buffer.clear();
    reader.pos = 0;
}

void PrintText(std::string_view cp437) {
    WriteAll(1, Cp437ToUtf8(cp437));
    if (!Headless()) detail::TerminalCursorUnknown();
}

std::int64_t ReadAt(int fd, char* data, std::size_t size, std::int64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const off_t at = static_cast<off_t>(offset + static_cast<std::int64_t>(got));
        const ssize_t n = pread(fd, data + got, size - got, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
}

int WriteAll(int fd, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = n < 0 ? errno : EIO;
            break;
        }
    }
    if (written != nullptr) *written = done;
    return err;
}

int DosErrorFromErrno(int err) {
    switch (err) {
        case ENOENT: return 2;      // file not found
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return 3;       // path not found
        case EMFILE:
        case ENFILE: return 4;      // too many open files
        case EACCES:
        case EPERM:
        case EROFS:
        case EBUSY:
        case ETXTBSY:
        case EISDIR:
        case EEXIST: return 5;      // access denied
        case EBADF: return 6;       // invalid handle
        case ENOMEM: return 8;      // insufficient memory
        case EINVAL: return 12;     // invalid access
        case EAGAIN: return 33;     // lock violation
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return 101;     // write fault (disk full)
        case ENXIO:
        case ENODEV:
        case ENOMEDIUM: return 152; // drive not ready
        default: return 100;        // read fault (EIO and anything else)
    }
}

std::string SystemErrorText(int err) {
    switch (err) {
        case ENOENT: return "Datei nicht gefunden";
        case ENOTDIR: return "Pfad nicht gefunden";
        case EACCES:
        case EPERM: return "Zugriff verweigert";
        case EROFS: return "Datentr\x84ger ist schreibgesch\x81tzt";
        case ENOSPC: return "Datentr\x84ger ist voll";
        case EDQUOT: return "Speicherkontingent ersch\x94pft";
        case EFBIG: return "Datei zu gro\xE1";
        case EIO: return "Ein-/Ausgabefehler";
        case EISDIR: return "ist ein Verzeichnis";
        case EMFILE:
        case ENFILE: return "zu viele offene Dateien";
        case EBUSY:
        case ETXTBSY: return "Datei ist belegt";
        case EBADF: return "ung\x81ltiger Dateizugriff";
        case ENOMEM: return "zu wenig Speicher";
        case ELOOP: return "zu viele symbolische Verkn\x81pfungen";
        case ENAMETOOLONG: return "Dateiname zu lang";
        case ENODEV: return "Ger\x84t fehlt";
        case EPIPE: return "Empf\x84nger hat geschlossen";
        case ESPIPE: return "Ger\x84t kann nur der Reihe nach lesen und schreiben";
        case ENXIO: return "Ger\x84t nicht bereit";
        case EAGAIN: return "Ger\x84t oder Datei gerade belegt";
        case EINTR: return "unterbrochen";
        default: return "Systemfehler " + std::to_string(err);
    }
}

void FatalError(int dosError, int place, std::string_view detail) {
    EndWithReport("Error " + std::to_string(dosError) + " at pgm-ctr: " + std::to_string(place), detail);
}

void Refuse(std::string_view message) { EndWithReport("", message); }

}  // namespace ui
