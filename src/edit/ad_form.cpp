// The ad form: the Form template's lines with the current ad's values in its fields.

#include <algorithm>
#include <string_view>
#include <vector>

#include "edit/edit.h"

namespace edit {

sys::Error DrawAdForm(const store::FormTemplate& form, store::AdFile& adFile, store::FieldValues& values, int top,
                      int left, ui::Attr textColour, ui::Attr fieldColour, std::int32_t adNumber) {
    // Lines are clipped at the form area's edges, so that a long one cannot run on over the rows below,
    // the position bar and the buttons.
    const int lines = std::min(form.LineCount(), store::kFormAreaLines);
    for (int i = 0; i < lines; ++i) {
        const std::string_view line = form.FormLines[i];
        ui::WriteText(top + i, left, line.substr(0, store::kFormAreaColumns), textColour);
    }

    if (sys::Error error = store::ReadAd(adFile, form, adNumber, values); error.failed()) return error;

    for (std::size_t i = 0; i < form.Fields.size(); ++i) {
        const store::Field& field = form.Fields[i];
        ui::WriteText(top + field.Row - 1, left + field.Column - 1, values[i], fieldColour);
    }
    return {};
}

ui::KeyPair EditAdForm(const store::FormTemplate& form, store::FieldValues& values, int& currentField, int top,
                       int left, ui::Attr editColour, const ExitKeys& exitKeys) {
    // The fields at their places on the screen.
    std::vector<store::Field> onScreen = form.Fields;
    for (store::Field& field : onScreen) {
        field.Row += top - 1;
        field.Column += left - 1;
    }
    const int fields = form.FieldCount();
    if (currentField < 1) currentField = fields;
    else if (currentField > fields) currentField = 1;

    return EditForm(onScreen, values, currentField, editColour, exitKeys);
}

}  // namespace edit
