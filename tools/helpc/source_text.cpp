// UTF-8 for the help source: decoded strictly, so that a file saved in another encoding is reported.
#include "helpc/source_text.h"

#include <cstdint>

namespace helpc {

namespace {

// The length of the UTF-8 character at `pos` and its code point, or 0 when the bytes are not UTF-8
// (over-long forms, surrogates and values above U+10FFFF included).
std::size_t DecodeOne(std::string_view bytes, std::size_t pos, char32_t& code) {
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || pos + length > bytes.size()) return 0;
    code = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[pos + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::u32string DecodeUtf8Line(std::string_view bytes, std::size_t& badByte) {
    std::u32string text;
    badByte = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeOne(bytes, pos, code);
        if (length == 0) {
            if (badByte == 0) badByte = static_cast<std::uint8_t>(bytes[pos]);
            ++pos;
            continue;
        }
        text += code;
        pos += length;
    }
    return text;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t code : text) {
        const int following = code < 0x80 ? 0 : code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        const unsigned leadMark = following == 0 ? 0 : (0xFF00u >> (following + 1)) & 0xFF;
        out += static_cast<char>(leadMark | code >> (6 * following));
        for (int i = following - 1; i >= 0; --i) out += static_cast<char>(0x80 | (code >> (6 * i) & 0x3F));
    }
    return out;
}

}  // namespace helpc
