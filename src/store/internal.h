// Helpers shared by the files of the ad store. Nothing outside src/store/ includes this.
#pragma once

#include <string>

namespace store::detail {

// A file name for a German message: the path's UTF-8 turned into CP437, as the messages are CP437.
std::string DisplayPath(const std::string& path);

}  // namespace store::detail

namespace store::test {

// Makes every sync of the Ad file and its directory fail with `err` (0: sync for real again), so that
// the tests can show what F10 says when the disk does not confirm a write.
void FailSyncWith(int err);

}  // namespace store::test
