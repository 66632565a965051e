// Helpers shared by the files of the ad store. Nothing outside src/store/ includes this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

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

}  // namespace store::detail

namespace store::test {

// Makes every sync of the Ad file and its directory fail with `err` (0: sync for real again), so that
// the tests can show what F10 says when the disk does not confirm a write.
void FailSyncWith(int err);

}  // namespace store::test
