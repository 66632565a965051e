// CRC-32C (Castagnoli): the program's integrity seal and the Ad file's journal entries.
#include "sys/sys.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace sys {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected Castagnoli

// Slicing-by-8 tables, built at compile time.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        // Eight shift steps, one per bit, xor in the polynomial whenever a 1 leaves at the low
        // end, so t[0][i] is the CRC of byte i alone.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][i] = c;
    }
    // Table s gives a byte's effect when s more zero bytes follow it, so eight lookups cover the
    // eight bytes of one word.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}
constexpr auto kTables = MakeTables();

std::uint32_t Crc32cSoftware(std::uint32_t crc, const unsigned char* p, std::size_t n) {
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // The running CRC folds into the word's low four bytes, the first four of the data; table
        // 7 takes the lowest byte because seven bytes follow it.
        word ^= crc;
        crc = kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^ kTables[5][(word >> 16) & 0xFF] ^
              kTables[4][(word >> 24) & 0xFF] ^ kTables[3][(word >> 32) & 0xFF] ^
              kTables[2][(word >> 40) & 0xFF] ^ kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if defined(__x86_64__)
// The CPU's CRC32 instruction computes exactly this polynomial, 8 bytes at a time.
__attribute__((target("sse4.2"))) std::uint32_t Crc32cHardware(std::uint32_t crc, const unsigned char* p,
                                                                std::size_t n) {
    std::uint64_t c = crc;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        c = _mm_crc32_u64(c, word);
        p += 8;
        n -= 8;
    }
    // The instruction leaves the upper half zero, so narrowing loses nothing.
    auto c32 = static_cast<std::uint32_t>(c);
    while (n--) c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}
#endif

}  // namespace

std::uint32_t Crc32c(std::uint32_t crc, const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    // Inverting on entry and exit lets calls chain: passing one result back as crc continues over
    // the next bytes.
    crc = ~crc;
#if defined(__x86_64__)
    // The CPU is asked once; both paths give the same value.
    static const bool hardware = __builtin_cpu_supports("sse4.2");
    crc = hardware ? Crc32cHardware(crc, p, size) : Crc32cSoftware(crc, p, size);
#else
    crc = Crc32cSoftware(crc, p, size);
#endif
    return ~crc;
}

}  // namespace sys
