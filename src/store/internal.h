// Helpers shared by the files of the ad store. Nothing outside src/store/ includes this (save the tests
// and the fuzz targets, which build journal entries).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "sys/sys.h"

#include "store/store.h"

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
// Every field's value blank: one string of blanks per field, as wide as its mask.
void FillBlank(const FormTemplate& form, FieldValues& values);

// The main loop works with ad count + 1, which must stay a 32-bit number.
constexpr std::int64_t kMaxAdCount = std::numeric_limits<std::int32_t>::max() - 1;

// ---- The store's system calls (ad_file.cpp): each gives 0 or the errno of a failure that counts.

// Devices and some file systems cannot sync or truncate; for them that is no failure of the store.
bool NotSupported(int err);
int Open(const std::string& path, int flags, mode_t mode = 0);
// Syncs the file's data (or, for a directory, its entries).
int Sync(int fd, bool directory);
// Syncs the folder that holds a new name, so that a crash cannot lose it.
int SyncDirectory(const std::string& dir);
int Truncate(int fd, std::int64_t length);

// ---- The journal's entry (journal.cpp)
//
// Little-endian: the 8 bytes "SULVJRN2", the record length (32 bits), the CRC-32C of the form's field
// layout (32 bits), the ad number (32 bits), the Ad file's length before the F10 (64 bits); then the bytes
// that the change overwrites inside the old file (as many of the record's bytes as lay there, none for
// an append), the new record, and the CRC-32C of everything before it (32 bits). An entry is complete when
// the journal holds exactly that many bytes and the CRC matches.
//
// The version before wrote "SULVJRNL", the record length, the ad number, the old length, the CRC-32C of
// those 24 bytes and the record, and the record. Such an entry is still replayed, by the lengths alone.
// Format: docs/formats.md#the-journal
struct JournalEntry {
    std::int32_t adNumber = 0;
    std::int64_t oldLength = 0;
    std::uint32_t layout = 0;
    std::string oldBytes;  // the bytes the change overwrites inside the old file
    std::string record;
    bool earlierFormat = false;  // written by the version before: no layout, no old bytes
};
std::string EncodeEntry(const JournalEntry& entry);
// A complete entry of either format for records of `recordLength` bytes, whatever its layout; false for
// anything else.
bool DecodeEntry(std::string_view bytes, int recordLength, JournalEntry& entry);
// The CRC-32C of the fields' places and masks (each field's row, column, mask length and mask bytes), not
// of the form's other text: a corrected label leaves it as it was.
std::uint32_t LayoutChecksum(const FormTemplate& form);

// What an entry writes into the Ad file: `bytes` at `start`. Record n at its place; when the file ended
// before that place, from the old end on, the gap filled with blanks.
struct Change {
    std::int64_t start = 0;
    std::string bytes;
};
Change ChangeOf(std::int32_t adNumber, std::int64_t oldLength, const std::string& record);
// How many of a change's first bytes lay inside a file of `oldLength` bytes.
std::size_t OldPart(const Change& change, std::int64_t oldLength);

// What the start does with a journal, decided from its bytes and the Ad file's alone.
struct JournalVerdict {
    enum class Kind : std::uint8_t {
        Empty,     // nothing to do
        Torn,      // an entry cut short while it was written: the Ad file was never touched; dropped
        Replay,    // a complete entry that fits the file: its change is written (again)
        Unusable,  // anything else: set aside, the Ad file left as it is
    };
    Kind kind = Kind::Empty;
    std::int32_t adNumber = 0;  // Replay, and Unusable when a whole entry names its ad
    Change change;              // Replay
    std::string why;            // Unusable: what is wrong with it, in German (CP437)
};
// The Ad file as the decision sees it: its length, and its bytes from `start` on (at least those of
// JournalWindow).
struct AdFileBytes {
    std::int64_t length = 0;
    std::int64_t start = 0;
    std::string_view bytes;
};
// The part of the Ad file whose bytes the decision about `journal` looks at: those of its change that
// lie in a file of `length` bytes.
struct FileSpan {
    std::int64_t start = 0;
    std::int64_t length = 0;
};
FileSpan JournalWindow(std::string_view journal, int recordLength, std::int64_t length);
// A complete entry is replayed when the file's length L lies between its old length and the end of its
// change (oldLength <= L <= max(oldLength, end)), every byte of the change below the old length is its
// old or its new byte (a write torn half way leaves a mix), and the blanks that complete a damaged last
// record are blank or NUL (a power loss may leave NUL); bytes past those may be anything. Its ad lies at
// most one record past the old end.
JournalVerdict DecideJournal(std::string_view journal, const AdFileBytes& ad, int recordLength, std::uint32_t layout);
// The most bytes a journal of records of `recordLength` bytes holds; one more is read, to see extra bytes.
std::size_t LongestJournal(int recordLength);

// ---- The journal beside the program's Ad file (journal.cpp)

// At the start, under the lock: settles a journal left by an F10 that was cut short.
Outcome RecoverJournal(AdFile& adFile);
// Opens the journal for F10, making it (with the Ad file's permission bits) when it is not there: 0 or the
// errno, and `problem`, German lines (CP437), when what stands at its name is not a journal.
// `created`: its name is new.
int OpenJournal(AdFile& adFile, bool& created, std::string& problem);
// Puts `entry` into the open journal, synced, its name synced into the folder when it was `created`: 0 or
// the errno, and then the journal is empty again.
int WriteJournal(AdFile& adFile, const std::string& entry, bool created);
// Empties the journal: 0 or the errno. `durable`: synced too.
int ClearJournal(Journal& journal, bool durable);
// Writes the pending entry into the Ad file again, and empties the journal: 0 or the errno.
int SettlePending(AdFile& adFile);
// At the end: a pending entry written once more; an empty journal removed, one that still holds an
// entry kept for the next start.
void CloseJournal(AdFile& adFile);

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
