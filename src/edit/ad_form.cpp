// The ad form: the Form template's lines with the current ad's values in its fields.

#include <algorithm>
#include <string_view>
#include <vector>

#include "edit/edit.h"

namespace edit {
namespace {

// Fields are listed by count; a list that holds fewer entries limits what is drawn or edited.
int FieldsHeld(const store::FormTemplate& form) {
    return std::min({form.FieldCount, int(form.FieldRows.size()), int(form.FieldColumns.size()),
                     int(form.FieldMasks.size())});
}

}  // namespace

sys::Error DrawAdForm(const store::FormTemplate& form, store::AdFile& adFile, store::FieldValues& values, int top,
                      int left, ui::Attr textColour, ui::Attr fieldColour, std::int32_t adNumber) {
    // Lines are clipped at the form area's edges, so that a long one cannot run on over the rows below,
    // the position bar and the buttons.
    const int lines = std::min({form.LineCount, int(form.FormLines.size()), store::kFormAreaLines});
    for (int i = 0; i < lines; ++i) {
        const std::string_view line = form.FormLines[i];
        ui::WriteText(top + i, left, line.substr(0, store::kFormAreaColumns), textColour);
    }

    if (sys::Error error = store::ReadAd(adFile, form, adNumber, values); error.failed()) return error;

    const int fields = std::min(FieldsHeld(form), int(values.size()));
    for (int i = 0; i < fields; ++i)
        ui::WriteText(top + form.FieldRows[i] - 1, left + form.FieldColumns[i] - 1, values[i], fieldColour);
    return {};
}

ui::KeyPair EditAdForm(const store::FormTemplate& form, store::FieldValues& values, int& currentField, int top,
                       int left, ui::Attr editColour, const ExitKeys& exitKeys) {
    const int fields = FieldsHeld(form);
    std::vector<int> rows(fields), columns(fields);
    for (int i = 0; i < fields; ++i) {
        rows[i] = top + form.FieldRows[i] - 1;
        columns[i] = left + form.FieldColumns[i] - 1;
    }
    if (int(values.size()) < fields) values.resize(fields);

    if (currentField < 1) currentField = fields;
    else if (currentField > fields) currentField = 1;

    return EditForm(fields, currentField, rows, columns, std::span(form.FieldMasks).first(fields), values,
                    editColour, exitKeys);
}

}  // namespace edit
