// CRC-32C (Castagnoli) for the executable's integrity seal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

// Continues a CRC-32C over `size` bytes; start with crc = 0.
std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size);

// The seal appended to the executable: "SULVSEAL" followed by the CRC-32C of every byte before the seal,
// little-endian.
constexpr char kSealMagic[8] = {'S', 'U', 'L', 'V', 'S', 'E', 'A', 'L'};
constexpr std::size_t kSealSize = 12;

}  // namespace app
