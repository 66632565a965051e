// The help viewer: a modal window over the screen that shows the Help file (help/help_file.h) one topic at
// a time, with links, scrolling, one step back, the index and a search by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "help/help_file.h"
#include "ui/ui.h"

namespace help {

// ---------------------------------------------------------------------------------------------------------
// The help viewer: a modal window over the screen that shows one topic at a time, with links, scrolling,
// one step back, the index and a search by name, and that leaves the screen exactly as it found it.

// The help colour set, kept for the whole run.
struct HelpColours {
    std::uint8_t frameStyle = ui::frame::Double;  // of the window frame
    ui::Attr frame = 0;            // frame, blank interior, close mark, separator, buttons, key-line text
    std::uint8_t separator = 0;    // character of the line under the title bar
    std::uint8_t shadowStyle = ui::shadow::RightBelow;
    ui::Attr title = 0;            // title bar
    ui::Attr text = 0;             // help text, blank rows, search prompt
    ui::Attr highlight = 0;        // highlighted text, the marked parts of the key line, the search notice
    ui::Attr selectedLink = 0;     // the selected link, the search field
    ui::Attr link = 0;             // links that are not selected
    friend bool operator==(const HelpColours&, const HelpColours&) = default;
};
inline constexpr int kHelpSchemeCount = 5;
// The nine values of a colour set as SetHelpColours and GetHelpColours take them, in the order of the
// fields above.
using HelpColourValues = std::array<std::uint16_t, 9>;

// The window's top row and height by default (the text area has height - 7 rows).
inline constexpr int kDefaultHelpTop = 4;
inline constexpr int kDefaultHelpHeight = 18;

// Where the viewer stands: a topic, its top line and the selected link.
struct HelpPlace {
    int topic = 0;
    int topLine = 0;
    int link = 0;
    friend bool operator==(const HelpPlace&, const HelpPlace&) = default;
};

// What the viewer keeps from one ShowHelp to the next, for the whole run: the colour set (built-in set 1 at
// first), the window's top row and height, and the back record, where the viewer stood when it last left a
// topic (topic 0, line 0, link 0 before that).
struct HelpState {
    HelpState();
    HelpColours colours;
    int top = kDefaultHelpTop;
    int height = kDefaultHelpHeight;
    HelpPlace back;
};

// Copies built-in colour set n (1..5) into the help colour set; any other number keeps the current set.
void SelectHelpScheme(HelpState& state, int n);
// The help colour set from the low bytes of the nine values; into their low bytes (high bytes kept).
void SetHelpColours(HelpState& state, const HelpColourValues& values);
void GetHelpColours(const HelpState& state, HelpColourValues& values);

// Sets the window's top row and height. A window that would not fit the screen, or has no room for one
// text row, is refused: the settings stay.
void SetHelpWindow(HelpState& state, int row, int height);

// Shows the Help file at `path` from the topic named `topic` (exact, after normalisation; topic 1 when
// there is none of that name) until the user leaves it, with the key line on the last screen row when the
// low byte of `keyLine` is not 0. The screen is left as it was. Returns kStatusShown, or, for a file that
// cannot be opened, is not a help file, or for which the buffers cannot be had, kStatusCannotOpen,
// kStatusNotHelpFile or kStatusNoMemory; then nothing was shown.
[[nodiscard]] int ShowHelp(HelpState& state, const std::string& path, std::string_view topic, int keyLine);

}  // namespace help
