// The help viewer: the window with its title bar, text area, scroll bar, buttons and key line; the page
// with its highlights, TAB stops and links; the key loop; the one step back; and the end, which leaves the
// screen exactly as it was.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "help/viewer.h"
#include "sys/sys.h"

namespace help {
namespace {

using ui::Attr;
using ui::ColourAttr;
using ui::KeyPair;
namespace colour = ui::colour;
namespace keys = ui::keys;

// ---------------------------------------------------------------------------------------------------------
// Colour sets

constexpr HelpColours BuiltInSet(Attr frame, Attr title, Attr text, Attr highlight, Attr selectedLink, Attr link) {
    return HelpColours{ui::frame::Double, frame,        sys::cp437::SingleHorizontal, ui::shadow::RightBelow, title,
                       text,              highlight,    selectedLink,                link};
}

constexpr std::array<HelpColours, kHelpSchemeCount> kBuiltInSets = {
    // 1: black text on cyan, blue frame and links
    BuiltInSet(ColourAttr(colour::Blue, colour::Cyan), ColourAttr(colour::White, colour::Cyan),
               ColourAttr(colour::Black, colour::Cyan), ColourAttr(colour::Red, colour::Cyan),
               ColourAttr(colour::White, colour::LightGrey), ColourAttr(colour::Blue, colour::Cyan)),
    // 2: black text on light grey
    BuiltInSet(ColourAttr(colour::Black, colour::LightGrey), ColourAttr(colour::White, colour::LightGrey),
               ColourAttr(colour::Black, colour::LightGrey), ColourAttr(colour::Red, colour::LightGrey),
               ColourAttr(colour::White, colour::Black), ColourAttr(colour::Blue, colour::LightGrey)),
    // 3: light grey text on blue
    BuiltInSet(ColourAttr(colour::LightGrey, colour::Blue), ColourAttr(colour::Yellow, colour::Blue),
               ColourAttr(colour::LightGrey, colour::Blue), ColourAttr(colour::LightCyan, colour::Blue),
               ColourAttr(colour::Black, colour::White), ColourAttr(colour::White, colour::Blue)),
    // 4: black text on dark grey
    BuiltInSet(ColourAttr(colour::Black, colour::DarkGrey), ColourAttr(colour::White, colour::DarkGrey),
               ColourAttr(colour::Black, colour::DarkGrey), ColourAttr(colour::LightRed, colour::DarkGrey),
               ColourAttr(colour::White, colour::Black), ColourAttr(colour::LightCyan, colour::DarkGrey)),
    // 5: light grey on black
    BuiltInSet(ColourAttr(colour::LightGrey, colour::Black), ColourAttr(colour::Yellow, colour::Black),
               ColourAttr(colour::LightGrey, colour::Black), ColourAttr(colour::LightGrey, colour::Black),
               ColourAttr(colour::Black, colour::LightGrey), ColourAttr(colour::White, colour::Black)),
};

constexpr std::uint16_t kLowByte = 0x00FF;

// The nine values in their order: frame style, frame, separator, shadow style, title, text, highlight,
// selected link, link.
std::array<std::uint8_t, std::tuple_size_v<HelpColourValues>> ColourBytes(const HelpColours& k) {
    return {k.frameStyle, k.frame, k.separator, k.shadowStyle, k.title, k.text, k.highlight, k.selectedLink, k.link};
}

// ---------------------------------------------------------------------------------------------------------
// The window

constexpr int kWindowColumnsOverWidth = 5;  // frame, blank, text, blank, scroll bar, frame
constexpr int kRowsBesideText = 7;          // frame, title bar, separator, button band (3), frame
constexpr int kButtonRows = 3;
constexpr int kCloseMarkSize = 2;
constexpr std::uint8_t kCloseMark = 0xFE;  // ■
constexpr std::uint8_t kLinkCell = 0x00;   // the cell before a link's text holds character 0, shown blank
constexpr std::uint8_t kNoHighlight = 0;
constexpr int kFullPercent = 100;

// The key line on the last screen row: 80 characters, a caret switching between frame and highlight colour.
// The arrows are ↑ ↓ ◄ - - ► and ◄ ─ ╜.
constexpr char kColourSwitch = '^';
constexpr std::string_view kKeyLine =
    " ^F1^-Index   ^\x18\x19 \x11--\x10^-W\x84hlen   ^\x11\xC4\xBD^-Weiter   ^TAB^-Zur\x81"
    "ck   ^LEER^-Suche   ^ESC^-Beenden ";

// The buttons on the band, placed from column c + W on.
struct ViewerButton {
    std::string_view caption;
    int offset;
    KeyPair key;
};
constexpr ViewerButton kButtons[] = {
    {"Index", -22, keys::F1},
    {"Swap", -13, keys::Tab},
    {"Exit", -5, keys::Esc},
};

// Rows and columns of the window's parts: top row r, height h, left column c, text width W.
struct Geometry {
    int top = kDefaultHelpTop;
    int height = kDefaultHelpHeight;
    int left = 1;
    int width = kMinWidth;

