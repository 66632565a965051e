// The Ad file: fixed-length records without header or separators, record n holding ad number n. Here the
// program's side: opening it for reading and writing under a lock, settling a journal left by a crash, and
// storing records through the journal (journal.cpp says why that keeps every record old or new).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "store/internal.h"
#include "store/store.h"
#include "sys/sys.h"

namespace store {

using detail::AdFileName;
using detail::FileLength;
using detail::NotAFile;

namespace {

const char* const kNewAdFileName = "ANZEIGEN.DAT";

// Places of the error report (pgm-ctr) for the system calls of the start.
constexpr int kPlaceOpen = 2010;
constexpr int kPlaceLock = 2011;
constexpr int kPlaceJournal = 2012;

// Devices and some file systems cannot sync or truncate; for them that is no failure of the store.
bool NotSupported(int err) { return err == EINVAL || err == EROFS || err == ENOTSUP || err == EOPNOTSUPP; }

// A file system without locks is no reason to refuse.
bool NoLocks(int err) { return err == ENOLCK || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

int Open(const std::string& path, int flags, mode_t mode = 0) {
    return sys::Uninterrupted([&] { return open(path.c_str(), flags, mode); });
}

// Syncs the file's data (or, for a directory, its entries): 0, or the errno of a failure that counts.
int Sync(int fd, bool directory) {
    const int result = sys::Uninterrupted([&] { return directory ? fsync(fd) : fdatasync(fd); });
    return result != 0 && !NotSupported(errno) ? errno : 0;
}

// Syncs the folder that holds a new file, so that a crash cannot lose the file's name: 0 or the errno.
int SyncDirectory(const std::string& dir) {
    const int fd = Open(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return NotSupported(errno) ? 0 : errno;
    const int err = Sync(fd, true);
    close(fd);
    return err;
}

int Truncate(int fd, std::int64_t length) {
    return sys::Uninterrupted([&] { return ftruncate(fd, static_cast<off_t>(length)); }) == 0 ? 0 : errno;
}

StoreResult NotStored(int err) { return {Stored::No, err}; }

// The record of `values`, laid out by the masks, each value cut or padded to its width, so that a value of
// the wrong length can never shift the fields after it.
std::string LaidOut(const FormTemplate& form, const FieldValues& values, std::size_t recordLength) {
    std::string record;
    record.reserve(recordLength);
    for (std::size_t i = 0; i < form.FieldMasks.size(); ++i) {
        const std::size_t width = form.FieldMasks[i].size();
        std::string value = i < values.size() ? values[i].substr(0, width) : std::string();
        value.resize(width, ' ');
        record += value;
    }
    record.resize(recordLength, ' ');
    return record;
}

// ---- The journal (see store.h and journal.cpp)

// Empties the journal: 0 or the errno. `durable`: synced too, so that a power loss cannot bring back an
// entry that was taken back. Without a journal (none could be made) there is nothing on the disk to empty.
int ClearJournal(Journal& journal, bool durable) {
    int err = journal.fd < 0 ? 0 : Truncate(journal.fd, 0);
    if (err == 0 && durable && journal.fd >= 0) err = Sync(journal.fd, false);
    if (err == 0) {
        journal.pending = false;
        journal.entry.clear();
    }
    return err;
}

// Opens the journal, making it when it is not there: 0 or the errno. `created` says that its name is new,
// so that its folder must be synced before the journal can be relied on.
int OpenJournal(Journal& journal, bool& created) {
    created = false;
    if (journal.fd >= 0) return 0;
    int fd = Open(journal.path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
        created = true;
    } else if (errno == EEXIST) {
        fd = Open(journal.path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) return errno;
    struct stat st {};
    const int err = sys::Uninterrupted([&] { return fstat(fd, &st); }) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    if (err != 0) {
        close(fd);
        return err;
    }
    journal.fd = fd;
    return 0;
}

// A folder in which no journal may be made (the Ad file may still be written) does not stop F10.
bool NoRightToMakeTheJournal(int err) { return err == EACCES || err == EPERM; }

// Puts `entry` into the open journal, synced, its name synced into the folder when it was `created`: 0 or
// the errno, and then the journal is empty again.
int WriteJournal(AdFile& adFile, const std::string& entry, bool created) {
    Journal& journal = adFile.journal;
    // An entry left over from an F10 whose emptying failed goes first, so that the new one is never
    // written over part of an old one.
    const std::int64_t length = detail::FileLength(journal.fd);
    int err = length < 0 ? errno : length > 0 ? Truncate(journal.fd, 0) : 0;
    if (err == 0) err = sys::WriteAt(journal.fd, entry, 0);
    if (err == 0) err = Sync(journal.fd, false);
    if (err == 0 && (created || adFile.directoryUnsynced)) {
        err = SyncDirectory(sys::SplitPath(journal.path).dir);
        adFile.directoryUnsynced = err != 0;
    }
    if (err != 0) (void)ClearJournal(journal, true);
    return err;
}

// Writes an entry's change into the Ad file and syncs it: 0 or the errno.
int Apply(const AdFile& adFile, const detail::JournalEntry& entry) {
    const detail::Change change = detail::ChangeOf(entry, adFile.RecordLength);
    const int err = sys::WriteAt(adFile.fd, change.bytes, change.start);
    return err != 0 ? err : Sync(adFile.fd, false);
}

// Writes the pending entry into the Ad file again, and empties the journal: 0 or the errno.
int SettlePending(AdFile& adFile) {
    detail::JournalEntry entry;
    if (!detail::DecodeEntry(adFile.journal.entry, adFile.RecordLength, entry)) return EIO;
    const int err = Apply(adFile, entry);
    if (err == 0) (void)ClearJournal(adFile.journal, false);
    return err;
}

// Takes back a change whose write failed: the bytes it overwrote written again, what it appended cut off,
// synced; then the journal emptied for good. When that fails too, the journal's entry stays pending, so
// that the next F10 or start completes the record instead of leaving part of it.
void TakeBack(AdFile& adFile, const detail::Change& change, const std::string& before, std::int64_t oldLength,
              const std::string& entry) {
    int err = before.empty() ? 0 : sys::WriteAt(adFile.fd, before, change.start);
    const std::int64_t length = err == 0 ? detail::FileLength(adFile.fd) : 0;
    if (err == 0 && length < 0) err = errno;
    if (err == 0 && length != oldLength) err = Truncate(adFile.fd, oldLength);
    if (err == 0) err = Sync(adFile.fd, false);
    if (err == 0 && ClearJournal(adFile.journal, true) == 0) return;
    adFile.journal.pending = true;
    adFile.journal.entry = entry;
}

// At the start, under the lock: settles a journal left by an F10 that was cut short. A complete entry
// that fits the file is written into it again; then the journal is emptied.
Outcome RecoverJournal(AdFile& adFile) {
    Journal& journal = adFile.journal;
    const sys::PathParts parts = sys::SplitPath(journal.path);
    const std::string found = sys::FindFile(parts.dir, parts.name);
    if (found.empty()) return {};
    journal.path = found;
    const auto failure = [&](int err, const std::string& what) {
        journal.pending = true;  // kept for a start that can settle it
        return Outcome{AdFileName(adFile.path) + ": " + what + ": " + sys::SystemErrorText(err) + ".",
                       sys::DosErrorFromErrno(err), kPlaceJournal};
    };
    const std::string journalName = "das Journal " + detail::DisplayPath(found);
    journal.fd = Open(found, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (journal.fd < 0) return failure(errno, journalName + " l\x84\xE1t sich nicht \x94""ffnen");
    std::string bytes;
    if (int err = detail::ReadJournal(journal.fd, adFile.RecordLength, bytes); err != 0) {
        return failure(err, journalName + " l\x84\xE1t sich nicht lesen");
    }
    if (bytes.empty()) return {};
    detail::JournalEntry entry;
    const std::int64_t length = detail::FileLength(adFile.fd);
    if (length < 0) return failure(errno, "L\x84nge nicht lesbar");
    if (detail::DecodeEntry(bytes, adFile.RecordLength, entry) && detail::Fits(entry, adFile.RecordLength, length)) {
        if (int err = Apply(adFile, entry); err != 0) {
            return failure(err, "die abgebrochene Sicherung von Anzeige Nr. " + std::to_string(entry.adNumber) +
                                    " l\x84\xE1t sich nicht nachholen");
        }
    }
    // Not emptied, the entry does no harm: writing it again changes nothing, and the next F10 empties the
    // journal before its own entry.
    (void)ClearJournal(journal, false);
    return {};
}

}  // namespace

std::string detail::DisplayPath(const std::string& path) { return sys::Utf8ToCp437(path); }

std::string detail::AdFileName(const std::string& path) { return "Die Anzeigendatei " + DisplayPath(path); }

std::string detail::BadRecordLength(const std::string& path, int recordLength) {
    if (recordLength >= 1) return "";
    return AdFileName(path) + " kann nicht mit der Satzl\x84nge " + std::to_string(recordLength) + " ge\x94""ffnet werden.";
}

std::string detail::NotAFile(mode_t mode) {
    if (S_ISREG(mode) || S_ISCHR(mode) || S_ISBLK(mode)) return "";
    if (S_ISDIR(mode)) return "ein Verzeichnis";
    if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
    if (S_ISSOCK(mode)) return "ein Socket";
    return "etwas anderes";
}

std::int64_t detail::FileLength(int fd) {
    struct stat st {};
    if (sys::Uninterrupted([&] { return fstat(fd, &st); }) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

Outcome OpenAdFile(const std::string& path, int recordLength, AdFile& adFile) {
    CloseAdFile(adFile);
    if (std::string bad = detail::BadRecordLength(path, recordLength); !bad.empty()) return {bad};
    const sys::PathParts parts = sys::SplitPath(path);

    // An existing file is matched without regard to case. Something other than a regular file under the
    // exact name or the DOS name is looked at: a device is used as it is, anything else (a directory, a
    // FIFO) is refused, saying what it is. Only when there is nothing at all is a new file made, under the
    // DOS name.
    std::string target = sys::FindFile(parts.dir, parts.name);
    for (const std::string& candidate : {path, parts.dir + kNewAdFileName}) {
        struct stat st {};
        if (!target.empty() || stat(candidate.c_str(), &st) != 0) continue;
        target = candidate;
        if (std::string what = NotAFile(st.st_mode); !what.empty()) {
            return {AdFileName(target) + " ist " + what +
                    ", keine Datei. Bitte umbenennen oder entfernen; dann legt Sulvara dort eine neue "
                    "Anzeigendatei an."};
        }
    }
    bool creating = target.empty();
    if (creating) target = parts.dir + kNewAdFileName;

    int fd = Open(target, O_RDWR | O_CLOEXEC | (creating ? O_CREAT : 0), 0666);
    int readOnlyError = 0;
    // A write-protected file can still be read, browsed and printed; only F10 then fails, with a message.
    if (fd < 0 && !creating && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnlyError = errno;
        fd = Open(target, O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = readOnlyError;
    }
    if (fd < 0) {
        int err = errno;
        return {AdFileName(target) + (creating ? " l\x84\xE1t sich nicht anlegen: "
                                               : " l\x84\xE1t sich nicht zum Schreiben \x94""ffnen: ") +
                    sys::SystemErrorText(err) + ".",
                sys::DosErrorFromErrno(err), kPlaceOpen};
    }
    // The lock keeps a second copy of the program away from the records; a device in the Ad file's
    // place (such as /dev/full) has none to protect, and is shared by everything that opens it.
    struct stat opened {};
    if (sys::Uninterrupted([&] { return fstat(fd, &opened); }) != 0) {
        const int err = errno;
        close(fd);
        return {AdFileName(target) + ": " + sys::SystemErrorText(err) + ".", sys::DosErrorFromErrno(err), kPlaceOpen};
    }
    const bool regular = S_ISREG(opened.st_mode);
    if (regular && sys::Uninterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0 && !NoLocks(errno)) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return {AdFileName(target) + " wird schon von einer anderen Kopie des Programms benutzt."};
        return {AdFileName(target) + " l\x84\xE1t sich nicht sperren: " + sys::SystemErrorText(err) + ".",
                sys::DosErrorFromErrno(err), kPlaceLock};
    }
    adFile.fd = fd;
    adFile.readOnlyError = readOnlyError;
    // A failure here is not yet a lost record: F10 tries again and says so when it fails.
    adFile.directoryUnsynced = creating && SyncDirectory(parts.dir) != 0;
    adFile.journaled = regular && readOnlyError == 0;
    adFile.journal = Journal{};
    adFile.journal.path = JournalPath(target);
    adFile.path = target;
    adFile.RecordLength = recordLength;
    adFile.RecordBuffer.assign(static_cast<std::size_t>(recordLength), ' ');
    if (adFile.journaled) {
        if (Outcome recovered = RecoverJournal(adFile); !recovered.ok()) {
            CloseAdFile(adFile);
            return recovered;
        }
    }
    return {};
}

FileIdentity IdentityOf(const AdFile& adFile) {
    struct stat st {};
    if (adFile.fd < 0 || fstat(adFile.fd, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

void CloseAdFile(AdFile& adFile) {
    Journal& journal = adFile.journal;
    // An F10 whose record the disk did not confirm is written once more, as the next F10 would: the
    // journal is left only when that fails too.
    if (journal.pending && adFile.fd >= 0) (void)SettlePending(adFile);
    if (journal.fd >= 0) {
        // An empty journal is not needed until the next F10; a pending entry stays for the next start, and
        // so does one that could not be settled.
        if (!journal.pending) (void)sys::Uninterrupted([&] { return unlink(journal.path.c_str()); });
        close(journal.fd);
    }
    journal = Journal{};
    if (adFile.fd >= 0) close(adFile.fd);  // the lock goes with the descriptor
    adFile.fd = -1;
}

StoreResult StoreAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, const FieldValues& values) {
    if (adFile.fd < 0) return NotStored(EBADF);
    if (adFile.readOnlyError != 0) return NotStored(adFile.readOnlyError);
    if (n < 1) return NotStored(EINVAL);
    // The main loop works with ad count + 1: an ad beyond the largest number would wrap it around.
    if (n > detail::kMaxAdCount) return NotStored(EFBIG);
    const int recordLength = adFile.RecordLength;
    adFile.RecordBuffer = LaidOut(form, values, static_cast<std::size_t>(recordLength));

    // A device has no records that a crash could tear, nor room for a journal: written as it is.
    if (!adFile.journaled) {
        const std::int64_t offset = (n - std::int64_t{1}) * recordLength;
        if (int err = sys::WriteAt(adFile.fd, adFile.RecordBuffer, offset); err != 0) return NotStored(err);
        if (int err = Sync(adFile.fd, false); err != 0) return {Stored::NotSynced, err};
        return {};
    }
    if (adFile.journal.pending) {
        if (int err = SettlePending(adFile); err != 0) return NotStored(err);
    }
    const std::int64_t oldLength = FileLength(adFile.fd);
    if (oldLength < 0) return NotStored(errno);
    if (n > AdCountForLength(oldLength, recordLength) + std::int64_t{1}) return NotStored(EINVAL);

    const detail::JournalEntry journalEntry{n, oldLength, adFile.RecordBuffer};
    const detail::Change change = detail::ChangeOf(journalEntry, recordLength);
    // The bytes the change writes over, to put back should the write fail.
    std::string before(static_cast<std::size_t>(
                           std::clamp<std::int64_t>(oldLength - change.start, 0, static_cast<std::int64_t>(change.bytes.size()))),
                       ' ');
    if (!before.empty()) {
        const std::int64_t got = sys::ReadAt(adFile.fd, before.data(), before.size(), change.start);
        if (got < 0) return NotStored(errno);
        before.resize(static_cast<std::size_t>(got));
    }
    const std::string entry = detail::EncodeEntry(journalEntry);
    // A reader beside the program (sulvara-ads) read-locks what it reads: the bytes of the change stay
    // write-locked from the journal entry until the record is synced or taken back.
    detail::RecordLock lock;
    if (int err = lock.ForWriting(adFile.fd, change.start, static_cast<std::int64_t>(change.bytes.size())); err != 0) {
        return NotStored(err);
    }
    // Where no journal can be made, the record goes straight into the file: a failed write is still
    // taken back, only a crash in the middle of it is no longer covered.
    bool created = false;
    const int opened = OpenJournal(adFile.journal, created);
    if (opened != 0 && !NoRightToMakeTheJournal(opened)) return NotStored(opened);
    if (opened == 0) {
        if (int err = WriteJournal(adFile, entry, created); err != 0) return NotStored(err);
    }
    if (int err = sys::WriteAt(adFile.fd, change.bytes, change.start); err != 0) {
        TakeBack(adFile, change, before, oldLength, entry);
        return NotStored(err);
    }
    if (int err = Sync(adFile.fd, false); err != 0) {
        // The record is in the file, and on the disk in the journal: the entry stays pending.
        adFile.journal.pending = true;
        adFile.journal.entry = entry;
        return {Stored::NotSynced, err};
    }
    // Left in the journal, the entry does no harm (writing it again changes nothing); the next F10 empties
    // the journal before its own entry.
    (void)ClearJournal(adFile.journal, false);
    return {};
}

}  // namespace store
