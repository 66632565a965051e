// Ad editing: the masked field editor (one field of placeholders and literals), the form editor that moves
// between the fields of a form and hands exit keys back to the application, and the ad form that puts the
// Form template's fields on screen.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "store/store.h"
#include "ui/ui.h"

namespace edit {

// ---------------------------------------------------------------------------------------------------------
// The masked field editor: the keys of one field. The mask's rules (placeholders, segments, what each
// takes, the normalising, the limits) are the store's.

// The state of one field edit. Segment numbers are 1-based (segment n is Segments[n - 1]).
struct FieldEdit {
    int Row = 1, Column = 1;  // the field's first cell
    int Length = 0;           // the field's width: the mask's length, at most store::kMaxMaskLength
    std::array<store::Segment, store::kMaxSegments> Segments{};
    int SegmentCount = 0;
    std::array<char, store::kMaxMaskLength> Buffer{};  // mask position p holds the character at p
    int CurrentSegment = 1;
    int PreviousSegment = 0;  // the segment edited before the current one (0: none yet)
    int Cursor = 0;           // 0-based position within the current segment
    bool InsertMode = true;
    ui::Attr NormalColour = 7;  // the field's first cell's colour on entry
    ui::Attr EditColour = 7;
    ui::KeyPair EndingKey{};
    std::int16_t ReplacementCounter = 0;  // counts keys read down from 3; 1 right after the first user key
};

// Edits the field at (row, col) until a key arrives that neither a segment nor the field handles; that key
// ends the field and is returned. `value` is replaced by exactly mask-length characters. The field's cells
// end in the colour its first cell had on entry.
ui::KeyPair EditField(int row, int col, std::string_view mask, std::string& value, ui::Attr editColour);

// Edits segment `segment` from the field's cursor on; returns the key that ended it (the key read, or Left /
// Right made up when the cursor ran off an end) and leaves the cursor in the field's Cursor.
ui::KeyPair EditSegment(FieldEdit& field, int segment);
// Normalises the segment's text for its type (justify, centre, zero fill) and draws it again.
void FinishSegment(FieldEdit& field, int segment);

// ---------------------------------------------------------------------------------------------------------
// The form editor

constexpr int kExitKeyPairs = 25;

// The exit-key list: the keys besides Esc that end the form editor. The application keeps it for the whole
// run and hands it to every EditForm.
struct ExitKeys {
    std::array<ui::KeyPair, kExitKeyPairs> pairs{};  // (0, 0) where none was set
};

// Sets the list to the first 25 of `keys` (the rest are ignored); its other pairs become (0, 0).
void SetExitKeys(ExitKeys& list, std::span<const ui::KeyPair> keys);
// A key with character code c != 0 is an exit key when some pair has character code c; a key with character
// code 0 when some pair has its scan code. All 25 pairs count, also those never set.
bool IsExitKey(const ExitKeys& list, ui::KeyPair key);

// Edits the form until Esc or a key of `exitKeys`, and returns that key. The fields stand at their rows and
// columns of the screen; `values` holds one entry per field (entries it lacks are added, empty), entry i - 1
// for field i. `currentField` is 1-based, in and out.
ui::KeyPair EditForm(std::span<const store::Field> fields, store::FieldValues& values, int& currentField,
                     ui::Attr editColour, const ExitKeys& exitKeys);

// ---------------------------------------------------------------------------------------------------------
// The ad form: the Form template's lines and fields, with the form's origin at (top, left).

// Draws the form lines in `textColour`, loads ad `adNumber` into `values` (store::ReadAd) and draws the
// values in `fieldColour`. A read that fails is handed back, the values not drawn.
sys::Error DrawAdForm(const store::FormTemplate& form, store::AdFile& adFile, store::FieldValues& values, int top,
                      int left, ui::Attr textColour, ui::Attr fieldColour, std::int32_t adNumber);
// Lets the user edit the ad in `values` from field `currentField` on (brought into 1 .. FieldCount first)
// until the form editor returns, and returns the key that ended it; `currentField` then holds the field
// where editing ended.
ui::KeyPair EditAdForm(const store::FormTemplate& form, store::FieldValues& values, int& currentField, int top,
                       int left, ui::Attr editColour, const ExitKeys& exitKeys);

}  // namespace edit
