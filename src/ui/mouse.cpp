// Click zones, the left button, key repeat while a scroll bar's arrow is held, the scroll bars with their
// drag, and the wheel.
#include <algorithm>
#include <array>

#include "ui/internal.h"
#include "sys/sys.h"

namespace ui {
namespace {

struct Zone {
    enum Kind : std::uint8_t { Click, Repeating, Track, Wheel };
    int row = 0, col = 0, height = 0, width = 0;
    KeyPair key{};
    Kind kind = Click;
    int track = -1;  // scroll bar handle when the zone is a scroll-bar track
};

struct ScrollBarState {
    int row = 0, col = 0;  // the up arrow
    int trackLength = 0;   // cells between the arrows
    int sliderCell = -1;   // where the slider was last put (-1: none), to put it back after a dropped drag
};

constexpr int kMaxScrollBars = 8;
// Why: docs/behaviour.md#held-mouse-buttons
constexpr std::uint32_t kFirstRepeatTicks = 8;  // more than 7 ticks held
constexpr std::uint32_t kNewClickTicks = 5;     // a press more than 5 ticks after the zone's last key
constexpr Attr kBarAttr = ColourAttr(colour::White, colour::Black);
constexpr Attr kSliderAttr = ColourAttr(colour::White, colour::Red);
constexpr std::uint8_t kTrackChar = sys::cp437::LightShade, kSliderChar = sys::cp437::UpDownArrow;
constexpr std::uint8_t kUpChar = sys::cp437::UpArrow, kDownChar = sys::cp437::DownArrow;

struct Mouse {
    std::array<Zone, kMaxZones> zones{};
    int zoneCount = 0;
    std::array<ScrollBarState, kMaxScrollBars> bars{};
    int barCount = 0;
    int trackPosition = 0;

