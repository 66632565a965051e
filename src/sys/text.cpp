// Text of an input line, shared by the line input, the field editor and the field masks: where it ends,
// and the moves by word. Blanks separate the words.
#include "sys/sys.h"

namespace sys {

int EndOfText(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

int NextWordStart(std::string_view text, int cursor) {
    const int length = static_cast<int>(text.size());
    int pos = cursor;
    while (pos < length && text[pos] != ' ') ++pos;  // the rest of the word
    while (pos < length && text[pos] == ' ') ++pos;  // the blanks after it
    return pos;
}

int WordLeft(std::string_view text, int cursor) {
    if (cursor <= 1) return 0;
    int pos = cursor - 1;
    while (pos > 0 && text[pos] == ' ') --pos;
    while (pos > 0 && text[pos] != ' ') --pos;
    return pos > 0 ? pos + 1 : 0;
}

}  // namespace sys
