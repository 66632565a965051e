// Files and paths as DOS names them (the program directory, names matched without regard to case, DOS
// text lines), the read and write loops, and little-endian numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "sys/sys.h"

namespace sys {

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
    const ssize_t n = Uninterrupted([&] { return read(reader.fd, reader.buffer.data(), kTextBlock); });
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

// Format: docs/formats.md#the-configuration-file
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

// Format: docs/formats.md#dos-text-lines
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

int WriteAt(int fd, std::string_view bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done,
                                 static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;  // nothing taken and no reason given: treat it as a full disk
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

void PutLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint64_t GetLittleEndian(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= std::uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

}  // namespace sys
