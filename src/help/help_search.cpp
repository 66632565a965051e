// The topic search of the help viewer: a prompt and a 30-column input field on the window's bottom frame
// line, the lookup by name, and the frame line put back.
#include <string>
#include <string_view>

#include "help/viewer.h"

namespace help::detail {
namespace {

constexpr std::string_view kExactPrompt = "  Suche: ";
constexpr std::string_view kPrefixPrompt = "  Finde: ";
constexpr std::string_view kBusyNotice = "moment.. ";  // over the prompt while the directory is read
constexpr int kPromptOffset = 2;  // columns right of the window's left edge
constexpr int kFieldOffset = kPromptOffset + static_cast<int>(kExactPrompt.size());
constexpr int kFieldWidth = 30;
static_assert(kPrefixPrompt.size() == kExactPrompt.size() && kBusyNotice.size() == kExactPrompt.size());
// The prompt and the field take 39 columns; the narrowest help window has them on its bottom frame line.
static_assert(kFieldOffset + kFieldWidth <= kMinWidth + 4, "the dialog fits the bottom frame line");

// The prompt, the notice and the field disappear under copies of the frame cell left of them.
void RestoreFrameLine(const SearchPlace& place) {
    const ui::Cell frameCell = ui::ReadCell(place.row, place.left + 1);
    for (int col = place.left + kPromptOffset; col < place.left + kFieldOffset + kFieldWidth; ++col)
        ui::WriteCell(place.row, col, frameCell);
}

}  // namespace

int SearchTopic(HelpFile& file, const SearchPlace& place, Match mode) {
    const HelpColours& colours = *place.colours;
    const int promptCol = place.left + kPromptOffset;
    const int fieldCol = place.left + kFieldOffset;
    ui::WriteText(place.row, promptCol, mode == Match::Exact ? kExactPrompt : kPrefixPrompt, colours.text);
    ui::FillBlock(place.row, fieldCol, 1, kFieldWidth, ' ', colours.selectedLink);
    std::string text(kFieldWidth, ' ');
    const ui::KeyPair ending = ui::LineInput(place.row, fieldCol, text);

    int found = kNoTopic;
    if (!ui::IsControlKey(ending, ui::keys::Esc)) {
        ui::WriteText(place.row, promptCol, kBusyNotice, colours.highlight);
        ui::Flush();  // a long directory takes a moment to read: the notice shows meanwhile
        const int match = FindTopic(file, text, mode);
        // Why: docs/behaviour.md#the-help-search-never-finds-the-index
        // The viewer takes topic number 0 for "nothing found", so a first match on the index finds nothing.
        if (match > kIndexTopic) found = match;
    }
    RestoreFrameLine(place);
    return found;
}

}  // namespace help::detail
