// Field masks: which positions of a field take input, what each takes and stores, how a segment's text is
// trimmed when it is entered and justified, centred or zero-filled when it is left, and the limits of what
// the field editor can hold.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store/store.h"
#include "sys/sys.h"

namespace store {
namespace {

// Every segment of the mask, in mask order.
std::vector<Segment> Segments(std::string_view mask) {
    std::vector<Segment> segments;
    bool inRun = false;
    for (std::size_t pos = 0; pos < mask.size(); ++pos) {
        const auto maskChar = static_cast<std::uint8_t>(mask[pos]);
        const bool placeholder = IsPlaceholder(maskChar);
        if (placeholder && inRun) {
            ++segments.back().Length;
        } else if (placeholder) {
            segments.push_back(Segment{static_cast<int>(pos), 1, static_cast<char>(maskChar)});
        }
        inRun = placeholder;
    }
    return segments;
}

std::string_view AsView(std::span<const char> text) { return {text.data(), text.size()}; }

int LeadingSpaces(std::span<const char> text) {
    const std::size_t first = AsView(text).find_first_not_of(' ');
    return first == std::string_view::npos ? static_cast<int>(text.size()) : static_cast<int>(first);
}

// The length of the text without its leading and trailing spaces.
int TextLength(std::span<const char> text) {
    const int lead = LeadingSpaces(text);
    return lead == static_cast<int>(text.size()) ? 0 : sys::EndOfText(AsView(text)) - lead;
}

// Places the text without its leading and trailing spaces after `before` spaces, spaces filling the rest.
void PlaceText(std::span<char> text, int before) {
    const int length = static_cast<int>(text.size());
    const int lead = LeadingSpaces(text);
    if (lead == length) return;  // all spaces stay all spaces
    const int core = sys::EndOfText(AsView(text)) - lead;
    std::memmove(text.data() + before, text.data() + lead, static_cast<std::size_t>(core));  // may overlap
    std::fill(text.begin(), text.begin() + before, ' ');
    std::fill(text.begin() + before + core, text.end(), ' ');
}

}  // namespace

bool IsPlaceholder(std::uint8_t maskChar) {
    switch (maskChar) {
        case '#': case '@': case 'x': case 'X': case 'l': case 'L':
        case 'r': case 'R': case 'c': case 'C': case '$': case '?': return true;
        default: return false;
    }
}

int CountSegments(std::string_view mask) { return static_cast<int>(Segments(mask).size()); }

int ParseMask(std::string_view mask, std::span<Segment, kMaxSegments> segments, std::span<char> buffer) {
    mask = mask.substr(0, std::min({mask.size(), buffer.size(), std::size_t{kMaxMaskLength}}));
    for (std::size_t pos = 0; pos < mask.size(); ++pos) {
        if (!IsPlaceholder(static_cast<std::uint8_t>(mask[pos]))) buffer[pos] = mask[pos];
    }
    const std::vector<Segment> all = Segments(mask);
    const std::size_t count = std::min(all.size(), segments.size());
    std::copy_n(all.begin(), count, segments.begin());
    return static_cast<int>(count);
}

std::uint8_t UpcaseChar(std::uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') return static_cast<std::uint8_t>(ch - 'a' + 'A');
    switch (ch) {
        case sys::cp437::aUmlaut: return sys::cp437::AUmlaut;
        case sys::cp437::oUmlaut: return sys::cp437::OUmlaut;
        case sys::cp437::uUmlaut: return sys::cp437::UUmlaut;
        case sys::cp437::eAcute: return sys::cp437::EAcute;
        case sys::cp437::aRing: return sys::cp437::ARing;
        case sys::cp437::cCedilla: return sys::cp437::CCedilla;
        case sys::cp437::ae: return sys::cp437::AE;
        default: return ch;  // ß too: it has no upper-case form
    }
}

bool AcceptChar(char type, std::uint8_t ch, std::uint8_t& stored) {
    switch (type) {
        case '#': case '@':
            if (!((ch >= '0' && ch <= '9') || ch == '-')) return false;
            stored = ch;
            return true;
        case 'X': case 'L': case 'R': case 'C':
            stored = UpcaseChar(ch);
            return true;
        case '?': {
            const std::uint8_t upper = UpcaseChar(ch);
            if (upper != 'J' && upper != 'N' && upper != 'Y') return false;
            stored = upper;
            return true;
        }
        default:
            stored = ch;
            return true;
    }
}

bool IsNumeric(char type) { return type == '#' || type == '@'; }

bool IsSeparator(std::uint8_t ch) { return ch == ',' || ch == '.' || ch == '/' || ch == '(' || ch == ')'; }

void TrimOnEntry(char type, std::span<char> text) {
    switch (type) {
        case 'x': case 'X': case 'l': case 'L': case 'c': case 'C': case '$': case '?':
            PlaceText(text, 0);
            break;
        default:
            break;
    }
}

void FinishText(char type, std::span<char> text) {
    const int n = static_cast<int>(text.size());
    switch (type) {
        case 'l': case 'L':
            PlaceText(text, 0);
            break;
        case '#': case 'r': case 'R':
            PlaceText(text, n - TextLength(text));
            break;
        case 'c': case 'C':
            PlaceText(text, (n - TextLength(text)) / 2);
            break;
        case '@':
            std::replace(text.begin(), text.end(), ' ', '0');
            break;
        default:
            break;
    }
}

}  // namespace store
