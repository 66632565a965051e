// The executable's integrity seal; its checksum is ui::Crc32c.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

// The seal appended to the executable: "SULVSEAL" followed by the CRC-32C of every byte before the seal,
// little-endian.
constexpr char kSealMagic[8] = {'S', 'U', 'L', 'V', 'S', 'E', 'A', 'L'};
constexpr std::size_t kSealSize = 12;

}  // namespace app
