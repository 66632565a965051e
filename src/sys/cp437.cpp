// Code page 437: the PC's character set, all 256 bytes, to and from Unicode.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sys/sys.h"

namespace sys {
namespace {

// The character the PC shows for each byte. 0x00 shows as a blank; 0x01-0x1F and 0x7F are the PC's
// glyphs, not control characters, so that a file's bytes never reach the terminal as controls.
constexpr std::array<char16_t, 256> kCp437 = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',  // 00
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',  // 10
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~',
    u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',  // 80
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',  // 90
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',  // A0
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',  // B0
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',  // C0
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',  // D0
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',  // E0
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',  // F0
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

// The UTF-8 bytes of a character: their count, 1 to 4.
constexpr std::uint8_t EncodeUtf8(char32_t ch, std::array<char, 4>& bytes) {
    if (ch < 0x80) {
        bytes[0] = char(ch);
        return 1;
    }
    if (ch < 0x800) {
        bytes[0] = char(0xC0 | (ch >> 6));
        bytes[1] = char(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        bytes[0] = char(0xE0 | (ch >> 12));
        bytes[1] = char(0x80 | ((ch >> 6) & 0x3F));
        bytes[2] = char(0x80 | (ch & 0x3F));
        return 3;
    }
    bytes[0] = char(0xF0 | (ch >> 18));
    bytes[1] = char(0x80 | ((ch >> 12) & 0x3F));
    bytes[2] = char(0x80 | ((ch >> 6) & 0x3F));
    bytes[3] = char(0x80 | (ch & 0x3F));
    return 4;
}

constexpr std::array<Utf8Glyph, 256> kUtf8 = [] {
    std::array<Utf8Glyph, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte].length = EncodeUtf8(kCp437[byte], table[byte].bytes);
    }
    return table;
}();

struct ReverseEntry {
    char16_t code;
    std::uint8_t byte;
};

// Characters that the PC's glyphs stand for as well: the code page's 0xE1 served as both sharp s and
// beta, 0xE6 as micro sign and mu, 0xEA as Omega and the ohm sign, and so on.
constexpr ReverseEntry kAliases[] = {
    {u'\u03B2', 0xE1},  // beta
    {u'\u03BC', 0xE6},  // Greek mu
    {u'\u2126', 0xEA},  // ohm sign
    {u'\u2211', 0xE4},  // n-ary summation
    {u'\u2205', 0xED},  // empty set
    {u'\u2208', 0xEE},  // element of
};

constexpr std::size_t kReverseSize = 1 + 0x1F + 0x80 + std::size(kAliases);

// Every non-ASCII character with a CP437 form, sorted for a binary search.
constexpr std::array<ReverseEntry, kReverseSize> kReverse = [] {
    std::array<ReverseEntry, kReverseSize> entries{};
    std::size_t n = 0;
    for (int byte = 0x01; byte < 0x20; ++byte) entries[n++] = {kCp437[byte], std::uint8_t(byte)};
    entries[n++] = {kCp437[0x7F], 0x7F};
    for (int byte = 0x80; byte < 0x100; ++byte) entries[n++] = {kCp437[byte], std::uint8_t(byte)};
    for (ReverseEntry alias : kAliases) entries[n++] = alias;
    std::sort(entries.begin(), entries.end(),
              [](ReverseEntry a, ReverseEntry b) { return a.code < b.code; });
    return entries;
}();

static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                  [](ReverseEntry a, ReverseEntry b) { return a.code == b.code; }) ==
                  kReverse.end(),
              "every character has one CP437 form");

}  // namespace

Utf8Char DecodeUtf8(std::string_view text) {
    auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byteAt(0);
    if (lead < 0x80) return {Utf8Char::Ok, 1, lead};
    std::size_t length = 0;
    char32_t value = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no over-long forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return {Utf8Char::Cut, 1, 0};
        const std::uint8_t b = byteAt(i);
        if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return {};
        value = (value << 6) | (b & 0x3F);
    }
    return {Utf8Char::Ok, length, value};
}

void AppendUtf8(std::string& out, char32_t ch) {
    std::array<char, 4> bytes{};
    out.append(bytes.data(), EncodeUtf8(ch, bytes));
}

char32_t Cp437ToUnicode(std::uint8_t byte) { return kCp437[byte]; }

const std::array<Utf8Glyph, 256>& Cp437Utf8Table() { return kUtf8; }

int UnicodeToCp437(char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);  // ASCII, control characters included, is itself
    if (ch > 0xFFFF) return -1;
    auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                               [](ReverseEntry entry, char32_t code) { return entry.code < code; });
    if (it == kReverse.end() || it->code != ch) return -1;
    return it->byte;
}

std::string Cp437ToUtf8(std::string_view cp437, bool keepLineEnds) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 2);
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (keepLineEnds && (byte == '\r' || byte == '\n')) {
            out += c;
        } else {
            out += kUtf8[byte].View();
        }
    }
    return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // An invalid or cut-off sequence loses its first byte only, so that the character after it is not lost.
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Utf8Char ch = DecodeUtf8(utf8.substr(pos));
        if (ch.status != Utf8Char::Ok) {
            ++pos;
            continue;
        }
        pos += ch.length;
        const int byte = UnicodeToCp437(ch.value);
        if (byte >= 0) out += static_cast<char>(byte);
    }
    return out;
}

}  // namespace sys
