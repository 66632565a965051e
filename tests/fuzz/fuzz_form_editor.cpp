// Fuzz target for the masked field editor and the form editor, headless, driven by fuzzed keys and clicks:
// any mask (longer than the edit buffer too, more segments than it holds), any value (shorter or longer
// than its mask), any key pair (also one whose scan code does not match its character), any place on the
// screen. Whatever comes, the editor ends on ESC, gives back a value exactly as long as the mask with the
// mask's literals in place, draws nothing outside its fields, and leaves no click zone behind.
//
// Layout: a mode byte (even: one field; odd: a form), the field or the form, then the typist's script.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/edit.h"
#include "fuzz_support.h"
#include "store/store.h"
#include "ui/ui.h"

namespace {

// The screen cells a field of `width` at (row, col) takes, as the editors write it: on past column 80.
std::vector<std::size_t> FieldCells(int row, int col, std::size_t width) {
    std::vector<std::size_t> cells;
    const int shown = static_cast<int>(std::min<std::size_t>(width, store::kMaxMaskLength));
    for (int offset = 0; offset < shown; ++offset) {
        if (const auto at = ui::CellAfter(row, col, offset)) cells.push_back(fuzz::CellIndex(at->row, at->col));
    }
    return cells;
}

void CheckValue(const std::string& mask, const std::string& before, const std::string& value) {
    fuzz::Check(value.size() == mask.size(), "the value is exactly as long as its mask");
    for (std::size_t p = 0; p < mask.size(); ++p) {
        if (p >= static_cast<std::size_t>(store::kMaxMaskLength)) {
            // Past the edit buffer the value keeps its characters.
            fuzz::Check(value[p] == (p < before.size() ? before[p] : ' '), "positions past the buffer are kept");
        } else if (!store::IsPlaceholder(static_cast<std::uint8_t>(mask[p]))) {
            fuzz::Check(value[p] == mask[p], "the mask's literals stand in the value");
        }
    }
}

// Every cell outside the fields as it was: the screen before with the fields' cells as they are now.
void CheckOutside(const fuzz::Screen& before, const fuzz::Screen& after, const std::vector<std::size_t>& fieldCells) {
    fuzz::Screen expected = before;
    for (std::size_t cell : fieldCells) expected[cell] = after[cell];
    fuzz::Check(fuzz::SameScreen(expected, after), "nothing is drawn outside the fields");
}

void OneField(fuzz::ByteReader& in) {
    const int row = in.Byte() % ui::kRows + 1, col = in.Byte() % ui::kCols + 1;
    const ui::Attr editColour = in.Byte();
    const std::string mask = fuzz::MaskText(in, 300);
    const std::string original = in.Text(300);
    fuzz::Typist::Current().Start(in.bytes.subspan(in.next));

    const fuzz::Screen& before = fuzz::Background();  // painted just before
    const std::vector<std::size_t> cells = FieldCells(row, col, mask.size());
    const ui::Attr normal = cells.empty() ? editColour : before[cells.front()].attr;
    std::string value = original;
    edit::EditField(row, col, mask, value, editColour);

    CheckValue(mask, original, value);
    const fuzz::Screen after = fuzz::TakeScreen();
    for (std::size_t offset = 0; offset < cells.size(); ++offset) {
        const ui::Cell cell = after[cells[offset]];
        fuzz::Check(cell.ch == static_cast<std::uint8_t>(value[offset]) && cell.attr == normal,
                    "the field shows its value in the colour its first cell had");
    }
    CheckOutside(before, after, cells);
    fuzz::Check(ui::ZoneCount() == 0 && !ui::CursorVisible(), "no click zone left, the cursor off");
}

void Form(fuzz::ByteReader& in) {
    const std::size_t count = in.Byte() % 7;
    int currentField = in.Byte() % 12 - 2;
    const ui::Attr editColour = in.Byte();
    std::vector<store::Field> fields;
    store::FieldValues values;
    for (std::size_t i = 0; i < count; ++i) {
        const int row = in.Byte() % ui::kRows + 1;
        const int column = in.Byte() % ui::kCols + 1;
        fields.push_back({row, column, fuzz::MaskText(in, 40)});
        values.push_back(in.Text(40));
    }
    // Up to 30 pairs: more than the list holds.
    const std::string list = in.Text(60);
    std::vector<ui::KeyPair> pairs;
    for (std::size_t i = 0; i + 1 < list.size(); i += 2)
        pairs.push_back({static_cast<std::uint8_t>(list[i]), static_cast<std::uint8_t>(list[i + 1])});
    edit::ExitKeys exitKeys;
    edit::SetExitKeys(exitKeys, pairs);
    fuzz::Typist::Current().Start(in.bytes.subspan(in.next));

    std::vector<std::size_t> fieldCells;
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::size_t> cells =
            FieldCells(fields[i].Row, fields[i].Column, std::max(fields[i].Mask.size(), values[i].size()));
        fieldCells.insert(fieldCells.end(), cells.begin(), cells.end());
    }
    const std::vector<std::string> originals = values;
    const ui::KeyPair last = edit::EditForm(fields, values, currentField, editColour, exitKeys);

    if (count > 0) {
        fuzz::Check(currentField >= 1 && currentField <= static_cast<int>(count), "the current field is one of the form's");
        fuzz::Check(ui::IsControlKey(last, ui::keys::Esc) || edit::IsExitKey(exitKeys, last),
                    "ended by ESC or an exit key");
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] != originals[i]) CheckValue(fields[i].Mask, originals[i], values[i]);
    }
    CheckOutside(fuzz::Background(), fuzz::TakeScreen(), fieldCells);
    fuzz::Check(ui::ZoneCount() == 0 && ui::WindowCount() == 0, "no click zone left");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ui::InitHeadless();
    fuzz::PaintBackground();
    ui::SetIdleHook(fuzz::Typist::OnIdle);
    fuzz::ByteReader in{{data, size}};
    if (in.Byte() % 2 == 0) OneField(in);
    else Form(in);
    return 0;
}
