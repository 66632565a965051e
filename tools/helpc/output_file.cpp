// Output files are written beside their place and renamed over it when complete, so that a failed run
// leaves the old file, or none, but never half a file.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "helpc/helpc.h"
#include "sys/sys.h"

namespace helpc {

namespace {

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

sys::Error WriteReplacing(const std::string& path, std::string_view bytes) {
    const auto failure = [&](int err) { return sys::Error{err, sys::Doing::WriteFile, path}; };
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return failure(errno);
    int err = sys::WriteAll(fd, bytes);
    if (err == 0 && (fchmod(fd, NewFileMode()) != 0 || fsync(fd) != 0)) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temporary.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temporary.c_str());
        return failure(err);
    }
    return {};
}

}  // namespace helpc
