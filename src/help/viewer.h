// The seam between the help viewer and its topic search.
#pragma once

#include "help/help.h"

namespace help::detail {

// Where the search dialog goes: the window's bottom frame row and its left column, in the help colours.
struct SearchPlace {
    int row = 0;
    int left = 0;
    const HelpColours* colours = nullptr;
};

inline constexpr int kNoTopic = -1;

// The search dialog on the bottom frame line: prompt, a 30-column input field, the lookup in `mode`, and the
// frame line put back. The topic found, or kNoTopic when the input was cancelled, nothing matched, or the
// first match is the index (which stands for "none" to the viewer).
int SearchTopic(HelpFile& file, const SearchPlace& place, Match mode);

}  // namespace help::detail