    int WindowWidth() const { return width + kWindowColumnsOverWidth; }
    int TitleRow() const { return top + 1; }
    int SeparatorRow() const { return top + 2; }
    int TextTop() const { return top + 3; }
    int TextLeft() const { return left + 2; }
    int PageHeight() const { return height - kRowsBesideText; }
    int BarColumn() const { return left + width + 3; }
    int BarLength() const { return height - 4; }  // from the text's first row to the band's last
    int BandTop() const { return top + height - 4; }
    int BottomRow() const { return top + height - 1; }
    int InnerWidth() const { return width + 3; }  // between the side frames, scroll bar included
};

Geometry CentredWindow(const HelpState& state, int textWidth) {
    Geometry g;
    g.top = state.top;
    g.height = state.height;
    g.width = textWidth;
    g.left = (ui::kCols - g.WindowWidth()) / 2 + 1;
    return g;
}

// ---------------------------------------------------------------------------------------------------------
// The call state

constexpr int kNoTarget = -1;

struct LinkEntry {
    int row = 0, col = 0;  // of the link's first character
    int length = 0;        // characters shown
    int target = kNoTarget;
};

struct Viewer {
    HelpFile file;
    HelpColours colours;  // as the call found them
    Geometry g;
    Topic topic;
    Line line;
    std::array<LinkEntry, kMaxLinksPerPage> links{};
    int linkCount = 0;
    int rowStep = 0;  // the most links on one row of the page
    HelpPlace at;  // the topic shown, its top line, the selected link
    int lastTopLine = 0;
    int scrollBar = -1;
    int zonesBefore = 0;
    int zones = 0;  // the viewer's own, the newest
    ui::SavedArea lastRow;
};

// ---------------------------------------------------------------------------------------------------------
// Drawing

void DrawKeyLine(const HelpColours& k) {
    ui::FillBlock(ui::kRows, 1, 1, ui::kCols, ' ', k.frame);
    int col = 1;
    bool marked = false;
    for (char ch : kKeyLine) {
        if (ch == kColourSwitch) {
            marked = !marked;
            continue;
        }
        ui::WriteCell(ui::kRows, col++, ui::Cell{static_cast<std::uint8_t>(ch), marked ? k.highlight : k.frame});
    }
}

// Everything but the topic: the window, its close mark, the key line, the separator, the buttons, the scroll
// bar, the 8 click zones (close mark, three buttons, the scroll bar's three, the text area) and the window
// as the wheel's zone. False when no window can be opened.
bool BuildWindow(Viewer& v, bool keyLine) {
    const HelpColours& k = v.colours;
    const Geometry& g = v.g;
    v.zonesBefore = ui::ZoneCount();
    if (!ui::OpenWindow(g.top, g.left, g.height, g.WindowWidth(), k.frame, k.frameStyle, k.shadowStyle)) return false;
    ui::WriteCell(g.top, g.left, ui::Cell{kCloseMark, k.frame});
    ui::AddClickZone(g.top, g.left, kCloseMarkSize, kCloseMarkSize, keys::Esc);
    v.lastRow = ui::SaveArea(ui::kRows, 1, 1, ui::kCols);
    if (keyLine) DrawKeyLine(k);
    ui::FillBlock(g.SeparatorRow(), g.left + 1, 1, g.InnerWidth(), k.separator, k.frame);
    ui::SetColours(g.BandTop(), g.left + 1, kButtonRows, g.InnerWidth(), k.frame);
    for (const ViewerButton& b : kButtons)
        ui::HotKeyButton(g.BandTop(), g.left + g.width + b.offset, "", b.caption, kNoHighlight, b.key);
    v.scrollBar = ui::ScrollBar(g.TextTop(), g.BarColumn(), g.BarLength());
    ui::AddClickZone(g.TextTop(), g.TextLeft(), g.PageHeight(), g.width, keys::Click);
    ui::AddWheelZone(g.top, g.left, g.height, g.WindowWidth());
    v.zones = ui::ZoneCount() - v.zonesBefore;
    return true;
}

// The title from column c + 3, at most W + 1 columns, a TAB going on to the next multiple of 8.
void ShowTitle(const Viewer& v) {
    const Geometry& g = v.g;
    const Attr attr = v.colours.title;
    ui::FillBlock(g.TitleRow(), g.left + 2, 1, g.InnerWidth() - 1, ' ', attr);
    const int limit = LimitsFor(g.width).titleColumns;
    int column = 0;
    for (char ch : v.topic.Title()) {
        if (column >= limit) break;
        if (static_cast<std::uint8_t>(ch) == kTabByte) {
            column = NextTabStop(column, 0);
        } else {
            ui::WriteCell(g.TitleRow(), g.left + 3 + column++, ui::Cell{static_cast<std::uint8_t>(ch), attr});
        }
    }
}

Attr AttrOf(const HelpColours& k, Colour c) {
    switch (c) {
        case Colour::Highlight: return k.highlight;
        case Colour::Link: return k.link;
        case Colour::Text: break;
    }
    return k.text;
}

// A link goes into the table while there is room: more than the table holds are shown but cannot be chosen.
bool AddLink(Viewer& v, const LinkEntry& link) {
    if (v.linkCount == kMaxLinksPerPage) return false;
    v.links[static_cast<std::size_t>(v.linkCount++)] = link;
    return true;
}

// One line on a text row, clipped at W columns; the rest of the row blank in the colour it ended in.
void DrawLine(Viewer& v, int row, std::string_view bytes) {
    const Geometry& g = v.g;
    const HelpColours& k = v.colours;
    ElementReader reader(bytes, g.width);
    Element e;
    Colour current = Colour::Text;
    int end = 0;
    int linksOnRow = 0;
    while (reader.Next(e)) {
        const int col = g.TextLeft() + e.column;
        switch (e.kind) {
            case ElementKind::Character:
                ui::WriteCell(row, col, ui::Cell{e.character, AttrOf(k, e.colour)});
                current = e.colour;
                break;
            case ElementKind::Marker:
            case ElementKind::Tab:
                ui::FillBlock(row, col, 1, e.width, ' ', AttrOf(k, e.colour));
                current = e.colour;
                break;
            case ElementKind::Link: {
                const int length = static_cast<int>(e.text.size());
                ui::WriteCell(row, col, ui::Cell{kLinkCell, AttrOf(k, e.colour)});
                ui::WriteText(row, col + 1, e.text, k.link);
                if (e.width > length + 1) ui::WriteCell(row, col + 1 + length, ui::Cell{' ', k.text});
                current = Colour::Text;
                // A link cut short in the file has no target; one whose target is no topic leads nowhere.
                const bool leads = e.complete && e.target < v.file.topicCount;
                if (AddLink(v, LinkEntry{row, col + 1, length, leads ? e.target : kNoTarget})) ++linksOnRow;
                break;
            }
        }
        end = e.column + e.width;
    }
    if (end < g.width) ui::FillBlock(row, g.TextLeft() + end, 1, g.width - end, ' ', AttrOf(k, current));
    v.rowStep = std::max(v.rowStep, linksOnRow);
}

// The page from the top line: the link table and the row step are built afresh.
void DrawPage(Viewer& v) {
    const Geometry& g = v.g;
    v.linkCount = 0;
    v.rowStep = 0;
    LineCursor cursor = StartLines(v.file, v.topic, v.at.topLine);
    for (int i = 0; i < g.PageHeight(); ++i) {
        const int row = g.TextTop() + i;
        if (NextLine(v.file, cursor, v.line)) {
            DrawLine(v, row, v.line.Bytes());
        } else {
            ui::FillBlock(row, g.TextLeft(), 1, g.width, ' ', v.colours.text);
        }
    }
}

void ShowScrollPosition(const Viewer& v) {
    const int percent = v.lastTopLine == 0 ? kFullPercent : v.at.topLine * kFullPercent / v.lastTopLine;
    ui::SetScrollPosition(v.scrollBar, percent);
}

void PaintLink(const Viewer& v, int number, Attr attr) {
    if (number < 1 || number > v.linkCount) return;
    const LinkEntry& link = v.links[static_cast<std::size_t>(number - 1)];
    ui::SetColours(link.row, link.col, 1, link.length, attr);
}

// The selected number brought onto the page's links (above the count it is 1, below 1 the count), and
// shown. A page without links shows no selection and keeps the number.
void HighlightSelected(Viewer& v) {
    if (v.linkCount == 0) return;
    if (v.at.link > v.linkCount) v.at.link = 1;
    if (v.at.link < 1) v.at.link = v.linkCount;
    PaintLink(v, v.at.link, v.colours.selectedLink);
}

void SelectLink(Viewer& v, int number) {
    PaintLink(v, v.at.link, v.colours.link);
    v.at.link = number;
}

void Scroll(Viewer& v, int lines) {
    const int next = std::clamp(v.at.topLine + lines, 0, v.lastTopLine);
    if (next != v.at.topLine) {
        v.at.topLine = next;
        DrawPage(v);
    }
    ShowScrollPosition(v);
}

// The link whose text the last left press lies on; 0 for none.
int LinkAtPress(const Viewer& v) {
    const int row = ui::PressRow(), col = ui::PressCol();
    for (int i = 0; i < v.linkCount; ++i) {
        const LinkEntry& link = v.links[static_cast<std::size_t>(i)];
        if (row == link.row && col >= link.col && col < link.col + link.length) return i + 1;
    }
    return 0;
}

int SelectedTarget(const Viewer& v) {
    if (v.at.link < 1 || v.at.link > v.linkCount) return kNoTarget;
    return v.links[static_cast<std::size_t>(v.at.link - 1)].target;
}

// ---------------------------------------------------------------------------------------------------------
// The key loop

enum class Action : std::uint8_t {
    None, Leave, Follow, Index, BackStep, Previous, Next, RowUp, RowDown, First, Last,
    LineUp, LineDown, PageUp, PageDown, WheelUp, WheelDown, ExactSearch, PrefixSearch, TrackRelease, Click,
};

// The keypad's 8 and 2 with NumLock on scroll like - and +.
constexpr std::uint8_t kMinus = '-', kPlus = '+';
constexpr int kLinesPerWheelNotch = 3;

// ESC, Enter and TAB act by their codes with a scan code; the PC glyphs with the same codes (← ♪ ○), typed
// without one, are characters and search like any other.
Action ActionOf(KeyPair key) {
    // Why: docs/behaviour.md#keys-that-clicks-send
    // Up and Down with the left button down come from the scroll bar's arrows.
    if (key == keys::Up && ui::LeftButtonDown()) return Action::LineUp;
    if (key == keys::Down && ui::LeftButtonDown()) return Action::LineDown;
    if (ui::IsControlKey(key, keys::Esc)) return Action::Leave;
    if (ui::IsControlKey(key, keys::Enter)) return Action::Follow;
    if (key == keys::F1) return Action::Index;
    if (ui::IsControlKey(key, keys::Tab) || key == keys::AltF1) return Action::BackStep;
    if (key == keys::Left || key == keys::ShiftTab) return Action::Previous;
    if (key == keys::Right) return Action::Next;
    if (key == keys::Up) return Action::RowUp;
    if (key == keys::Down) return Action::RowDown;
    if (key == keys::Home) return Action::First;
    if (key == keys::End) return Action::Last;
    if (key.ch == kMinus || key == keys::Keypad8) return Action::LineUp;
    if (key.ch == kPlus || key == keys::Keypad2) return Action::LineDown;
    if (key == keys::PgUp) return Action::PageUp;
    if (key == keys::PgDn) return Action::PageDown;
    if (key.ch == keys::Space.ch) return Action::ExactSearch;
    if (key == keys::Track) return Action::TrackRelease;
    if (key == keys::Click) return Action::Click;
    if (key == keys::WheelUp) return Action::WheelUp;
    if (key == keys::WheelDown) return Action::WheelDown;
    if (!ui::IsExtendedKey(key)) return Action::PrefixSearch;
    return Action::None;
}

struct Outcome {
    enum Kind : std::uint8_t { NewTopic, BackStep, Leave };
    Kind kind = Leave;
    int topic = kIndexTopic;
};

int Search(Viewer& v, Match mode) {
    return detail::SearchTopic(v.file, detail::SearchPlace{v.g.BottomRow(), v.g.left, &v.colours}, mode);
}

Outcome KeyLoop(Viewer& v) {
    ShowScrollPosition(v);
    for (;;) {
        HighlightSelected(v);
        ui::WaitInput(v.zones);
        const KeyPair key = ui::ReadKey();
        const Action action = ActionOf(key);
        switch (action) {
            case Action::Leave: return {Outcome::Leave};
            case Action::Index: return {Outcome::NewTopic, kIndexTopic};
            case Action::BackStep: return {Outcome::BackStep};
            case Action::Follow:
                if (const int target = SelectedTarget(v); target != kNoTarget) return {Outcome::NewTopic, target};
                break;
            case Action::Click:
                if (const int number = LinkAtPress(v); number > 0) {
                    SelectLink(v, number);
                    if (const int target = SelectedTarget(v); target != kNoTarget) return {Outcome::NewTopic, target};
                }
                break;
            case Action::Previous: SelectLink(v, v.at.link - 1); break;
            case Action::Next: SelectLink(v, v.at.link + 1); break;
            case Action::RowUp: SelectLink(v, v.at.link - v.rowStep); break;
            case Action::RowDown: SelectLink(v, v.at.link + v.rowStep); break;
            case Action::First: SelectLink(v, 1); break;
            case Action::Last: SelectLink(v, v.linkCount); break;
            case Action::LineUp: Scroll(v, -1); break;
            case Action::LineDown: Scroll(v, +1); break;
            case Action::PageUp: Scroll(v, -v.g.PageHeight()); break;
            case Action::PageDown: Scroll(v, +v.g.PageHeight()); break;
            case Action::WheelUp: Scroll(v, -kLinesPerWheelNotch); break;
            case Action::WheelDown: Scroll(v, +kLinesPerWheelNotch); break;
            case Action::TrackRelease:
                // The slider stays where it was let go.
                v.at.topLine = ui::TrackPosition() * v.lastTopLine / kFullPercent;
                DrawPage(v);
                break;
            case Action::ExactSearch:
            case Action::PrefixSearch: {
                const bool prefix = action == Action::PrefixSearch;
                if (prefix) ui::PushBackKey(key);  // the key becomes the first character typed
                if (const int found = Search(v, prefix ? Match::Prefix : Match::Exact); found != detail::kNoTopic)
                    return {Outcome::NewTopic, found};
                break;
            }
            case Action::None: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Topics

// Opens the topic of `number` and gives the number shown: a topic the directory does not have (a back
// record from a file replaced since) is the index, and a directory that ends early gives an empty topic.
int OpenTopicNumber(Viewer& v, int number) {
    DirectoryEntry entry;
    if (!ReadDirectoryEntry(v.file, number, entry)) {
        number = kIndexTopic;
        if (!ReadDirectoryEntry(v.file, number, entry)) {
            v.topic = Topic{};
            return number;
        }
    }
    OpenTopic(v.file, entry, v.topic);
    return number;
}

void ShowTopic(Viewer& v, HelpPlace place) {
    place.topic = OpenTopicNumber(v, place.topic);
    ShowTitle(v);
    v.lastTopLine = std::max(0, v.topic.lineCount - v.g.PageHeight());
    place.topLine = std::clamp(place.topLine, 0, v.lastTopLine);
    v.at = place;
    DrawPage(v);
    // Why: docs/behaviour.md#keys-typed-before-a-message
    ui::FlushKeyboard();  // keys typed for the page before must not act on this one
}

// Shows topics until the user leaves. Each time a topic is left, the back record takes where the viewer
// stood; a back step goes to where the record stood before.
void RunTopics(Viewer& v, HelpPlace& back, HelpPlace start) {
    HelpPlace next = start;
    for (;;) {
        ShowTopic(v, next);
        const Outcome outcome = KeyLoop(v);
        const HelpPlace setAside = std::exchange(back, v.at);
        switch (outcome.kind) {
            case Outcome::Leave: return;
            case Outcome::BackStep: next = setAside; break;
            case Outcome::NewTopic: next = HelpPlace{outcome.topic, 0, 1}; break;
        }
    }
}

// Restores the last screen row, then the window with its shadow (the reverse order of saving), and the
// click zones.
void CloseViewer(const Viewer& v) {
    ui::RestoreArea(v.lastRow);
    ui::CloseWindow();
    ui::SetZoneCount(v.zonesBefore);
}

}  // namespace

HelpState::HelpState() : colours(kBuiltInSets[0]) {}

void SelectHelpScheme(HelpState& state, int n) {
    if (n < 1 || n > kHelpSchemeCount) return;
    state.colours = kBuiltInSets[static_cast<std::size_t>(n - 1)];
}

void SetHelpColours(HelpState& state, const HelpColourValues& values) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(values[i] & kLowByte); };
    state.colours = HelpColours{byte(0), byte(1), byte(2), byte(3), byte(4), byte(5), byte(6), byte(7), byte(8)};
}

void GetHelpColours(const HelpState& state, HelpColourValues& values) {
    const auto bytes = ColourBytes(state.colours);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>((values[i] & ~kLowByte) | bytes[i]);
}

void SetHelpWindow(HelpState& state, int row, int height) {
    if (row < 1 || height <= kRowsBesideText || row + height - 1 > ui::kRows) return;
    state.top = row;
    state.height = height;
}

int ShowHelp(HelpState& state, const std::string& path, std::string_view topic, int keyLine) {
    HelpFile file;
    if (const int status = OpenHelpFile(path, file); status != kStatusShown) return status;
    std::unique_ptr<Viewer> viewer(new (std::nothrow) Viewer);
    if (!viewer) return kStatusNoMemory;
    Viewer& v = *viewer;
    v.file = std::move(file);
    v.colours = state.colours;
    v.g = CentredWindow(state, v.file.width);

    std::string name(topic);
    int start = FindTopic(v.file, name, Match::Exact);
    if (start < 0) start = kFallbackTopic;

    // With every window taken there is no room for the viewer: it shows nothing, as if left at once.
    if (!BuildWindow(v, (keyLine & kLowByte) != 0)) return kStatusShown;
    RunTopics(v, state.back, HelpPlace{start, 0, 1});
    CloseViewer(v);
    return kStatusShown;
}

}  // namespace help
