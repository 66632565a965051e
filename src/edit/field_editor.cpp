// The masked field editor: one field of literals and segments of placeholders, edited segment by segment.
// What each position takes and how a segment's text is normalised are the mask's rules (store); here are
// the keys.

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "edit/edit.h"
#include "sys/sys.h"

namespace edit {
namespace {

namespace keys = ui::keys;

// ---- Screen positions. A field is written like text: past column 80 it runs on into the next row, and
// nothing exists past the end of the screen.

std::optional<ui::ScreenPos> FieldCell(const FieldEdit& field, int offset) {
    return ui::CellAfter(field.Row, field.Column, offset);
}

void WriteBuffer(const FieldEdit& field, int start, int count, ui::Attr attr) {
    const auto pos = FieldCell(field, start);
    if (!pos || count <= 0) return;
    ui::WriteText(pos->row, pos->col, std::string_view(field.Buffer.data() + start, count), attr);
}

ui::Attr AttrAt(const FieldEdit& field, int offset, ui::Attr fallback) {
    const auto pos = FieldCell(field, offset);
    return pos ? ui::ReadCell(pos->row, pos->col).attr : fallback;
}

void DrawField(const FieldEdit& field, ui::Attr attr) { WriteBuffer(field, 0, field.Length, attr); }

// A segment is drawn in the colour its first cell has on screen.
void DrawSegment(const FieldEdit& field, const store::Segment& seg) {
    WriteBuffer(field, seg.Start, seg.Length, AttrAt(field, seg.Start, field.EditColour));
}

std::span<char> SegmentText(FieldEdit& field, const store::Segment& seg) {
    return std::span(field.Buffer).subspan(static_cast<std::size_t>(seg.Start), static_cast<std::size_t>(seg.Length));
}

std::string_view AsView(std::span<const char> text) { return {text.data(), text.size()}; }

// To the next word's first character; without one, to the end of text, but never past the last position.
int WordRight(std::span<const char> text, int cursor) {
    const int length = static_cast<int>(text.size());
    const int next = sys::NextWordStart(AsView(text), cursor);
    if (next < length) return next;
    return std::min(sys::EndOfText(AsView(text)), length - 1);
}

// The characters after the cursor move one place to the left; a space enters at the end.
void DeleteAt(std::span<char> text, int cursor) {
    std::copy(text.begin() + cursor + 1, text.end(), text.begin() + cursor);
    text.back() = ' ';
}

// Why: docs/behaviour.md#the-first-key
// Keys typed before the field read are discarded; the first key of the field is the queued End, which
// puts the cursor at the end of the old text.
void ArmFirstKeyReplacement(FieldEdit& field) {
    const ui::KeyPair queued[] = {keys::End};
    ui::ReplacePendingKeys(queued);
    field.ReplacementCounter = 3;
}

// Right after the user's first key, an accepted character clears the field (Ctrl-Y) and is typed again.
void CheckFirstKeyReplacement(const FieldEdit& field, std::uint8_t ch) {
    if (field.ReplacementCounter != 1) return;
    const ui::KeyPair queued[] = {keys::CtrlY, ui::KeylessChar(ch)};
    ui::ReplacePendingKeys(queued);
}

ui::KeyPair ReadFieldKey(FieldEdit& field) {
    ui::WaitInput(ui::kAllZones);
    ui::KeyPair key = ui::ReadKey();
    // Stops at the bottom instead of wrapping round, so that no later key can count as the first one.
    if (field.ReplacementCounter > std::numeric_limits<std::int16_t>::min()) --field.ReplacementCounter;
    field.EndingKey = key;
    return key;
}

// The edit buffer: the value's characters, the mask's literals over them, and the segment table.
void LoadBuffer(FieldEdit& field, std::string_view value, std::string_view mask) {
    field.Buffer.fill(' ');
    std::copy_n(value.begin(), std::min(value.size(), field.Buffer.size()), field.Buffer.begin());
    field.SegmentCount = store::ParseMask(mask, field.Segments, field.Buffer);
}

// Segment of a click at offset `offset` in the field: the last one starting at or before it (segment 1
// for a click left of it), and the cursor there, at most on the segment's last position.
void PlaceClick(FieldEdit& field, int offset) {
    int segment = 1;
    for (int s = 1; s <= field.SegmentCount; ++s)
        if (field.Segments[s - 1].Start <= offset) segment = s;
    const store::Segment& seg = field.Segments[segment - 1];
    field.CurrentSegment = segment;
    field.PreviousSegment = segment;  // the cursor is kept, not reset by the change of segment
    field.Cursor = std::clamp(offset - seg.Start, 0, seg.Length - 1);
}

bool MouseOnField(const FieldEdit& field, int& offset) {
    int row = ui::MouseRow(), col = ui::MouseCol();
    offset = col - field.Column;
    return row == field.Row && offset >= 0 && offset < field.Length;
}

// ---- The keys of a segment edit

// The segment being edited: its place in the field and its text (the cursor is the field's).
struct SegmentEdit {
    FieldEdit& field;
    const store::Segment& seg;
    std::span<char> text;
};

// Why a segment edit ended: the key that ended it, the one read or one made up (Left or Right when the
// cursor ran off an end). Empty while the edit goes on.
using SegmentEnd = std::optional<ui::KeyPair>;
constexpr SegmentEnd kGoOn = std::nullopt;

// Running off an end of the segment ends its edit with Left or Right, the cursor on that end.
SegmentEnd CheckPosition(SegmentEdit& s) {
    int& cursor = s.field.Cursor;
    if (cursor < 0) {
        cursor = 0;
        return keys::Left;
    }
    if (cursor >= s.seg.Length) {
        cursor = s.seg.Length - 1;
        return keys::Right;
    }
    return kGoOn;
}

// A character the segment's type refuses is dropped without a sign.
SegmentEnd TypeCharacter(SegmentEdit& s, std::uint8_t ch) {
    std::uint8_t stored = 0;
    if (!store::AcceptChar(s.seg.Type, ch, stored)) return kGoOn;
    int& cursor = s.field.Cursor;
    if (s.field.InsertMode) std::copy_backward(s.text.begin() + cursor, s.text.end() - 1, s.text.end());
    s.text[cursor] = static_cast<char>(stored);
    ++cursor;
    CheckFirstKeyReplacement(s.field, ch);
    return CheckPosition(s);
}

// At the segment's start Backspace deletes nothing and ends the edit with Left.
SegmentEnd Backspace(SegmentEdit& s) {
    int& cursor = s.field.Cursor;
    if (cursor == 0) return keys::Left;
    DeleteAt(s.text, --cursor);
    return kGoOn;
}

// Command keys go by scan code first, whatever their character code; a key the segment has no use for
// ends its edit.
SegmentEnd CommandKey(SegmentEdit& s, ui::KeyPair key) {
    int& cursor = s.field.Cursor;
    switch (key.scan) {
        case keys::Left.scan: --cursor; return CheckPosition(s);
        case keys::Right.scan: ++cursor; return CheckPosition(s);
        case keys::Home.scan: cursor = 0; return key;
        case keys::End.scan:
            // The end of text; when the text fills the segment, that is one past its last position, and the
            // edit ends with Right there instead of End.
            cursor = sys::EndOfText(AsView(s.text));
            return CheckPosition(s).value_or(key);
        case keys::Del.scan: DeleteAt(s.text, cursor); return kGoOn;
        case keys::Ins.scan: s.field.InsertMode = !s.field.InsertMode; return kGoOn;
        case keys::CtrlRight.scan: cursor = WordRight(s.text, cursor); return kGoOn;
        case keys::CtrlLeft.scan: cursor = sys::WordLeft(AsView(s.text), cursor); return kGoOn;
        default: break;
    }
    if (key.ch == keys::Backspace.ch) return Backspace(s);
    return key;
}

SegmentEnd ActOnKey(SegmentEdit& s, ui::KeyPair key) {
    // A character that came without a key (scan code 0) is typed whatever its code.
    if (ui::IsKeylessChar(key)) return TypeCharacter(s, key.ch);
    // A separator typed on the keyboard moves between the segments of a number; one without a scan code
    // (Alt and the keypad, or queued by the editor) is a character, which the number's segment refuses.
    if (store::IsNumeric(s.seg.Type) && store::IsSeparator(key.ch)) return key;
    if (key.ch >= ' ') return TypeCharacter(s, key.ch);
    return CommandKey(s, key);
}

// Acts on the key that ended a segment edit; false when it ends the field.
bool FieldKey(FieldEdit& field, ui::KeyPair key, std::string_view original, std::string_view mask) {
    switch (key.scan) {
        case keys::Left.scan: --field.CurrentSegment; return true;
        case keys::Right.scan: ++field.CurrentSegment; return true;
        case keys::Home.scan: field.CurrentSegment = 1; return true;
        case keys::End.scan: field.CurrentSegment = field.SegmentCount; return true;
        default: break;
    }
    switch (key.ch) {
        // Why: docs/behaviour.md#ctrl-r-and-the-other-segments
        case keys::CtrlR.ch:
            LoadBuffer(field, original, mask);  // the other segments show their old text until edited
            field.CurrentSegment = 1;
            field.Cursor = 0;
            return true;
        case keys::CtrlY.ch:
            LoadBuffer(field, std::string_view(), mask);
            DrawField(field, field.EditColour);
            field.CurrentSegment = 1;
            field.Cursor = 0;
            return true;
        default: break;
    }
    int clickOffset = 0;
    if (key == keys::Click) {
        if (!MouseOnField(field, clickOffset)) return false;
        PlaceClick(field, clickOffset);
        return true;
    }
    if (store::IsSeparator(key.ch)) {  // only a segment of a number gives one back
        field.CurrentSegment = field.CurrentSegment == 1 ? field.SegmentCount : 1;
        return true;
    }
    return false;
}

void EndField(FieldEdit& field, std::string_view mask, std::string& value, int zonesBefore) {
    DrawField(field, field.NormalColour);
    std::string result(field.Buffer.data(), static_cast<std::size_t>(field.Length));
    // Positions beyond the edit buffer (a mask longer than it) keep the value's characters.
    if (mask.size() > result.size()) {
        std::string rest = value.size() > result.size() ? value.substr(result.size()) : std::string();
        rest.resize(mask.size() - result.size(), ' ');
        result += rest;
    }
    value = std::move(result);
    ui::SetZoneCount(zonesBefore);
}

}  // namespace

void FinishSegment(FieldEdit& field, int segment) {
    const store::Segment& seg = field.Segments[segment - 1];
    store::FinishText(seg.Type, SegmentText(field, seg));
    DrawSegment(field, seg);
}

ui::KeyPair EditSegment(FieldEdit& field, int segment) {
    const store::Segment& seg = field.Segments[segment - 1];
    SegmentEdit s{field, seg, SegmentText(field, seg)};
    field.Cursor = std::clamp(field.Cursor, 0, seg.Length - 1);

    ui::CursorSwitch(1);
    store::TrimOnEntry(seg.Type, s.text);
    field.InsertMode = true;
    SegmentEnd end;
    do {
        DrawSegment(field, seg);
        if (const auto at = FieldCell(field, seg.Start + field.Cursor)) ui::SetCursor(at->row, at->col);
        ui::ShowEditMode(field.InsertMode ? ui::EditMode::Insert : ui::EditMode::Overwrite);
        end = ActOnKey(s, ReadFieldKey(field));
    } while (!end);
    FinishSegment(field, segment);
    ui::CursorSwitch(0);
    return *end;
}

ui::KeyPair EditField(int row, int col, std::string_view mask, std::string& value, ui::Attr editColour) {
    FieldEdit field;
    field.Row = row;
    field.Column = col;
    field.Length = static_cast<int>(std::min<std::size_t>(mask.size(), store::kMaxMaskLength));
    field.EditColour = editColour;
    const std::string original = value;

    LoadBuffer(field, original, mask);
    if (field.SegmentCount == 0) {
        // Why: docs/behaviour.md#a-field-without-an-input-position
        // No input position: nothing to type into. Keys typed before are dropped as on every entry, and the
        // next key ends the field.
        ui::ReplacePendingKeys({});
    } else {
        ArmFirstKeyReplacement(field);
    }

    field.NormalColour = AttrAt(field, 0, editColour);
    DrawField(field, editColour);
    const int zonesBefore = ui::ZoneCount();
    if (field.Length > 0) ui::AddClickZone(row, col, 1, field.Length, keys::Click);

    if (field.SegmentCount == 0) {
        // The cursor on the field's first cell shows where the form waits for a key.
        ui::CursorSwitch(1);
        if (const auto first = FieldCell(field, 0)) ui::SetCursor(first->row, first->col);
        field.EndingKey = ReadFieldKey(field);
        ui::CursorSwitch(0);
        EndField(field, mask, value, zonesBefore);
        return field.EndingKey;
    }

    field.CurrentSegment = 1;
    field.Cursor = 0;
    for (;;) {
        field.CurrentSegment = std::clamp(field.CurrentSegment, 1, field.SegmentCount);
        if (field.CurrentSegment != field.PreviousSegment) field.Cursor = 0;
        field.PreviousSegment = field.CurrentSegment;
        const ui::KeyPair key = EditSegment(field, field.CurrentSegment);
        if (!FieldKey(field, key, original, mask)) break;
    }
    EndField(field, mask, value, zonesBefore);
    return field.EndingKey;
}

}  // namespace edit
