// UTF-8 for the help source: decoded strictly, so that a file saved in another encoding is reported.
#include "helpc/source_text.h"

#include <cstdint>

#include "help/help_file.h"
#include "sys/sys.h"

namespace helpc {

std::u32string DecodeUtf8Line(std::string_view bytes, std::size_t& badByte) {
    std::u32string text;
    text.reserve(bytes.size());  // at most one character a byte: one allocation, not one for every few
    badByte = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const sys::Utf8Char ch = sys::DecodeUtf8(bytes.substr(pos));
        if (ch.status != sys::Utf8Char::Ok) {
            if (badByte == 0) badByte = static_cast<std::uint8_t>(bytes[pos]);
            ++pos;
            continue;
        }
        text += ch.value;
        pos += ch.length;
    }
    return text;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t code : text) sys::AppendUtf8(out, code);
    return out;
}

std::string LinkTextAsName(std::string_view linkText) {
    const std::size_t first = linkText.find_first_not_of(' ');
    std::string name(first == std::string_view::npos ? std::string_view() : linkText.substr(first));
    help::NormaliseName(name);
    return name;
}

}  // namespace helpc
