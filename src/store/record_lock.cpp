// Record locks on the Ad file, so that a reader beside the program (sulvara-ads) never reads half of a
// record that F10 is writing: F10 write-locks the bytes it changes, a reader read-locks what it reads, each
// only for the moment of that write or read. They are locks of the open file description (F_OFD_SETLK),
// which no other descriptor's close drops, unlike the classic locks of the whole process.
//
// They sit beside the program's whole-file lock (flock), which they never meet on a local file system.
// Some file systems (NFS, SMB) show that whole-file lock as a record lock over the whole file. There,
// record locks would meet it: F10 would wait for its own program's lock (SMB) or cut holes into it (NFS,
// where both belong to the same owner), and every read would wait until the program ends. So wherever the
// whole-file lock shows as a record lock, neither side takes record locks, and both go on as without them;
// so they do where the file system refuses record locks.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "store/internal.h"
#include "sys/sys.h"

namespace store::detail {

namespace {

using Clock = std::chrono::steady_clock;

// F10 waits this long for readers, then says that the file is being read. A reader holds its lock while it
// reads one piece of the file: a moment, even for a big file.
constexpr auto kWriterPatience = std::chrono::seconds(2);
// A reader waits this long for F10, which holds its lock while it writes and syncs one record and its
// journal entry: far longer than that on the slowest disk means something else holds the bytes.
constexpr auto kReaderPatience = std::chrono::seconds(10);
constexpr auto kPause = std::chrono::milliseconds(1);

struct flock LockOf(short type, std::int64_t start, std::int64_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    return lock;
}

// 0 or the errno.
int Fcntl(int fd, int command, struct flock& lock) {
    return sys::Uninterrupted([&] { return fcntl(fd, command, &lock); }) == 0 ? 0 : errno;
}

// Another's lock is in the way (POSIX allows either answer).
bool HeldByAnother(int err) { return err == EAGAIN || err == EACCES; }

// The lock in the way of a lock of `type` on the bytes, as the file system tells it; F_UNLCK when there
// is none (any more) or it cannot tell.
struct flock Holder(int fd, short type, std::int64_t start, std::int64_t length) {
    struct flock lock = LockOf(type, start, length);
    if (Fcntl(fd, F_OFD_GETLK, lock) != 0) lock.l_type = F_UNLCK;
    return lock;
}

// Whether the program's whole-file lock on `fd` shows as a write lock over the whole file to another open
// file description of the same file: asked through a second one, since a lock never stands in the way
// of its own owner.
bool WholeFileLockShowsAsRecordLock(int fd) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    const int other = sys::Uninterrupted([&] { return open(self, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (other < 0) return false;  // cannot tell: a lock refused later still tells (see ForWriting)
    const struct flock holder = Holder(other, F_RDLCK, 0, 0);
    close(other);
    return holder.l_type == F_WRLCK;
}

}  // namespace

void RecordLock::Release() {
    if (fd_ < 0) return;
    struct flock lock = LockOf(F_UNLCK, start_, length_);
    (void)Fcntl(fd_, F_OFD_SETLK, lock);
    fd_ = -1;
}

void RecordLock::Hold(int fd, std::int64_t start, std::int64_t length) {
    fd_ = fd;
    start_ = start;
    length_ = length;
}

int RecordLock::ForWriting(int fd, std::int64_t start, std::int64_t length) {
    Release();
    if (WholeFileLockShowsAsRecordLock(fd)) return 0;
    const Clock::time_point deadline = Clock::now() + kWriterPatience;
    for (;;) {
        struct flock lock = LockOf(F_WRLCK, start, length);
        const int err = Fcntl(fd, F_OFD_SETLK, lock);
        if (err == 0) {
            Hold(fd, start, length);
            return 0;
        }
        if (!HeldByAnother(err)) return 0;  // no record locks here: written without
        // Readers take read locks only: a write lock in the way is the program's own whole-file lock, as a
        // file system that emulates it with record locks shows it to the same descriptor (SMB).
        if (Holder(fd, F_WRLCK, start, length).l_type == F_WRLCK) return 0;
        if (Clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(kPause);
    }
}

int RecordLock::ForReading(int fd, std::int64_t start, bool& usable) {
    Release();
    if (!usable) return 0;
    const Clock::time_point deadline = Clock::now() + kReaderPatience;
    for (;;) {
        // To the end of the file and beyond: an append under way is covered too.
        struct flock lock = LockOf(F_RDLCK, start, 0);
        const int err = Fcntl(fd, F_OFD_SETLK, lock);
        if (err == 0) {
            Hold(fd, start, 0);
            return 0;
        }
        if (!HeldByAnother(err)) {  // no record locks here (a read-only medium, where nobody writes)
            usable = false;
            return 0;
        }
        // F10 locks the bytes of one record; a write lock that reaches to the end of the file is the
        // program's whole-file lock, as a file system that emulates it with record locks shows it, and it is
        // held as long as the program runs.
        const struct flock holder = Holder(fd, F_RDLCK, start, 0);
        if (holder.l_type == F_WRLCK && holder.l_len == 0) {
            usable = false;
            return 0;
        }
        if (Clock::now() >= deadline) return EWOULDBLOCK;
        std::this_thread::sleep_for(kPause);
    }
}

std::int64_t ReadLocked(int fd, char* data, std::size_t size, std::int64_t offset, bool& recordLocks) {
    RecordLock lock;
    if (const int err = lock.ForReading(fd, offset, recordLocks); err != 0) {
        errno = err;
        return -1;
    }
    const std::int64_t got = sys::ReadAt(fd, data, size, offset);
    const int err = errno;
    lock.Release();
    errno = err;
    return got;
}

}  // namespace store::detail
