// The masked field editor: one field of literals and segments of placeholders, edited segment by segment.
// What each position takes and how a segment's text is normalised are the mask's rules (store); here are
// the keys.

#include <algorithm>
#include <limits>

#include "edit/edit.h"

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
    const int next = ui::NextWordStart(AsView(text), cursor);
    if (next < length) return next;
    return std::min(ui::EndOfText(AsView(text)), length - 1);
}

// The characters after the cursor move one place to the left; a space enters at the end.
void DeleteAt(std::span<char> text, int cursor) {
    std::copy(text.begin() + cursor + 1, text.end(), text.begin() + cursor);
    text.back() = ' ';
}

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

ui::KeyPair EditSegment(FieldEdit& field, int segment, int& cursor) {
    const store::Segment& seg = field.Segments[segment - 1];
    const std::span<char> text = SegmentText(field, seg);
    const int n = seg.Length;
    cursor = std::clamp(cursor, 0, n - 1);

    ui::CursorSwitch(1);
    store::TrimOnEntry(seg.Type, text);
    field.InsertMode = true;

    auto finish = [&](ui::KeyPair key) {
        FinishSegment(field, segment);
        ui::CursorSwitch(0);
        return key;
    };
    // Running off an end of the segment ends its edit with Left or Right, the cursor on that end.
    auto positionCheck = [&](bool& ended, ui::KeyPair& key) {
        ended = true;
        if (cursor < 0) {
            cursor = 0;
            key = keys::Left;
        } else if (cursor >= n) {
            cursor = n - 1;
            key = keys::Right;
        } else {
            ended = false;
        }
    };

    for (;;) {
        DrawSegment(field, seg);
        if (const auto at = FieldCell(field, seg.Start + cursor)) ui::SetCursor(at->row, at->col);

        ui::KeyPair key = ReadFieldKey(field);
        bool isCharacter = !ui::IsExtendedKey(key) && key.scan == ui::kNoScanCode;
        if (!isCharacter) {
            // A separator typed on the keyboard (it has a scan code) moves between the segments of a number;
            // with scan code 0 (Alt and the keypad, or queued by the editor) it is a character, which the
            // number's segment then refuses.
            if (store::IsNumeric(seg.Type) && store::IsSeparator(key.ch)) return finish(key);
            isCharacter = key.ch >= ' ';
        }

        bool ended = false;
        ui::KeyPair endKey = key;
        if (isCharacter) {
            std::uint8_t stored = 0;
            if (!store::AcceptChar(seg.Type, key.ch, stored)) continue;
            if (field.InsertMode) std::copy_backward(text.begin() + cursor, text.end() - 1, text.end());
            text[cursor] = static_cast<char>(stored);
            ++cursor;
            CheckFirstKeyReplacement(field, key.ch);
            positionCheck(ended, endKey);
        } else {
            // Command keys go by scan code first, whatever their character code.
            switch (key.scan) {
                case keys::Left.scan:
                    --cursor;
                    positionCheck(ended, endKey);
                    break;
                case keys::Right.scan:
                    ++cursor;
                    positionCheck(ended, endKey);
                    break;
                case keys::Home.scan:
                    cursor = 0;
                    ended = true;
                    break;
                case keys::End.scan:
                    // The end of text; when the text fills the segment, that is one past its last position,
                    // and the position check ends the edit with Right there instead of End.
                    cursor = ui::EndOfText(AsView(text));
                    positionCheck(ended, endKey);
                    ended = true;
                    break;
                case keys::Del.scan:
                    DeleteAt(text, cursor);
                    break;
                case keys::Ins.scan:
                    field.InsertMode = !field.InsertMode;
                    break;
                case keys::CtrlRight.scan:
                    cursor = WordRight(text, cursor);
                    break;
                case keys::CtrlLeft.scan:
                    cursor = ui::WordLeft(AsView(text), cursor);
                    break;
                default:
                    if (key.ch != keys::Backspace.ch) {
                        ended = true;
                    } else if (cursor == 0) {
                        endKey = keys::Left;  // nothing is deleted
                        ended = true;
                    } else {
                        DeleteAt(text, --cursor);
                    }
                    break;
            }
        }
        if (ended) return finish(endKey);
    }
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
        const ui::KeyPair key = EditSegment(field, field.CurrentSegment, field.Cursor);
        if (!FieldKey(field, key, original, mask)) break;
    }
    EndField(field, mask, value, zonesBefore);
    return field.EndingKey;
}

}  // namespace edit
