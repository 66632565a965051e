// What a line of help text shows: characters, highlight markers, TABs and links, column by column; and the
// normalisation of topic names.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "help/help_file.h"
#include "sys/sys.h"

namespace help {

namespace {

constexpr std::uint8_t kBlank = 0x20;

// The code page 437 umlauts and their upper-case forms.
constexpr std::uint8_t kSmallAe = 0x84, kCapitalAe = 0x8E;
constexpr std::uint8_t kSmallOe = 0x94, kCapitalOe = 0x99;
constexpr std::uint8_t kSmallUe = 0x81, kCapitalUe = 0x9A;

// Only ASCII a to z and the three umlauts change; any other byte, including other code page 437
// letters, comes back as it was.
char UpperCase(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 'a' + 'A');
    if (byte == kSmallAe) return static_cast<char>(kCapitalAe);
    if (byte == kSmallOe) return static_cast<char>(kCapitalOe);
    if (byte == kSmallUe) return static_cast<char>(kCapitalUe);
    return c;
}

std::uint8_t ByteAt(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

}  // namespace

// Only trailing blanks are cut, leading ones stay, and the upper-casing runs afterwards, so "abc
// " becomes "ABC".
void NormaliseName(std::string& name) {
    while (!name.empty() && static_cast<std::uint8_t>(name.back()) == kBlank) name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), UpperCase);
}

int NextTabStop(int column, int linksBefore) {
    // Stops lie where column + 2k is a multiple of 8.
    const int shift = kTabShiftPerLink * linksBefore;
    // With no links before, shift is 0: column 5 goes to 8, and column 8 goes to 16, so a TAB
    // standing on a stop still moves a full stop.
    return ((column + shift) / kTabSize + 1) * kTabSize - shift;
}

ElementReader::ElementReader(std::string_view lineBytes, int limit) : bytes_(lineBytes), limit_(limit) {}

bool ElementReader::Next(Element& element) {
    // position_, column_, links_ and colour_ carry over between calls, so each element is read in
    // the state the one before it left.
    if (position_ >= bytes_.size() || column_ >= limit_) return false;
    element = Element{};
    element.column = column_;
    element.linksBefore = links_;
    const std::uint8_t byte = ByteAt(bytes_, position_);
    switch (byte) {
        case kLinkByte: {
            // 0x00, the text length, the text, a 16-bit target; whatever of it the line holds.
            element.kind = ElementKind::Link;
            element.colour = colour_;
            const std::size_t lengthAt = position_ + 1;
            const std::size_t textAt = lengthAt + 1;
            // A missing length byte counts as length 0, and the text is cut to the bytes that are
            // left: for 00 05 'a' 'b', wanted is 5, available is 2, textLength is 2, and the link
            // is incomplete.
            const std::size_t wanted = lengthAt < bytes_.size() ? ByteAt(bytes_, lengthAt) : 0;
            const std::size_t available = textAt < bytes_.size() ? bytes_.size() - textAt : 0;
            const std::size_t textLength = std::min(wanted, available);
            element.complete = lengthAt < bytes_.size() && textAt + wanted + 2 <= bytes_.size();
            if (element.complete) {
                element.target = static_cast<std::uint16_t>(sys::GetLittleEndian(bytes_, textAt + wanted, 2));
            }
            element.text = bytes_.substr(std::min(textAt, bytes_.size()), textLength);
            // One cell for the leading 0x00, which the viewer shows blank, plus one after the
            // text.
            element.width = static_cast<int>(textLength) + 2;
            // An incomplete link uses up the rest of the line, so nothing after it is read.
            position_ = element.complete ? textAt + wanted + 2 : bytes_.size();
            ++links_;
            colour_ = Colour::Text;  // a link ends the highlight
            break;
        }
        case kMarkerByte:
            colour_ = colour_ == Colour::Text ? Colour::Highlight : Colour::Text;
            element.kind = ElementKind::Marker;
            // The marker carries the colour it switches to, so its blank cell is drawn in that
            // colour.
            element.colour = colour_;
            element.width = 1;
            ++position_;
            break;
        case kTabByte:
            element.kind = ElementKind::Tab;
            element.colour = colour_;
            // The stop depends on how many links came before on this line, not only on the column.
            element.width = NextTabStop(column_, links_) - column_;
            ++position_;
            break;
        default:
            element.kind = ElementKind::Character;
            element.colour = colour_;
            element.character = byte;
            element.width = 1;
            ++position_;
            break;
    }
    column_ += element.width;
    // Clipping example: with limit 10, a link at column 7 with 5 characters reaches 14, so width
    // becomes 3 and the text is cut to 2, leaving room for the leading cell.
    if (column_ > limit_) {
        element.width = limit_ - element.column;
        if (element.kind == ElementKind::Link && element.text.size() + 1 > static_cast<std::size_t>(element.width)) {
            element.text = element.text.substr(0, static_cast<std::size_t>(std::max(element.width - 1, 0)));
        }
    }
    return true;
}

int DisplayWidth(std::string_view lineBytes) {
    ElementReader reader(lineBytes);
    Element element;
    int width = 0;
    while (reader.Next(element)) width = element.column + element.width;
    return width;
}

int TitleWidth(std::string_view title) {
    int width = 0;
    // Links are not counted here, so stops fall on plain multiples of kTabSize and the width is
    // not clipped.
    for (char c : title) width = static_cast<std::uint8_t>(c) == kTabByte ? (width / kTabSize + 1) * kTabSize : width + 1;
    return width;
}

}  // namespace help
