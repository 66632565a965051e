// The form editor: edits the fields of a form one after the other and returns on Esc or an exit key.

#include <algorithm>
#include <array>

#include "edit/edit.h"

namespace edit {
namespace {

// Why: docs/behaviour.md#the-form-click-zone
// The form click zone covers rows 1 to 43 and every column, so that a click anywhere outside the field
// being edited reaches the form editor as the click key.
constexpr int kFormZoneRows = 43;

// The field hit by a click at (row, col), or 0 when none is.
int FieldAt(std::span<const store::Field> fields, int row, int col) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const store::Field& field = fields[i];
        if (field.Row == row && col >= field.Column && col <= field.Column + field.Width() - 1) return int(i) + 1;
    }
    return 0;
}

}  // namespace

void SetExitKeys(ExitKeys& list, std::span<const ui::KeyPair> keys) {
    list.pairs.fill(ui::KeyPair{});
    std::copy_n(keys.begin(), std::min(keys.size(), list.pairs.size()), list.pairs.begin());
}

bool IsExitKey(const ExitKeys& list, ui::KeyPair key) {
    return std::ranges::any_of(list.pairs, [key](ui::KeyPair pair) {
        return ui::IsExtendedKey(key) ? pair.scan == key.scan : pair.ch == key.ch;
    });
}

ui::KeyPair EditForm(std::span<const store::Field> fields, store::FieldValues& values, int& currentField,
                     ui::Attr editColour, const ExitKeys& exitKeys) {
    const int count = int(fields.size());
    if (values.size() < fields.size()) values.resize(fields.size());
    for (int i = 0; i < count; ++i) ui::WriteChars(fields[i].Row, fields[i].Column, values[i]);

    const int zonesBefore = ui::ZoneCount();
    ui::AddClickZone(1, 1, kFormZoneRows, ui::kCols, ui::keys::Click);

    if (count <= 0) {
        // Nothing to edit: the next key goes back to the application, which decides what follows.
        ui::WaitInput(ui::kAllZones);
        const ui::KeyPair key = ui::ReadKey();
        ui::SetZoneCount(zonesBefore);
        return key;
    }

    // Why: docs/behaviour.md#keys-without-a-use
    int field = currentField;
    ui::KeyPair key;
    for (;;) {
        if (field == 0) field = count;
        else if (field < 0 || field > count) field = 1;

        const store::Field& edited = fields[field - 1];
        key = EditField(edited.Row, edited.Column, edited.Mask, values[field - 1], editColour);
        if (IsExitKey(exitKeys, key)) break;
        // The moves between fields go by scan code, Esc and Enter by character code (with a scan code: a
        // character typed without a key, such as ← (27, 0), is neither).
        switch (key.scan) {
            case ui::keys::Up.scan: --field; continue;
            case ui::keys::Down.scan: ++field; continue;
            case ui::keys::PgUp.scan: field = 1; continue;
            case ui::keys::PgDn.scan: field = count; continue;
            default: break;
        }
        if (ui::IsControlKey(key, ui::keys::Esc)) break;
        if (ui::IsControlKey(key, ui::keys::Enter)) {
            ++field;
        } else if (key == ui::keys::Click) {
            int hit = FieldAt(fields, ui::MouseRow(), ui::MouseCol());
            if (hit != 0) field = hit;
        }
    }
    currentField = field;
    ui::SetZoneCount(zonesBefore);
    return key;
}

}  // namespace edit