    bool leftDown = false;
    int row = 1, col = 1;            // pointer
    int pressRow = 1, pressCol = 1;  // last left press
    int heldZone = -1;               // zone under a held button that gave a key
    int lastKeyZone = -1;
    std::uint32_t lastKeyTick = 0;
    bool repeating = false;  // the first repeat has come
    int dragBar = -1;        // scroll bar whose track is being dragged
    int dragZone = -1;       // and the zone of that track
};

Mouse mouse;

bool Contains(const Zone& z, int row, int col) {
    return row >= z.row && row < z.row + z.height && col >= z.col && col < z.col + z.width;
}

// The first registered of the counting zones (the newest `zones` of them) that contains the point and
// takes what came: a press, or the wheel.
int ZoneAt(int row, int col, int zones, bool wheel) {
    int first = std::max(0, mouse.zoneCount - std::max(zones, 0));
    for (int i = first; i < mouse.zoneCount; ++i)
        if ((mouse.zones[i].kind == Zone::Wheel) == wheel && Contains(mouse.zones[i], row, col)) return i;
    return -1;
}

bool Counts(int zone, int zones) {
    return zone >= 0 && zone < mouse.zoneCount && zone >= mouse.zoneCount - std::max(zones, 0);
}

int TrackTop(const ScrollBarState& bar) { return bar.row + 1; }

void DrawTrack(const ScrollBarState& bar, int sliderCell) {
    for (int i = 0; i < bar.trackLength; ++i)
        WriteCell(TrackTop(bar) + i, bar.col, i == sliderCell ? Cell{kSliderChar, kSliderAttr}
                                                              : Cell{kTrackChar, kBarAttr});
}

int TrackCellAt(const ScrollBarState& bar, int row) {
    return std::clamp(row - TrackTop(bar), 0, bar.trackLength - 1);
}

// While the button is down on a track, the slider follows the pointer, which cannot leave the track.
void DragTo(int row) {
    const ScrollBarState& bar = mouse.bars[mouse.dragBar];
    DrawTrack(bar, TrackCellAt(bar, row));
}

KeyPair EndDrag(int row) {
    ScrollBarState& bar = mouse.bars[mouse.dragBar];
    int cell = TrackCellAt(bar, row);
    int last = bar.trackLength - 1;
    mouse.trackPosition = cell == 0 ? 0 : cell >= last ? 100 : cell * 100 / last;
    bar.sliderCell = cell;
    DrawTrack(bar, cell);
    mouse.dragBar = -1;
    return keys::Track;
}

// A drag that ends without a choice. The slider goes back where it was when the track counts in this poll;
// otherwise the bar may lie under a window, and its owner redraws it.
void DropDrag(int zones) {
    if (mouse.dragBar < 0) return;
    if (Counts(mouse.dragZone, zones)) {
        const ScrollBarState& bar = mouse.bars[mouse.dragBar];
        DrawTrack(bar, bar.sliderCell);
    }
    mouse.dragBar = -1;
}

KeyPair GiveKey(int zone) {
    mouse.lastKeyZone = zone;
    mouse.lastKeyTick = Ticks();
    mouse.repeating = false;
    return mouse.zones[zone].key;
}

bool TakePress(int zones, KeyPair& key) {
    // A press while a drag is still on means that its release never arrived (lost outside the window, say):
    // that drag is over, and no later release may turn into a jump.
    DropDrag(zones);
    mouse.leftDown = true;
    mouse.pressRow = mouse.row;
    mouse.pressCol = mouse.col;
    mouse.heldZone = -1;
    int zone = ZoneAt(mouse.row, mouse.col, zones, false);
    if (zone < 0) return false;
    if (mouse.zones[zone].kind == Zone::Track) {
        mouse.dragBar = mouse.zones[zone].track;
        mouse.dragZone = zone;
        DragTo(mouse.row);
        return false;
    }
    mouse.heldZone = zone;
    // A press soon after the zone's last key is no new click: on an arrow the next key comes as a repeat
    // would; anywhere else it gives none.
    if (zone == mouse.lastKeyZone && Ticks() - mouse.lastKeyTick <= kNewClickTicks) return false;
    key = GiveKey(zone);
    return true;
}

bool TakeWheel(bool up, int zones, KeyPair& key) {
    if (ZoneAt(mouse.row, mouse.col, zones, true) < 0) return false;
    key = up ? keys::WheelUp : keys::WheelDown;
    return true;
}

}  // namespace

namespace detail {

void ResetMouse() { mouse = Mouse{}; }

bool TakeMouseEvent(const MouseEvent& event, int zones, KeyPair& key) {
    mouse.row = event.row;
    mouse.col = event.col;
    if (event.button != 0) return false;
    switch (event.type) {
        case MouseEvent::WheelUp:
        case MouseEvent::WheelDown:
            return TakeWheel(event.type == MouseEvent::WheelUp, zones, key);
        case MouseEvent::Press:
            return TakePress(zones, key);
        case MouseEvent::Move:
            if (mouse.leftDown && mouse.dragBar >= 0) DragTo(event.row);
            return false;
        case MouseEvent::Release:
            mouse.leftDown = false;
            mouse.heldZone = -1;
            if (mouse.dragBar < 0) return false;
            // A release taken while the track does not count (a dialog waiting for a key from the
            // keyboard) is no choice.
            if (!Counts(mouse.dragZone, zones)) {
                DropDrag(zones);
                return false;
            }
            key = EndDrag(event.row);
            return true;
    }
    return false;
}

bool HeldZoneRepeats(int zones) {
    int zone = mouse.heldZone;
    return mouse.leftDown && Counts(zone, zones) && zone == mouse.lastKeyZone &&
           mouse.zones[zone].kind == Zone::Repeating && Contains(mouse.zones[zone], mouse.row, mouse.col);
}

std::uint32_t RepeatGap() { return mouse.repeating ? 1 : kFirstRepeatTicks; }

bool RepeatDue(int zones, KeyPair& key) {
    if (!HeldZoneRepeats(zones)) return false;
    std::uint32_t now = Ticks();
    if (now - mouse.lastKeyTick < RepeatGap()) return false;
    key = mouse.zones[mouse.heldZone].key;
    mouse.lastKeyTick = now;
    mouse.repeating = true;
    return true;
}

std::uint64_t NextRepeatNs(int zones) {
    if (!HeldZoneRepeats(zones)) return 0;
    return TickStartNs(mouse.lastKeyTick + RepeatGap());
}

void EndMouseHold(int zones) {
    mouse.heldZone = -1;
    DropDrag(zones);
}

void TakeUnseenMouseEvent(const MouseEvent& event) {
    if (event.button != 0 || (event.type != MouseEvent::Press && event.type != MouseEvent::Release)) return;
    mouse.leftDown = event.type == MouseEvent::Press;
}

}  // namespace detail

namespace {

bool AddZone(const Zone& zone) {
    if (mouse.zoneCount == kMaxZones) return false;
    mouse.zones[mouse.zoneCount++] = zone;
    return true;
}

}  // namespace

bool AddClickZone(int row, int col, int height, int width, KeyPair key) {
    return AddZone(Zone{row, col, height, width, key, Zone::Click});
}

bool AddWheelZone(int row, int col, int height, int width) {
    return AddZone(Zone{row, col, height, width, KeyPair{}, Zone::Wheel});
}

int ZoneCount() { return mouse.zoneCount; }

void SetZoneCount(int count) {
    count = std::clamp(count, 0, mouse.zoneCount);
    if (mouse.heldZone >= count) mouse.heldZone = -1;
    if (mouse.lastKeyZone >= count) mouse.lastKeyZone = -1;
    mouse.zoneCount = count;
    // Scroll bars are made in stack order with their zones: those whose track went are released.
    int bars = 0;
    for (int i = 0; i < count; ++i) bars = std::max(bars, mouse.zones[i].track + 1);
    if (mouse.dragBar >= bars || mouse.dragZone >= count) mouse.dragBar = -1;
    mouse.barCount = bars;
}

bool LeftButtonDown() { return mouse.leftDown; }
int MouseRow() { return mouse.row; }
int MouseCol() { return mouse.col; }
int PressRow() { return mouse.pressRow; }
int PressCol() { return mouse.pressCol; }

int ScrollBar(int row, int col, int length) {
    if (mouse.barCount == kMaxScrollBars || length < 3) return -1;
    int handle = mouse.barCount++;
    ScrollBarState& bar = mouse.bars[handle];
    bar = ScrollBarState{row, col, length - 2};
    WriteCell(row, col, Cell{kUpChar, kBarAttr});
    DrawTrack(bar, -1);
    WriteCell(row + length - 1, col, Cell{kDownChar, kBarAttr});
    AddZone(Zone{row, col, 1, 1, keys::Up, Zone::Repeating});
    AddZone(Zone{TrackTop(bar), col, bar.trackLength, 1, keys::Track, Zone::Track, handle});
    AddZone(Zone{row + length - 1, col, 1, 1, keys::Down, Zone::Repeating});
    return handle;
}

void SetScrollPosition(int handle, int percent) {
    if (handle < 0 || handle >= mouse.barCount) return;
    ScrollBarState& bar = mouse.bars[handle];
    int p = std::clamp(percent, 0, 100);
    bar.sliderCell = std::min(bar.trackLength * p / 100, bar.trackLength - 1);
    DrawTrack(bar, bar.sliderCell);
}

int TrackPosition() { return mouse.trackPosition; }

}  // namespace ui
