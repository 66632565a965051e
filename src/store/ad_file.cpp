// The Ad file: fixed-length records without header or separators, record n holding ad number n. Here the
// program's side: opening it for reading and writing under a lock, and storing records.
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
#include "ui/ui.h"

namespace store {

using detail::AdFileName;
using detail::FileLength;
using detail::NotAFile;

namespace {

const char* const kNewAdFileName = "ANZEIGEN.DAT";

// Devices and some file systems cannot sync or truncate; for them that is no failure of the store.
bool NotSupported(int err) { return err == EINVAL || err == EROFS || err == ENOTSUP || err == EOPNOTSUPP; }

int failingSyncError = 0;  // see test::FailSyncWith

// Syncs the file's data (or, for a directory, its entries): 0, or the errno of a failure that counts.
int Sync(int fd, bool directory) {
    if (failingSyncError != 0) return failingSyncError;
    const int result = directory ? fsync(fd) : fdatasync(fd);
    return result != 0 && !NotSupported(errno) ? errno : 0;
}

// Syncs the folder that holds a new file, so that a crash cannot lose the file's name: 0 or the errno.
int SyncDirectory(const std::string& dir) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return NotSupported(errno) ? 0 : errno;
    const int err = Sync(fd, true);
    close(fd);
    return err;
}

// Writes all of `data` at `offset`; 0 or the errno of the failure.
int WriteAt(int fd, const std::string& data, std::int64_t offset) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = pwrite(fd, data.data() + done, data.size() - done,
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

}  // namespace

std::string detail::DisplayPath(const std::string& path) { return ui::Utf8ToCp437(path); }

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
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

Outcome OpenAdFile(const std::string& path, int recordLength, AdFile& adFile) {
    CloseAdFile(adFile);
    if (std::string bad = detail::BadRecordLength(path, recordLength); !bad.empty()) return {bad};
    const ui::PathParts parts = ui::SplitPath(path);

    // An existing file is matched without regard to case. Something other than a regular file under the
    // exact name or the DOS name is looked at: a device is used as it is, anything else (a directory, a
    // FIFO) is refused, saying what it is. Only when there is nothing at all is a new file made, under the
    // DOS name.
    std::string target = ui::FindFile(parts.dir, parts.name);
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

    int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | (creating ? O_CREAT : 0), 0666);
    int readOnlyError = 0;
    // A write-protected file can still be read, browsed and printed; only F10 then fails, with a message.
    if (fd < 0 && !creating && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        readOnlyError = errno;
        fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) errno = readOnlyError;
    }
    if (fd < 0) {
        int err = errno;
        return {AdFileName(target) + (creating ? " l\x84\xE1t sich nicht anlegen: "
                                               : " l\x84\xE1t sich nicht zum Schreiben \x94""ffnen: ") +
                ui::SystemErrorText(err) + "."};
    }
    // The lock keeps a second copy of the program away from the records; a device in the Ad file's
    // place (such as /dev/full) has none to protect, and is shared by everything that opens it.
    struct stat opened {};
    const bool regular = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        // A file system without locks is no reason to refuse; another copy holding the lock is.
        if (err == EWOULDBLOCK || err == EINTR) {
            close(fd);
            return {AdFileName(target) + " wird schon von einer anderen Kopie des Programms benutzt."};
        }
    }
    adFile.fd = fd;
    adFile.readOnlyError = readOnlyError;
    // A failure here is not yet a lost record: F10 tries again and says so when it fails.
    adFile.directoryUnsynced = creating && SyncDirectory(parts.dir) != 0;
    adFile.path = target;
    adFile.RecordLength = recordLength;
    adFile.RecordBuffer.assign(static_cast<std::size_t>(recordLength), ' ');
    return {};
}

FileIdentity IdentityOf(const AdFile& adFile) {
    struct stat st {};
    if (adFile.fd < 0 || fstat(adFile.fd, &st) != 0) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

void CloseAdFile(AdFile& adFile) {
    if (adFile.fd >= 0) close(adFile.fd);  // the lock goes with the descriptor
    adFile.fd = -1;
}

StoreResult StoreAd(AdFile& adFile, const FormTemplate& form, std::int32_t n, const FieldValues& values) {
    const auto notStored = [](int err) { return StoreResult{Stored::No, err}; };
    if (adFile.fd < 0) return notStored(EBADF);
    if (adFile.readOnlyError != 0) return notStored(adFile.readOnlyError);
    if (n < 1) return notStored(EINVAL);
    const std::int64_t recordLength = adFile.RecordLength;

    // The record is laid out by the masks, each value cut or padded to its width, so that a value of the
    // wrong length can never shift the fields after it.
    std::string record;
    record.reserve(static_cast<std::size_t>(recordLength));
    for (std::size_t i = 0; i < form.FieldMasks.size(); ++i) {
        const std::size_t width = form.FieldMasks[i].size();
        std::string value = i < values.size() ? values[i].substr(0, width) : std::string();
        value.resize(width, ' ');
        record += value;
    }
    record.resize(static_cast<std::size_t>(recordLength), ' ');
    adFile.RecordBuffer = record;

    std::int64_t oldLength = FileLength(adFile.fd);
    if (oldLength < 0) return notStored(errno);
    const std::int64_t offset = (n - std::int64_t{1}) * recordLength;
    const bool replacing = offset + recordLength <= oldLength;
    // The part of a damaged last record that the new record overwrites, to put back if the write fails.
    std::string partial;
    if (offset < oldLength && !replacing) {
        partial.resize(static_cast<std::size_t>(oldLength - offset));
        ssize_t got = pread(adFile.fd, partial.data(), partial.size(), static_cast<off_t>(offset));
        partial.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    int err = WriteAt(adFile.fd, record, offset);
    bool written = err == 0;
    if (written) err = Sync(adFile.fd, false);
    if (written && err == 0 && adFile.directoryUnsynced) {
        err = SyncDirectory(ui::SplitPath(adFile.path).dir);
        adFile.directoryUnsynced = err != 0;
    }
    if (err == 0) return {};
    // A complete record replaced in place cannot be taken back: it is in the file, only perhaps not yet
    // on the disk.
    if (written && replacing) return {Stored::NotSynced, err};
    // Whatever part of an append reached the file is cut off again, and a damaged last record gets its old
    // bytes back, so the file is as it was.
    if (!replacing) {
        if (FileLength(adFile.fd) != oldLength) (void)ftruncate(adFile.fd, static_cast<off_t>(oldLength));
        if (!partial.empty()) (void)WriteAt(adFile.fd, partial, offset);
    }
    return notStored(err);
}

namespace test {
void FailSyncWith(int err) { failingSyncError = err; }
}  // namespace test

}  // namespace store
