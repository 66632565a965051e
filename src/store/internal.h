// Helpers shared by the files of the ad store. Nothing outside src/store/ includes this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "sys/sys.h"

namespace store::detail {

// A file name for a German message: the path's UTF-8 turned into CP437, as the messages are CP437.
std::string DisplayPath(const std::string& path);
// "Die Anzeigendatei" and the file's name, to begin a message.
std::string AdFileName(const std::string& path);
// Why the Ad file cannot be opened with records of `recordLength` bytes; empty when it can.
std::string BadRecordLength(const std::string& path, int recordLength);
// What stands in the Ad file's place when it is not a file that records can be kept in: a regular file,
// or a device (such as /dev/full) used as it is. Empty when it is one of those.
std::string NotAFile(mode_t mode);
// The file length in bytes, or -1 with errno set.
std::int64_t FileLength(int fd);

// The main loop works with ad count + 1, which must stay a 32-bit number.
constexpr std::int64_t kMaxAdCount = std::numeric_limits<std::int32_t>::max() - 1;

// ---- The journal's entry (journal.cpp)
//
// Little-endian: the 8 bytes "SULVJRNL", the record length (32 bits), the ad number (32 bits), the Ad
// file's length before the F10 (64 bits), the CRC-32C of those 24 bytes and the record (32 bits), then
// the record. An entry is complete when the journal holds exactly that many bytes and the CRC matches.
constexpr std::size_t kJournalHeader = 28;

struct JournalEntry {
    std::int32_t adNumber = 0;
    std::int64_t oldLength = 0;
    std::string record;
};
std::string EncodeEntry(const JournalEntry& entry);
// False for a torn entry, one of another record length, or one with a wrong checksum.
bool DecodeEntry(std::string_view bytes, int recordLength, JournalEntry& entry);

// What an entry writes into the Ad file: `bytes` at `start`. Record n at its place; when the file ended
// before that place, from the old end on, the gap filled with blanks.
struct Change {
    std::int64_t start = 0;
    std::string bytes;
};
Change ChangeOf(const JournalEntry& entry, int recordLength);
// Whether an entry can belong to an Ad file of `length` bytes: the file has its old length, or that plus
// part or all of what the entry appends. An entry that does not fit is not written.
bool Fits(const JournalEntry& entry, int recordLength, std::int64_t length);
// Reads a whole journal (at most one entry's bytes and one more): 0 or the errno.
int ReadJournal(int fd, int recordLength, std::string& bytes);

// ---- Record locks (record_lock.cpp): F10 write-locks the bytes it changes in the Ad file, a reader
// read-locks what it reads, each just for that moment, so that no reader sees half of a record.

class RecordLock {
public:
    RecordLock() = default;
    ~RecordLock() { Release(); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    // F10's lock on `length` bytes at `start`: 0 when it holds them, or when record locks cannot be had
    // on this file (then it writes without); EWOULDBLOCK when readers held them for 2 s.
    int ForWriting(int fd, std::int64_t start, std::int64_t length);
    // A reader's lock from `start` to the end of the file: 0 when it holds it, or when record locks cannot be
    // had on this file (then `usable` becomes false and later reads go without); EWOULDBLOCK when a writer
    // held the bytes for 10 s.
    int ForReading(int fd, std::int64_t start, bool& usable);
    void Release();

private:
    void Hold(int fd, std::int64_t start, std::int64_t length);
    int fd_ = -1;
    std::int64_t start_ = 0;
    std::int64_t length_ = 0;
};

// Reads `size` bytes at `offset` (as sys::ReadAt) under a reader's lock from `offset` to the end of the file,
// released again before it returns.
std::int64_t ReadLocked(int fd, char* data, std::size_t size, std::int64_t offset, bool& recordLocks);

}  // namespace store::detail

