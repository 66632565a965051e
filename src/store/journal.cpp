// The Ad file's journal: the entry format, what an entry writes, and a reader's look at a journal.
//
// Why it holds: F10 syncs a complete entry into the journal before it touches the Ad file, and empties
// the journal only once the record is synced there. So whenever the Ad file may hold part of a record,
// the journal holds all of it, and the next start writes it again (writing an entry twice changes nothing).
// An entry that is torn (a kill or a full disk while the journal was written, or a power loss before its
// sync) is short or fails its checksum; the Ad file was not touched yet, so dropping it leaves the old
// record. The Ad file itself keeps its format: no header, no marks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "store/internal.h"
#include "store/store.h"
#include "sys/sys.h"

namespace store {

namespace {

constexpr char kMagic[8] = {'S', 'U', 'L', 'V', 'J', 'R', 'N', 'L'};
constexpr std::size_t kChecksumAt = 24;

std::uint32_t Checksum(std::string_view header, std::string_view record) {
    return sys::Crc32c(sys::Crc32c(0, header.data(), kChecksumAt), record.data(), record.size());
}

bool HasUpperCase(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string detail::EncodeEntry(const JournalEntry& entry) {
    std::string bytes(kMagic, sizeof kMagic);
    sys::PutLittleEndian(bytes, entry.record.size(), 4);
    sys::PutLittleEndian(bytes, static_cast<std::uint32_t>(entry.adNumber), 4);
    sys::PutLittleEndian(bytes, static_cast<std::uint64_t>(entry.oldLength), 8);
    sys::PutLittleEndian(bytes, Checksum(bytes, entry.record), 4);
    return bytes + entry.record;
}

bool detail::DecodeEntry(std::string_view bytes, int recordLength, JournalEntry& entry) {
    const std::size_t length = static_cast<std::size_t>(recordLength);
    if (recordLength < 1 || bytes.size() != kJournalHeader + length) return false;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    if (sys::GetLittleEndian(bytes, 8, 4) != length) return false;
    const std::string_view record = bytes.substr(kJournalHeader);
    if (sys::GetLittleEndian(bytes, kChecksumAt, 4) != Checksum(bytes, record)) return false;
    const auto adNumber = static_cast<std::int64_t>(sys::GetLittleEndian(bytes, 12, 4));
    const auto oldLength = static_cast<std::int64_t>(sys::GetLittleEndian(bytes, 16, 8));
    if (adNumber < 1 || adNumber > kMaxAdCount || oldLength < 0) return false;
    entry.adNumber = static_cast<std::int32_t>(adNumber);
    entry.oldLength = oldLength;
    entry.record.assign(record);
    return true;
}

detail::Change detail::ChangeOf(const JournalEntry& entry, int recordLength) {
    const std::int64_t offset = (entry.adNumber - std::int64_t{1}) * recordLength;
    if (entry.oldLength > offset) return {offset, entry.record};
    // Never a hole of NUL bytes: what lies between the old end and the record becomes blanks.
    Change change{entry.oldLength, std::string(static_cast<std::size_t>(offset - entry.oldLength), ' ')};
    change.bytes += entry.record;
    return change;
}

bool detail::Fits(const JournalEntry& entry, int recordLength, std::int64_t length) {
    const std::int64_t offset = (entry.adNumber - std::int64_t{1}) * recordLength;
    // F10 stores at most one record past the counted ads, so the gap is less than a record.
    if (offset - entry.oldLength > recordLength) return false;
    return length >= entry.oldLength && length <= std::max(entry.oldLength, offset + recordLength);
}

int detail::ReadJournal(int fd, int recordLength, std::string& bytes) {
    bytes.assign(kJournalHeader + static_cast<std::size_t>(recordLength) + 1, '\0');
    const std::int64_t got = sys::ReadAt(fd, bytes.data(), bytes.size(), 0);
    if (got < 0) {
        bytes.clear();
        return errno;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return 0;
}

std::string JournalPath(const std::string& adFilePath) {
    const sys::PathParts parts = sys::SplitPath(adFilePath);
    const std::size_t dot = parts.name.rfind('.');
    const std::string stem = dot == std::string::npos ? parts.name : parts.name.substr(0, dot);
    const std::string_view extension =
        dot == std::string::npos ? std::string_view(parts.name) : std::string_view(parts.name).substr(dot + 1);
    const std::string suffix = HasUpperCase(extension) || extension.empty() ? ".JNL" : ".jnl";
    std::string name = stem + suffix;
    // An Ad file that is itself called *.JNL keeps its journal under another name.
    if (name.size() == parts.name.size() &&
        std::equal(name.begin(), name.end(), parts.name.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); })) {
        name = parts.name + suffix;
    }
    return parts.dir + name;
}

JournalState InspectJournal(const AdFile& adFile) {
    JournalState state;
    const sys::PathParts parts = sys::SplitPath(JournalPath(adFile.path));
    state.path = sys::FindFile(parts.dir, parts.name);
    if (state.path.empty()) return state;
    const int fd = sys::Uninterrupted([&] { return open(state.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    std::string bytes;
    state.error = fd < 0 ? errno : detail::ReadJournal(fd, adFile.RecordLength, bytes);
    if (fd >= 0) close(fd);
    const std::int64_t length = detail::FileLength(adFile.fd);
    if (state.error == 0 && length < 0) state.error = errno;
    if (state.error != 0 || bytes.empty()) return state;
    detail::JournalEntry entry;
    const bool complete = detail::DecodeEntry(bytes, adFile.RecordLength, entry) &&
                          detail::Fits(entry, adFile.RecordLength, length);
    state.kind = complete ? JournalState::Kind::Pending : JournalState::Kind::Torn;
    if (!complete) return state;
    state.adNumber = entry.adNumber;
    detail::Change change = detail::ChangeOf(entry, adFile.RecordLength);
    state.changeStart = change.start;
    state.changeBytes = std::move(change.bytes);
    return state;
}

}  // namespace store
