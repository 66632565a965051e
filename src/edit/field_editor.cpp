// The masked field editor: one field of literals and segments of placeholders, edited segment by segment.

#include <algorithm>
#include <cstring>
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
    auto first = reinterpret_cast<const char*>(field.Buffer.data()) + start;
    ui::WriteText(pos->row, pos->col, std::string_view(first, count), attr);
}

ui::Attr AttrAt(const FieldEdit& field, int offset, ui::Attr fallback) {
    const auto pos = FieldCell(field, offset);
    return pos ? ui::ReadCell(pos->row, pos->col).attr : fallback;
}

void DrawField(const FieldEdit& field, ui::Attr attr) { WriteBuffer(field, 0, field.Length, attr); }

// ---- Segment text

std::uint8_t* SegmentText(FieldEdit& field, const Segment& seg) { return field.Buffer.data() + seg.Start; }

std::string_view AsText(const std::uint8_t* text, int length) {
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)};
}

int EndOfText(const std::uint8_t* text, int length) { return ui::EndOfText(AsText(text, length)); }

int LeadingSpaces(const std::uint8_t* text, int length) {
    int count = 0;
    while (count < length && text[count] == ' ') ++count;
    return count;
}

// Places the text without its leading and trailing spaces after `before` spaces, spaces filling the rest.
void PlaceText(std::uint8_t* text, int length, int before) {
    int lead = LeadingSpaces(text, length);
    if (lead == length) return;  // all spaces stay all spaces
    int core = EndOfText(text, length) - lead;
    std::memmove(text + before, text + lead, static_cast<std::size_t>(core));  // the ranges may overlap
    std::fill(text, text + before, ' ');
    std::fill(text + before + core, text + length, ' ');
}

int TextLength(const std::uint8_t* text, int length) {
    int lead = LeadingSpaces(text, length);
    return lead == length ? 0 : EndOfText(text, length) - lead;
}

bool TrimsOnEntry(char type) {
    switch (type) {
        case 'x': case 'X': case 'l': case 'L': case 'c': case 'C': case '$': case '?': return true;
        default: return false;
    }
}

bool IsNumeric(char type) { return type == '#' || type == '@'; }

bool IsSeparator(std::uint8_t ch) { return ch == ',' || ch == '.' || ch == '/' || ch == '(' || ch == ')'; }

// The character as the segment stores it, or false when the segment's type rejects it.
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
            std::uint8_t upper = UpcaseChar(ch);
            if (upper != 'J' && upper != 'N' && upper != 'Y') return false;
            stored = upper;
            return true;
        }
        default:
            stored = ch;
            return true;
    }
}

