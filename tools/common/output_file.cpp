// Every file a companion tool writes, by what stands at its name (the rule is in output_file.h).
#include "common/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace common {
namespace {

// As many symbolic links as the system itself follows in one path.
constexpr int kMostLinks = 40;

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Follows the symbolic links from `path` one after the other: `end` is what the last one names (`path`
// itself when it is no link), which may not exist. 0, or the errno (ELOOP for a circle or a chain too long).
int FollowLinks(const std::string& path, std::string& end) {
    end = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (lstat(end.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        if (hops == kMostLinks) return ELOOP;
        std::string target(PATH_MAX, '\0');
        const ssize_t got = readlink(end.c_str(), target.data(), target.size());
        if (got < 0) return errno;
        if (got == 0 || static_cast<std::size_t>(got) == target.size()) return got == 0 ? ENOENT : ENAMETOOLONG;
        target.resize(static_cast<std::size_t>(got));
        end = target.front() == '/' ? target : sys::SplitPath(end).dir + target;  // relative to the link's folder
    }
}

// Brings a rename in `folder` onto the disk. Some file systems cannot sync a folder: that is no failure.
int SyncFolder(const std::string& folder) {
    const std::string name = folder.empty() ? "." : folder;
    const int fd = sys::Uninterrupted([&] { return open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    const bool cannotSync = fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != EOPNOTSUPP;
    const int err = cannotSync ? errno : 0;
    close(fd);
    return err;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

sys::Error OutputFile::Open(const std::string& path) {
    Abandon();
    path_ = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Nothing there, or a link that leads nowhere: a new file.
        return errno == ENOENT ? OpenReplacing() : Failure(errno);
    }
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) return OpenReplacing();
    if (S_ISDIR(st.st_mode)) return Failure(EISDIR, sys::Doing::OutputIsFolder);
    if (S_ISSOCK(st.st_mode)) return Failure(ENXIO, sys::Doing::OutputIsSocket);
    if (S_ISBLK(st.st_mode)) return Failure(EPERM, sys::Doing::OutputIsBlockDevice);
    return OpenAsItIs(st.st_mode & S_IFMT);
}

sys::Error OutputFile::OpenReplacing() {
    if (const int err = FollowLinks(path_, target_); err != 0) return Failure(err);
    struct stat st {};
    const bool exists = lstat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return Failure(errno);
    if (exists && !S_ISREG(st.st_mode)) return Failure(EBUSY);  // it changed since it was looked at
    mode_ = exists ? st.st_mode & 07777 : NewFileMode();
    keepOwner_ = exists;
    owner_ = st.st_uid;
    group_ = st.st_gid;
    const sys::PathParts parts = sys::SplitPath(target_);
    temporary_ = parts.dir + "." + parts.name + ".XXXXXX";
    fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temporary_.clear();
        return Failure(errno);
    }
    way_ = Way::Replace;
    return {};
}

// A device, a pipe or a file with more names, opened where it stands. A pipe is opened without waiting:
// with no reader that fails at once (ENXIO) instead of hanging; the writes after it wait as usual.
sys::Error OutputFile::OpenAsItIs(mode_t kind) {
    const sys::Doing doing = kind == S_IFIFO ? sys::Doing::OpenOutputPipe : sys::Doing::WriteFile;
    fd_ = sys::Uninterrupted([&] { return open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd_ < 0) return Failure(errno, doing);
    // What was opened decides, should something else have taken the name since it was looked at.
    struct stat st {};
    sys::Error failure;
    if (fstat(fd_, &st) != 0) {
        failure = Failure(errno, doing);
    } else if (S_ISBLK(st.st_mode)) {
        failure = Failure(EPERM, sys::Doing::OutputIsBlockDevice);
    } else if (const int flags = fcntl(fd_, F_GETFL); flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failure = Failure(errno, doing);
    }
    if (failure.failed()) {
        close(fd_);
        fd_ = -1;
        return failure;
    }
    way_ = S_ISREG(st.st_mode) ? Way::InPlace : Way::Stream;
    return {};
}

sys::Error OutputFile::Write(std::string_view bytes) {
    switch (way_) {
        case Way::Closed:
            return Failure(EBADF);
        case Way::InPlace:
            gathered_ += bytes;
            return {};
        case Way::Replace:
        case Way::Stream:
            break;
    }
    const int err = sys::WriteAll(fd_, bytes);
    return err != 0 ? Failure(err) : sys::Error{};
}

sys::Error OutputFile::Commit() {
    sys::Error failure;
    switch (way_) {
        case Way::Closed:
            return Failure(EBADF);
        case Way::Replace:
            failure = CommitReplacing();
            break;
        case Way::InPlace:
            failure = CommitInPlace();
            break;
        case Way::Stream:
            if (close(fd_) != 0 && errno != EINTR) failure = Failure(errno);
            fd_ = -1;
            break;
    }
    Abandon();  // what is left: nothing after success
    return failure;
}

sys::Error OutputFile::CommitReplacing() {
    // The old file's owner first: a change of owner clears the set-user-ID bits that the mode then sets.
    if (keepOwner_ && fchown(fd_, owner_, group_) != 0) {
        // Only root may give a file away: anyone else keeps the old file's mode, not its owner.
    }
    int err = fchmod(fd_, mode_) != 0 || fsync(fd_) != 0 ? errno : 0;
    if (close(fd_) != 0 && err == 0 && errno != EINTR) err = errno;
    fd_ = -1;
    if (err == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) return Failure(err);  // Abandon removes the new file
    temporary_.clear();
    if (const int folderErr = SyncFolder(sys::SplitPath(target_).dir); folderErr != 0) {
        return Failure(folderErr, sys::Doing::SyncOutputFolder);
    }
    return {};
}

sys::Error OutputFile::CommitInPlace() {
    const auto size = static_cast<off_t>(gathered_.size());
    // The room a longer file needs is taken before a byte of the old one is overwritten, so that a full
    // disk leaves the old file whole. A file system that cannot reserve room writes without.
    if (size > 0 && fallocate(fd_, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        return Failure(errno);
    }
    int err = sys::WriteAt(fd_, gathered_, 0);
    if (err == 0 && ftruncate(fd_, size) != 0) err = errno;
    if (err == 0 && fsync(fd_) != 0) err = errno;
    if (close(fd_) != 0 && err == 0 && errno != EINTR) err = errno;
    fd_ = -1;
    return err != 0 ? Failure(err) : sys::Error{};
}

void OutputFile::Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    std::string().swap(gathered_);
    way_ = Way::Closed;
}

sys::Error WriteFile(const std::string& path, std::string_view bytes) {
    OutputFile file;
    sys::Error failure = file.Open(path);
    if (!failure.failed()) failure = file.Write(bytes);
    if (!failure.failed()) failure = file.Commit();
    return failure;
}

}  // namespace common
