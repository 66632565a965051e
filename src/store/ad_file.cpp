// The Ad file: fixed-length records without header or separators, record n holding ad number n. Here the
// program's side: opening it for reading and writing under a lock (its journal settled by journal.cpp),
// and storing records through the journal (journal.cpp says why that keeps every record old or new).
// Format: docs/formats.md#the-ad-file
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

// A file system without locks is no reason to refuse.
bool NoLocks(int err) { return err == ENOLCK || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS; }

// The record of `values`, laid out by the masks, each value cut or padded to its width, so that a value of
// the wrong length can never shift the fields after it.
std::string LaidOut(const FormTemplate& form, const FieldValues& values, std::size_t recordLength) {
    std::string record;
    record.reserve(recordLength);
    for (std::size_t i = 0; i < form.Fields.size(); ++i) {
        const std::size_t width = form.Fields[i].Mask.size();
        std::string value = i < values.size() ? values[i].substr(0, width) : std::string();
        value.resize(width, ' ');
        record += value;
    }
    record.resize(recordLength, ' ');
    return record;
}

// A folder in which no journal may be made (the Ad file may still be written) does not stop F10.
bool NoRightToMakeTheJournal(int err) { return err == EACCES || err == EPERM; }

// A disk without room for the journal does not stop F10 over a stored ad, which needs no new room; nor
// does a file size limit (ulimit -f) that the journal, which holds the old record too, would pass.
bool NoRoom(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// Takes back a change whose write failed: the bytes it overwrote written again, what it appended cut off,
// synced; then the journal emptied for good. When that fails too, the journal's entry stays pending, so
// that the next F10 or start completes the record instead of leaving part of it.
void TakeBack(AdFile& adFile, const detail::Change& change, const std::string& before, std::int64_t oldLength,
              const std::string& entry) {
    int err = before.empty() ? 0 : sys::WriteAt(adFile.fd, before, change.start);
    const std::int64_t length = err == 0 ? detail::FileLength(adFile.fd) : 0;
    if (err == 0 && length < 0) err = errno;
    if (err == 0 && length != oldLength) err = detail::Truncate(adFile.fd, oldLength);
    if (err == 0) err = detail::Sync(adFile.fd, false);
    if (err == 0 && detail::ClearJournal(adFile.journal, true) == 0) return;
    adFile.journal.pending = true;
    adFile.journal.entry = entry;
}

// ---- Opening the program's Ad file: find, open, lock, recover.

// The file to open: an existing one matched without regard to case, or, only when there is nothing at
// all, the DOS name to make (`creating`). Something other than a regular file under the exact name or
// the DOS name is looked at: a device is used as it is, anything else (a directory, a FIFO) is refused,
// saying what it is.
Outcome FindAdFile(const std::string& path, std::string& target, bool& creating) {
    const sys::PathParts parts = sys::SplitPath(path);
    target = sys::FindFile(parts.dir, parts.name);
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
    creating = target.empty();
    if (creating) target = parts.dir + kNewAdFileName;
    return {};
}

// Opens it for reading and writing; a write-protected file for reading only (`readOnlyError`), which can
// still be read, browsed and printed: only F10 then fails, with a message.
Outcome OpenForWriting(const std::string& target, bool creating, int& fd, int& readOnlyError) {
    fd = detail::Open(target, O_RDWR | O_CLOEXEC | (creating ? O_CREAT : 0), 0666);
    readOnlyError = 0;
    if (fd < 0 && !creating && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnlyError = errno;
        fd = detail::Open(target, O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = readOnlyError;
    }
    if (fd >= 0) return {};
    return {.error = {errno, creating ? sys::Doing::CreateAdFile : sys::Doing::OpenAdFile, target}};
}

// The lock keeps a second copy of the program away from the records; a device in the Ad file's place
// (such as /dev/full) has none to protect, and is shared by everything that opens it. `regular` says
// which it is.
Outcome Lock(int fd, const std::string& target, bool& regular) {
    struct stat opened {};
    if (sys::Uninterrupted([&] { return fstat(fd, &opened); }) != 0) {
        return {.error = {errno, sys::Doing::ExamineAdFile, target}};
    }
    regular = S_ISREG(opened.st_mode);
    if (!regular || sys::Uninterrupted([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 || NoLocks(errno)) return {};
    const int err = errno;
    if (err == EWOULDBLOCK) return {AdFileName(target) + " wird schon von einer anderen Kopie des Programms benutzt."};
    return {.error = {err, sys::Doing::LockAdFile, target}};
}

}  // namespace

bool detail::NotSupported(int err) { return err == EINVAL || err == EROFS || err == ENOTSUP || err == EOPNOTSUPP; }

int detail::Open(const std::string& path, int flags, mode_t mode) {
    return sys::Uninterrupted([&] { return open(path.c_str(), flags, mode); });
}

int detail::Sync(int fd, bool directory) {
    const int result = sys::Uninterrupted([&] { return directory ? fsync(fd) : fdatasync(fd); });
    return result != 0 && !NotSupported(errno) ? errno : 0;
}

int detail::SyncDirectory(const std::string& dir) {
    const int fd = Open(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return NotSupported(errno) ? 0 : errno;
    const int err = Sync(fd, true);
    close(fd);
    return err;
}

int detail::Truncate(int fd, std::int64_t length) {
    return sys::Uninterrupted([&] { return ftruncate(fd, static_cast<off_t>(length)); }) == 0 ? 0 : errno;
}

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

Outcome OpenAdFile(const std::string& path, const FormTemplate& form, AdFile& adFile) {
    CloseAdFile(adFile);
    if (std::string bad = detail::BadRecordLength(path, form.RecordLength()); !bad.empty()) return {bad};
    std::string target;
    bool creating = false, regular = false;
    int fd = -1, readOnlyError = 0;
    if (Outcome found = FindAdFile(path, target, creating); !found.ok()) return found;
    if (Outcome opened = OpenForWriting(target, creating, fd, readOnlyError); !opened.ok()) return opened;
    if (Outcome locked = Lock(fd, target, regular); !locked.ok()) {
        close(fd);
        return locked;
    }
    adFile.fd = fd;
    adFile.readOnlyError = readOnlyError;
    // A failure here is not yet a lost record: F10 tries again and says so when it fails.
    adFile.directoryUnsynced = creating && detail::SyncDirectory(sys::SplitPath(target).dir) != 0;
    adFile.journaled = regular && readOnlyError == 0;
    adFile.journal = Journal{};
    adFile.journal.path = JournalPath(target);
    adFile.path = target;
    adFile.RecordLength = form.RecordLength();
    adFile.layout = detail::LayoutChecksum(form);
    adFile.RecordBuffer.assign(static_cast<std::size_t>(adFile.RecordLength), ' ');
    if (!adFile.journaled) return {};
    Outcome recovered = detail::RecoverJournal(adFile);
    if (!recovered.ok()) CloseAdFile(adFile);
    return recovered;
}

FileIdentity IdentityOf(const AdFile& adFile) {
    struct stat st {};
    if (adFile.fd < 0 || fstat(adFile.fd, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

void CloseAdFile(AdFile& adFile) {
    detail::CloseJournal(adFile);
    if (adFile.fd >= 0) close(adFile.fd);  // the lock goes with the descriptor
    adFile.fd = -1;
}

StoreResult StoreAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, const FieldValues& values) {
    const auto failure = [&](int err) { return sys::Error{err, sys::Doing::StoreAd, adFile.path, n}; };
    const auto notStored = [&](int err, std::string problem = "") {
        return StoreResult{Stored::No, failure(err), std::move(problem)};
    };
    const auto notSynced = [&](int err) { return StoreResult{Stored::NotSynced, failure(err)}; };
    if (adFile.fd < 0) return notStored(EBADF);
    if (adFile.readOnlyError != 0) return notStored(adFile.readOnlyError);
    if (n < 1) return notStored(EINVAL);
    // The main loop works with ad count + 1: an ad beyond the largest number would wrap it around.
    if (n > detail::kMaxAdCount) return notStored(EFBIG);
    const int recordLength = adFile.RecordLength;
    adFile.RecordBuffer = LaidOut(form, values, static_cast<std::size_t>(recordLength));

    // A device has no records that a crash could tear, nor room for a journal: written as it is.
    if (!adFile.journaled) {
        const std::int64_t offset = (n - std::int64_t{1}) * recordLength;
        if (int err = sys::WriteAt(adFile.fd, adFile.RecordBuffer, offset); err != 0) return notStored(err);
        if (int err = detail::Sync(adFile.fd, false); err != 0) return notSynced(err);
        return {};
    }
    if (adFile.journal.pending) {
        if (int err = detail::SettlePending(adFile); err != 0) return notStored(err);
    }
    const std::int64_t oldLength = FileLength(adFile.fd);
    if (oldLength < 0) return notStored(errno);
    if (n > AdCountForLength(oldLength, recordLength) + std::int64_t{1}) return notStored(EINVAL);

    const detail::Change change = detail::ChangeOf(n, oldLength, adFile.RecordBuffer);
    // The bytes the change writes over: in the entry, so that it is never replayed into another file, and
    // put back should the write fail.
    std::string before(detail::OldPart(change, oldLength), ' ');
    if (!before.empty()) {
        const std::int64_t got = sys::ReadAt(adFile.fd, before.data(), before.size(), change.start);
        if (got < 0) return notStored(errno);
        if (static_cast<std::size_t>(got) != before.size()) return notStored(EIO);  // the file shrank under the lock
    }
    const std::string entry = detail::EncodeEntry({n, oldLength, adFile.layout, before, adFile.RecordBuffer});
    // A reader beside the program (sulvara-ads) read-locks what it reads: the bytes of the change stay
    // write-locked from the journal entry until the record is synced or taken back.
    detail::RecordLock lock;
    if (int err = lock.ForWriting(adFile.fd, change.start, static_cast<std::int64_t>(change.bytes.size())); err != 0) {
        return notStored(err);
    }
    // Where no journal can be made, or the disk has no room for it over a stored ad, the record goes
    // straight into the file: a failed write is still taken back, only a crash in the middle of it is no
    // longer covered. An append needs room all the same.
    const bool overwrite = before.size() == change.bytes.size();
    const auto straight = [&](int err) { return NoRightToMakeTheJournal(err) || (overwrite && NoRoom(err)); };
    bool created = false;
    std::string problem;
    const int opened = detail::OpenJournal(adFile, created, problem);
    if (!problem.empty()) return notStored(opened, problem);
    if (opened != 0 && !straight(opened)) return notStored(opened);
    if (opened == 0) {
        if (int err = detail::WriteJournal(adFile, entry, created); err != 0 && !(overwrite && NoRoom(err))) {
            return notStored(err);
        }
    }
    if (int err = sys::WriteAt(adFile.fd, change.bytes, change.start); err != 0) {
        TakeBack(adFile, change, before, oldLength, entry);
        return notStored(err);
    }
    if (int err = detail::Sync(adFile.fd, false); err != 0) {
        // The record is in the file, and on the disk in the journal (or nowhere else where there was no
        // journal): the entry stays pending for the next F10 or the end to write again.
        adFile.journal.pending = true;
        adFile.journal.entry = entry;
        return notSynced(err);
    }
    // Left in the journal, the entry does no harm (writing it again changes nothing); the next F10 empties
    // the journal before its own entry.
    (void)detail::ClearJournal(adFile.journal, false);
    return {};
}

}  // namespace store
