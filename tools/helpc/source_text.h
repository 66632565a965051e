// What the compiler and the decompiler agree on about the help source's characters.
#pragma once

#include <string>
#include <string_view>

namespace helpc {

inline constexpr char32_t kByteOrderMark = 0xFEFF;
// Code page 437 shows byte 0x09 as this circle; in the Help file that byte is a TAB outside link text.
inline constexpr char32_t kTabPicture = 0x25CB;

// The characters that a backslash makes plain text.
inline constexpr std::u32string_view kEscapable = U"\\*[]|#@";
inline bool IsEscapable(char32_t c) { return kEscapable.find(c) != std::u32string_view::npos; }

// The characters of one line of UTF-8 text. Bytes that are not UTF-8 are left out; `badByte` is set to the
// first of them (0 when there is none).
std::u32string DecodeUtf8Line(std::string_view bytes, std::size_t& badByte);
std::string EncodeUtf8(std::u32string_view text);

// The topic name that a link without its own target, [text], leads to: its text's code page 437 bytes
// without the blanks around them, normalised, as [x| text ] would name it.
std::string LinkTextAsName(std::string_view linkText);

}  // namespace helpc