// To the next word's first character; without one, to the end of text, but never past the last position.
int WordRight(const std::uint8_t* text, int length, int cursor) {
    const int next = ui::NextWordStart(AsText(text, length), cursor);
    if (next < length) return next;
    return std::min(EndOfText(text, length), length - 1);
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

void LoadBuffer(FieldEdit& field, std::string_view value, std::string_view mask) {
    field.Buffer.fill(' ');
    std::size_t count = std::min<std::size_t>(value.size(), kEditBufferSize);
    std::copy_n(value.begin(), count, field.Buffer.begin());
    ParseMask(field, mask);
}

// Segment of a click at offset `offset` in the field: the last one starting at or before it (segment 1
// for a click left of it), and the cursor there, at most on the segment's last position.
void PlaceClick(FieldEdit& field, int offset) {
    int segment = 1;
    for (int s = 1; s <= field.SegmentCount; ++s)
        if (field.Segments[s - 1].Start <= offset) segment = s;
    const Segment& seg = field.Segments[segment - 1];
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
    if (IsSeparator(key.ch)) {  // only a segment of a number gives one back
        field.CurrentSegment = field.CurrentSegment == 1 ? field.SegmentCount : 1;
        return true;
    }
    return false;
}

void EndField(FieldEdit& field, std::string_view mask, std::string& value, int zonesBefore) {
    DrawField(field, field.NormalColour);
    std::string result(reinterpret_cast<const char*>(field.Buffer.data()), field.Length);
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

bool IsPlaceholder(std::uint8_t maskChar) {
    switch (maskChar) {
        case '#': case '@': case 'x': case 'X': case 'l': case 'L':
        case 'r': case 'R': case 'c': case 'C': case '$': case '?': return true;
        default: return false;
    }
}

std::uint8_t UpcaseChar(std::uint8_t ch) {
    if (ch >= 'a' && ch <= 'z') return std::uint8_t(ch - 'a' + 'A');
    switch (ch) {
        case ui::cp437::aUmlaut: return ui::cp437::AUmlaut;
        case ui::cp437::oUmlaut: return ui::cp437::OUmlaut;
        case ui::cp437::uUmlaut: return ui::cp437::UUmlaut;
        case ui::cp437::eAcute: return ui::cp437::EAcute;
        case ui::cp437::aRing: return ui::cp437::ARing;
        case ui::cp437::cCedilla: return ui::cp437::CCedilla;
        case ui::cp437::ae: return ui::cp437::AE;
        default: return ch;
    }
}

void ParseMask(FieldEdit& field, std::string_view mask) {
    field.SegmentCount = 0;
    int length = int(std::min<std::size_t>(mask.size(), kEditBufferSize));
    bool inRun = false;
    for (int pos = 0; pos < length; ++pos) {
        auto maskChar = std::uint8_t(mask[pos]);
        if (!IsPlaceholder(maskChar)) {
            field.Buffer[pos] = maskChar;
            inRun = false;
        } else if (inRun) {
            ++field.Segments[field.SegmentCount - 1].Length;
        } else if (field.SegmentCount < kMaxSegments) {
            field.Segments[field.SegmentCount++] = Segment{pos, 1, char(maskChar)};
            inRun = true;
        }
        // Placeholders of a 16th or later segment open nothing: they keep their text and take no input.
    }
}

void FinishSegment(FieldEdit& field, int segment) {
    const Segment& seg = field.Segments[segment - 1];
    std::uint8_t* text = SegmentText(field, seg);
    int n = seg.Length;
    switch (seg.Type) {
        case 'l': case 'L':
            PlaceText(text, n, 0);
            break;
        case '#': case 'r': case 'R':
            PlaceText(text, n, n - TextLength(text, n));
            break;
        case 'c': case 'C':
            PlaceText(text, n, (n - TextLength(text, n)) / 2);
            break;
        case '@':
            std::replace(text, text + n, std::uint8_t(' '), std::uint8_t('0'));
            break;
        default:
            break;
    }
    WriteBuffer(field, seg.Start, n, AttrAt(field, seg.Start, field.EditColour));
}

ui::KeyPair EditSegment(FieldEdit& field, int segment, int& cursor) {
    const Segment& seg = field.Segments[segment - 1];
    std::uint8_t* text = SegmentText(field, seg);
    const int n = seg.Length;
    cursor = std::clamp(cursor, 0, n - 1);

    ui::CursorSwitch(1);
    if (TrimsOnEntry(seg.Type)) PlaceText(text, n, 0);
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
        WriteBuffer(field, seg.Start, n, AttrAt(field, seg.Start, field.EditColour));
        if (const auto at = FieldCell(field, seg.Start + cursor)) ui::SetCursor(at->row, at->col);

        ui::KeyPair key = ReadFieldKey(field);
        bool isCharacter = !ui::IsExtendedKey(key) && key.scan == ui::kNoScanCode;
        if (!isCharacter) {
            // A separator typed on the keyboard (it has a scan code) moves between the segments of a number;
            // with scan code 0 (Alt and the keypad, or queued by the editor) it is a character, which the
            // number's segment then refuses.
            if (IsNumeric(seg.Type) && IsSeparator(key.ch)) return finish(key);
            isCharacter = key.ch >= ' ';
        }

        bool ended = false;
        ui::KeyPair endKey = key;
        if (isCharacter) {
            std::uint8_t stored = 0;
            if (!AcceptChar(seg.Type, key.ch, stored)) continue;
            if (field.InsertMode) std::copy_backward(text + cursor, text + n - 1, text + n);
            text[cursor] = stored;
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
                    cursor = EndOfText(text, n);
                    positionCheck(ended, endKey);
                    ended = true;
                    break;
                case keys::Del.scan:
                    std::copy(text + cursor + 1, text + n, text + cursor);
                    text[n - 1] = ' ';
                    break;
                case keys::Ins.scan:
                    field.InsertMode = !field.InsertMode;
                    break;
                case keys::CtrlRight.scan:
                    cursor = WordRight(text, n, cursor);
                    break;
                case keys::CtrlLeft.scan:
                    cursor = ui::WordLeft(AsText(text, n), cursor);
                    break;
                default:
                    if (key.ch != keys::Backspace.ch) {
                        ended = true;
                    } else if (cursor == 0) {
                        endKey = keys::Left;
                        ended = true;
                    } else {
                        --cursor;
                        std::copy(text + cursor + 1, text + n, text + cursor);
                        text[n - 1] = ' ';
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
    field.Length = int(std::min<std::size_t>(mask.size(), kEditBufferSize));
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
        field.EndingKey = ReadFieldKey(field);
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
