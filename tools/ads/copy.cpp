// Copy: an Ad file into a new file, safe beside the running program. The store reads it as every reader
// does, record by record old or new, and applies an F10 that was cut short as the next start would; the
// copy has no journal. It is written under a temporary name beside the destination, synced, and only then
// given its name, so that the destination never holds half a copy; nothing that exists is overwritten.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ads/ads.h"
#include "sys/sys.h"

namespace ads {
namespace {

std::string Quoted(const std::string& path) { return "„" + path + "“"; }

// What stands at a path, for a message.
std::string WhatIs(mode_t mode) {
    if (S_ISLNK(mode)) return "ein symbolischer Link";
    if (S_ISREG(mode)) return "eine Datei";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "ein Gerät";
    if (S_ISFIFO(mode)) return "eine benannte Pipe (FIFO)";
    if (S_ISSOCK(mode)) return "ein Socket";
    return "etwas anderes";
}

// Devices and some file systems cannot sync a folder; that is no failure of the copy.
bool CannotSync(int err) { return err == EINVAL || err == EROFS || err == ENOTSUP || err == EOPNOTSUPP; }

int SyncFolder(const std::string& folder) {
    const int fd = sys::Uninterrupted([&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    const int err = sys::Uninterrupted([&] { return fsync(fd); }) == 0 || CannotSync(errno) ? 0 : errno;
    close(fd);
    return err;
}

// Gives the finished copy its name, never in place of something that came there meanwhile: 0 or the errno.
int NameWithoutReplacing(const std::string& temporary, const std::string& destination) {
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system that cannot rename without replacing: a second name, then the first one removed.
    if (link(temporary.c_str(), destination.c_str()) != 0) return errno;
    unlink(temporary.c_str());
    return 0;
}

// Why `destination` cannot take the copy of `place`; empty when it can. `folder` receives its folder.
Failure RefuseDestination(const Place& place, const std::string& destination, std::string& folder) {
    struct stat st {};
    if (lstat(destination.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return Quoted(destination) + " ist ein Ordner; copy braucht den Namen einer neuen Datei, etwa " +
                   (destination.back() == '/' ? destination : destination + "/") + "ANZEIGEN.DAT";
        }
        return Quoted(destination) + " gibt es schon (" + WhatIs(st.st_mode) + "); copy überschreibt nichts, "
               "bitte einen neuen Namen angeben";
    }
    if (errno != ENOENT) return sys::Error{errno, sys::Doing::ExamineCopyTarget, destination};
    const sys::PathParts parts = sys::SplitPath(destination);
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        return Quoted(destination) + " nennt keine Datei; etwa " + destination + "ANZEIGEN.DAT";
    }
    folder = parts.dir.empty() ? "." : parts.dir;
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0) return sys::Error{errno, sys::Doing::FindCopyFolder, folder};
    if (!S_ISDIR(folderStat.st_mode)) return Quoted(folder) + " ist kein Ordner";
    // Beside the Ad file, a name that the program would take for the Ad file or its journal.
    const sys::PathParts ad = sys::SplitPath(place.file.path);
    struct stat adFolder {};
    if (stat(ad.dir.empty() ? "." : ad.dir.c_str(), &adFolder) == 0 && adFolder.st_dev == folderStat.st_dev &&
        adFolder.st_ino == folderStat.st_ino) {
        if (sys::EqualIgnoringAsciiCase(parts.name, ad.name)) {
            return Quoted(destination) + " ist der Name der Anzeigendatei selbst; die Kopie braucht einen anderen "
                   "Namen oder Ordner";
        }
        if (sys::EqualIgnoringAsciiCase(parts.name, sys::SplitPath(store::JournalPath(place.file.path)).name)) {
            return Quoted(destination) + " ist der Name des Journals der Anzeigendatei; die Kopie braucht einen "
                   "anderen Namen";
        }
    }
    return {};
}

// Writes the copy into the new file `fd`, synced, and closes it: empty, or the failure.
Failure WriteCopy(const Place& place, int fd, const std::string& destination) {
    store::CopyResult copied = store::CopyAdFile(place.file, place.form, fd);
    Failure failure;
    if (copied.error.doing == sys::Doing::InspectJournal) {
        failure = sys::ErrorMessage(copied.error) +
                  "; es kann eine abgebrochene Sicherung (F10) enthalten, die in die Kopie gehört; nichts kopiert";
    } else if (copied.error.failed()) {
        if (copied.error.doing == sys::Doing::WriteCopy) copied.error.path = destination;
        failure = copied.error;
    } else if (sys::Uninterrupted([&] { return fsync(fd); }) != 0 && !CannotSync(errno)) {
        failure = sys::Error{errno, sys::Doing::SyncCopy, destination};
    }
    if (close(fd) != 0 && !failure.failed()) failure = sys::Error{errno, sys::Doing::WriteCopy, destination};
    return failure;
}

}  // namespace

Failure Copy(const Place& place, const std::string& destination) {
    struct stat source {};
    if (fstat(place.file.fd, &source) != 0) return sys::Error{errno, sys::Doing::ReadAdFileLength, place.name};
    if (!S_ISREG(source.st_mode)) return place.name + " ist " + WhatIs(source.st_mode) + ", keine Datei: copy kopiert nur Dateien";
    std::string folder;
    if (Failure refused = RefuseDestination(place, destination, folder); refused.failed()) return refused;

    const sys::PathParts parts = sys::SplitPath(destination);
    std::string temporary = parts.dir + "." + parts.name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return sys::Error{errno, sys::Doing::CreateCopy, folder};
    // The copy may be read by whoever may read the Ad file, as far as the umask allows.
    const mode_t umaskBits = umask(0);
    umask(umaskBits);
    (void)fchmod(fd, source.st_mode & 0777 & ~umaskBits);

    Failure failure = WriteCopy(place, fd, destination);
    if (!failure.failed()) {
        if (const int err = NameWithoutReplacing(temporary, destination); err == EEXIST) {
            failure = Quoted(destination) + " ist inzwischen entstanden; copy überschreibt nichts";
        } else if (err != 0) {
            failure = sys::Error{err, sys::Doing::NameCopy, destination};
        }
    }
    if (failure.failed()) {
        unlink(temporary.c_str());
        return failure;
    }
    if (const int err = SyncFolder(folder); err != 0) return sys::Error{err, sys::Doing::SyncCopyFolder, destination};
    return {};
}

}  // namespace ads
