// Every file a companion tool writes, by one rule for whatever already stands at its name, so that no
// output ever destroys what its path names:
// - nothing, or a regular file with one name: the bytes go into a new file beside it, which is synced and
//   then renamed over it, with the old file's permission bits (and owner, where that may be kept); a new
//   file gets the usual mode under the umask. The folder is synced after the rename. A run that fails
//   leaves the old file, or none, never half a file.
// - a regular file with more than one name (hard links): written in place, truncated to the new length
//   and synced, so that every name sees the new bytes. The bytes are gathered until Commit, so that a run
//   that fails before it leaves the file as it was.
// - a symbolic link, or a chain of them: followed; the file it leads to is treated by these rules (a new
//   file beside the target, not beside the link, so that the link stays a link). A link that leads
//   nowhere gets its target made.
// - a character device (/dev/null: "check only") or a named pipe (FIFO): opened as it is and written to;
//   a pipe from which no one reads is an error at once, never a wait.
// - a folder, a socket or a block device (a whole disk): refused.
// Failures are sys::Errors, named by the path as the user gave it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/sys.h"

namespace common {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons what was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Looks at what stands at `path` and gets ready to write there: the failure, or none. What stands there
    // is not changed yet.
    sys::Error Open(const std::string& path);
    // The next piece of the output.
    sys::Error Write(std::string_view bytes);
    // Puts the bytes in place, on the disk: the failure, or none. Without it nothing is replaced.
    sys::Error Commit();
    // Gives up: a file stays as it was, or stays away. (A device or a pipe keeps what it was given.)
    void Abandon();

private:
    enum class Way : std::uint8_t { Closed, Replace, InPlace, Stream };

    sys::Error Failure(int err, sys::Doing doing = sys::Doing::WriteFile) const { return {err, doing, path_}; }
    sys::Error OpenReplacing();
    sys::Error OpenAsItIs(mode_t kind);
    sys::Error CommitReplacing();
    sys::Error CommitInPlace();

    Way way_ = Way::Closed;
    int fd_ = -1;
    std::string path_;       // as the user gave it
    std::string target_;     // Replace: the file the links lead to, which the new file replaces
    std::string temporary_;  // Replace: the new file beside the target
    std::string gathered_;   // InPlace: the bytes, written at Commit
    // Replace: what the new file keeps of the old one; an old file is kept only by its mode's bits when
    // its owner may not be kept.
    mode_t mode_ = 0;
    bool keepOwner_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
};

// Open, Write and Commit in one.
sys::Error WriteFile(const std::string& path, std::string_view bytes);

}  // namespace common
