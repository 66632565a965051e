// The Help file reader: signature, header, directory, topics and lines, read afresh for every operation
// through one fixed buffer.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "help/help_file.h"
#include "sys/sys.h"

namespace help {

static_assert(kSignature.size() == 47 && kSignature.back() == '\x1a', "the signature is 47 bytes");

namespace {

constexpr std::int64_t kDirectoryEntryTail = 5;  // topic offset and line count after the name
constexpr std::size_t kLongestRead = 255 + kDirectoryEntryTail;

static_assert(kReadBufferSize >= kLongestRead, "a name and its tail fit the read buffer");

// A new operation: nothing read before is used again.
void ForgetBuffer(HelpFile& file) {
    file.bufferStart = 0;
    file.bufferLength = 0;
}

// Fills the buffer with the file's bytes from `offset`; short at the end of the file. A read error counts as
// the end of the file: the reader shows what it could read.
void FillBuffer(HelpFile& file, std::int64_t offset) {
    file.bufferStart = offset;
    const std::int64_t got = sys::ReadAt(file.fd, reinterpret_cast<char*>(file.buffer.data()), file.buffer.size(), offset);
    file.bufferLength = got > 0 ? static_cast<std::size_t>(got) : 0;
}

// The file's bytes from `offset` on, up to `size` (at most kLongestRead) of them, in the buffer; `got` says
// how many the file had.
const std::uint8_t* BufferedBytes(HelpFile& file, std::int64_t offset, std::size_t size, std::size_t& got) {
    const std::int64_t bufferEnd = file.bufferStart + static_cast<std::int64_t>(file.bufferLength);
    const bool inBuffer = offset >= file.bufferStart && offset + static_cast<std::int64_t>(size) <= bufferEnd;
    if (!inBuffer) FillBuffer(file, offset);
    const auto skip = static_cast<std::size_t>(offset - file.bufferStart);
    got = std::min(size, file.bufferLength - skip);
    return file.buffer.data() + skip;
}

// Copies up to `size` (at most kLongestRead) bytes from `offset`; returns how many the file had.
std::size_t ReadAt(HelpFile& file, std::int64_t offset, void* data, std::size_t size) {
    std::size_t got = 0;
    const std::uint8_t* bytes = BufferedBytes(file, offset, size, got);
    std::memcpy(data, bytes, got);
    return got;
}

bool ReadByte(HelpFile& file, std::int64_t offset, std::uint8_t& byte) {
    return ReadAt(file, offset, &byte, 1) == 1;
}

// The little-endian number in the `size` bytes from `bytes` on.
std::uint32_t Number(const std::uint8_t* bytes, int size) {
    return static_cast<std::uint32_t>(
        sys::GetLittleEndian({reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)}, 0, size));
}

Limits LimitsOf(const HelpFile& file) { return LimitsFor(file.width); }

bool NameMatches(std::string_view name, std::string_view text, Match mode) {
    if (mode == Match::Exact) return name == text;
    return !text.empty() && name.substr(0, text.size()) == text;
}

}  // namespace

HelpFile::HelpFile(HelpFile&& other) noexcept { *this = std::move(other); }

HelpFile& HelpFile::operator=(HelpFile&& other) noexcept {
    if (this != &other) {
        CloseHelpFile(*this);
        fd = std::exchange(other.fd, -1);
        width = other.width;
        topicCount = other.topicCount;
        ForgetBuffer(*this);
    }
    return *this;
}

HelpFile::~HelpFile() { CloseHelpFile(*this); }

int OpenHelpFile(const std::string& path, HelpFile& file, sys::Error* cannotOpen) {
    CloseHelpFile(file);
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        if (cannotOpen != nullptr) *cannotOpen = {errno, sys::Doing::OpenHelpFile, path};
        return kStatusCannotOpen;
    }
    if (!CheckSignature(file) || !ReadHeader(file)) {
        CloseHelpFile(file);
        return kStatusNotHelpFile;
    }
    return 0;
}

void CloseHelpFile(HelpFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.width = 0;
    file.topicCount = 0;
    ForgetBuffer(file);
}

bool CheckSignature(HelpFile& file) {
    ForgetBuffer(file);
    std::array<char, kSignature.size()> bytes{};
    return ReadAt(file, 0, bytes.data(), bytes.size()) == bytes.size() &&
           std::string_view(bytes.data(), bytes.size()) == kSignature;
}

bool ReadHeader(HelpFile& file) {
    ForgetBuffer(file);
    std::array<std::uint8_t, kHeaderSize - kSignature.size()> header{};
    if (ReadAt(file, static_cast<std::int64_t>(kSignature.size()), header.data(), header.size()) != header.size()) {
        return false;
    }
    const int width = header[0];
    const int topicCount = static_cast<int>(Number(&header[1], 2)) + 1;
    if (!WidthFits(width) || !TopicCountFits(topicCount)) return false;
    file.width = width;
    file.topicCount = topicCount;
    return true;
}

DirectoryCursor StartDirectory(HelpFile& file) {
    ForgetBuffer(file);
    return DirectoryCursor{};
}

