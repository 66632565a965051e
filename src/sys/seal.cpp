// The integrity seal of the program's executable: the build appends it, the program checks its own file
// against it when it starts.
// Format: docs/formats.md#the-seal
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sys/sys.h"

namespace sys {

namespace {

constexpr char kSealMagic[8] = {'S', 'U', 'L', 'V', 'S', 'E', 'A', 'L'};
constexpr int kCrcBytes = 4;

// The CRC-32C of the first `length` bytes of the file, read in pieces, so that checking a few megabytes
// costs no more memory than one piece; false when they cannot be read.
bool ChecksumOf(int fd, std::int64_t length, std::uint32_t& crc) {
    static char chunk[1 << 16];
    crc = 0;
    for (std::int64_t offset = 0; offset < length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof chunk, length - offset));
        const std::int64_t got = ReadAt(fd, chunk, want, offset);
        if (got <= 0) return false;
        crc = Crc32c(crc, chunk, static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}

}  // namespace

std::string SealFor(std::string_view body) {
    std::string seal(kSealMagic, sizeof kSealMagic);
    PutLittleEndian(seal, Crc32c(0, body.data(), body.size()), kCrcBytes);
    return seal;
}

bool CarriesItsSeal(const std::string& path) {
    const int fd = Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return false;
    const std::int64_t size = lseek(fd, 0, SEEK_END);
    bool intact = false;
    if (size > static_cast<std::int64_t>(kSealSize)) {
        const std::int64_t body = size - static_cast<std::int64_t>(kSealSize);
        std::uint32_t crc = 0;
        char seal[kSealSize];
        if (ChecksumOf(fd, body, crc) && ReadAt(fd, seal, kSealSize, body) == static_cast<std::int64_t>(kSealSize)) {
            const std::string_view stored(seal, kSealSize);
            intact = stored.substr(0, sizeof kSealMagic) == std::string_view(kSealMagic, sizeof kSealMagic) &&
                     GetLittleEndian(stored, sizeof kSealMagic, kCrcBytes) == crc;
        }
    }
    close(fd);
    return intact;
}

}  // namespace sys
