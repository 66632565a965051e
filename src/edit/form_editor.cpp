// The form editor: edits the fields of a form one after the other and returns on Esc or an exit key.

#include <algorithm>
#include <array>

#include "edit/edit.h"

namespace edit {
namespace {

// The form click zone covers rows 1 to 43 and every column, so that a click anywhere outside the field
// being edited reaches the form editor as the click key.
constexpr int kFormZoneRows = 43;

// Pairs of (character code, scan code); lasts for the whole run.
std::array<std::uint8_t, 2 * kExitKeyPairs> exitKeys{};

// The field hit by a click at (row, col), or 0 when none is.
int FieldAt(int count, std::span<const int> rows, std::span<const int> columns,
            std::span<const std::string> masks, int row, int col) {
    for (int i = 0; i < count; ++i) {
        int width = int(masks[i].size());
        if (rows[i] == row && col >= columns[i] && col <= columns[i] + width - 1) return i + 1;
    }
    return 0;
}

}  // namespace

void SetExitKeys(std::string_view keyList) {
    exitKeys.fill(0);
    std::copy_n(keyList.begin(), std::min(keyList.size(), exitKeys.size()), exitKeys.begin());
}

bool IsExitKey(ui::KeyPair key) {
    for (int pair = 0; pair < kExitKeyPairs; ++pair) {
        std::uint8_t ch = exitKeys[2 * pair], scan = exitKeys[2 * pair + 1];
        if (ui::IsExtendedKey(key) ? scan == key.scan : ch == key.ch) return true;
    }
    return false;
}

void EditForm(int fieldCount, int& currentField, std::span<const int> fieldRows,
              std::span<const int> fieldColumns, std::span<const std::string> fieldMasks,
              std::span<std::string> fieldValues, ui::Attr editColour) {
    // A form with more fields than its lists hold is edited over the fields that exist.
    const int count = std::min({fieldCount, int(fieldRows.size()), int(fieldColumns.size()),
                                int(fieldMasks.size()), int(fieldValues.size())});
    for (int i = 0; i < count; ++i) ui::WriteChars(fieldRows[i], fieldColumns[i], fieldValues[i]);

    const int zonesBefore = ui::ZoneCount();
    ui::AddClickZone(1, 1, kFormZoneRows, ui::kCols, ui::keys::Click);

    if (count <= 0) {
        // Nothing to edit: the next key goes back to the application, which decides what follows.
        ui::WaitInput(ui::kAllZones);
        ui::ReadKey();
        ui::SetZoneCount(zonesBefore);
        return;
    }

    int field = currentField;
    for (;;) {
        if (field == 0) field = count;
        else if (field < 0 || field > count) field = 1;

        const ui::KeyPair key = EditField(fieldRows[field - 1], fieldColumns[field - 1],
                                          fieldMasks[field - 1], fieldValues[field - 1], editColour);
        if (IsExitKey(key)) break;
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
            int hit = FieldAt(count, fieldRows, fieldColumns, fieldMasks, ui::MouseRow(), ui::MouseCol());
            if (hit != 0) field = hit;
        }
    }
    currentField = field;
    ui::SetZoneCount(zonesBefore);
}

}  // namespace edit