namespace {

// A directory entry as it stands in the read buffer, valid until the buffer is read again.
struct RawEntry {
    std::string_view name;  // clipped to 67 bytes
    int storedNameLength = 0;
    std::uint32_t offset = 0;
    int storedLineCount = 0;
};

bool ScanEntry(HelpFile& file, DirectoryCursor& cursor, RawEntry& raw) {
    if (cursor.next >= file.topicCount) return false;
    std::size_t got = 0;
    const std::uint8_t nameLength = *BufferedBytes(file, cursor.position, 1, got);
    if (got != 1) return false;
    const std::size_t size = nameLength + kDirectoryEntryTail;
    const std::uint8_t* bytes = BufferedBytes(file, cursor.position + 1, size, got);
    if (got != size) return false;
    const auto kept = std::min<std::size_t>(nameLength, static_cast<std::size_t>(LimitsOf(file).nameBytes));
    raw.name = std::string_view(reinterpret_cast<const char*>(bytes), kept);
    raw.storedNameLength = nameLength;
    raw.offset = Number(&bytes[nameLength], 4);
    raw.storedLineCount = bytes[nameLength + 4];
    cursor.position += 1 + static_cast<std::int64_t>(size);
    ++cursor.next;
    return true;
}

void FillEntry(const HelpFile& file, const RawEntry& raw, const DirectoryCursor& cursor, DirectoryEntry& entry) {
    entry.topic = cursor.next - 1;
    entry.nameLength = static_cast<int>(raw.name.size());
    std::memcpy(entry.name.data(), raw.name.data(), raw.name.size());
    entry.storedNameLength = raw.storedNameLength;
    entry.offset = raw.offset;
    entry.storedLineCount = raw.storedLineCount;
    entry.lineCount = std::min(raw.storedLineCount, LimitsOf(file).lines);
    entry.end = cursor.position;
}

}  // namespace

bool NextEntry(HelpFile& file, DirectoryCursor& cursor, DirectoryEntry& entry) {
    RawEntry raw;
    if (!ScanEntry(file, cursor, raw)) return false;
    FillEntry(file, raw, cursor, entry);
    return true;
}

bool ReadDirectoryEntry(HelpFile& file, int topic, DirectoryEntry& entry) {
    if (topic < 0 || topic >= file.topicCount) return false;
    DirectoryCursor cursor = StartDirectory(file);
    RawEntry raw;
    while (ScanEntry(file, cursor, raw)) {
        if (cursor.next - 1 == topic) {
            FillEntry(file, raw, cursor, entry);
            return true;
        }
    }
    return false;
}

// Names are compared where they stand in the read buffer: the scan copies nothing.
int FindTopic(HelpFile& file, std::string& text, Match mode) {
    NormaliseName(text);
    DirectoryCursor cursor = StartDirectory(file);
    RawEntry raw;
    while (ScanEntry(file, cursor, raw)) {
        if (NameMatches(raw.name, text, mode)) return cursor.next - 1;
    }
    return -1;
}

void OpenTopic(HelpFile& file, const DirectoryEntry& entry, Topic& topic) {
    ForgetBuffer(file);
    topic = Topic{};
    topic.offset = entry.offset;
    const std::int64_t start = entry.offset;
    std::uint8_t titleLength = 0;
    if (!ReadByte(file, start, titleLength)) {
        topic.cutShort = true;
        return;
    }
    topic.storedTitleLength = titleLength;
    const auto wanted = static_cast<std::size_t>(std::min<int>(titleLength, LimitsOf(file).textBytes));
    topic.titleLength = static_cast<int>(ReadAt(file, start + 1, topic.title.data(), wanted));

    // Each entry is the one before plus that record's length byte and bytes: at most 256 + 249 * 256, which
    // a 16-bit entry holds.
    int offset = 1 + titleLength;
    topic.lineOffsets[0] = static_cast<std::uint16_t>(offset);
    for (int i = 0; i < entry.lineCount; ++i) {
        std::uint8_t length = 0;
        if (!ReadByte(file, start + offset, length)) break;
        offset += 1 + length;
        topic.lineOffsets[static_cast<std::size_t>(i) + 1] = static_cast<std::uint16_t>(offset);
        topic.lineCount = i + 1;
    }
    // The block is whole when its title and every line record are: its last byte is there.
    std::uint8_t last = 0;
    topic.cutShort = topic.titleLength < static_cast<int>(wanted) || topic.lineCount < entry.lineCount ||
                     !ReadByte(file, start + offset - 1, last);
}

LineCursor StartLines(HelpFile& file, const Topic& topic, int first) {
    ForgetBuffer(file);
    LineCursor cursor;
    cursor.end = topic.lineCount;
    cursor.next = std::clamp(first, 0, topic.lineCount);
    cursor.position = static_cast<std::int64_t>(topic.offset) + topic.lineOffsets[static_cast<std::size_t>(cursor.next)];
    return cursor;
}

bool NextLine(HelpFile& file, LineCursor& cursor, Line& line) {
    if (cursor.next >= cursor.end) return false;
    std::uint8_t length = 0;
    if (!ReadByte(file, cursor.position, length)) return false;
    line.storedLength = length;
    const auto wanted = static_cast<std::size_t>(std::min<int>(length, LimitsOf(file).textBytes));
    line.length = static_cast<int>(ReadAt(file, cursor.position + 1, line.bytes.data(), wanted));
    cursor.position += 1 + length;
    ++cursor.next;
    return true;
}

}  // namespace help
