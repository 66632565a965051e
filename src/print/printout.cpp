// The printed mail-in form: a heading with the rubric, the lines of the ad's text, a separator, field 2 and
// the last field, and a line for date and signature.
#include <string>
#include <vector>

#include "print/printout.h"
#include "sys/sys.h"

namespace print {
namespace {

constexpr int kTextLineWidth = 76;

const std::string kHeading = " --- Anzeige f\x81r das QX-Sulvara --- Rubrik: ";
const std::string kSeparator = " " + std::string(kTextLineWidth, '=');
const std::string kSignature = " Datum / Unterschrift:  ___.___.___  /  ___________________";
const std::string kClosing = " " + std::string(kTextLineWidth, static_cast<char>(sys::cp437::DoubleHorizontal));

// Field i (1-based) of the ad; a value the list does not have prints as an empty field.
const std::string& Value(const store::FieldValues& values, int i) {
    static const std::string none;
    return i >= 1 && i <= static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i - 1)] : none;
}

}  // namespace

std::vector<std::string> MailInFormLines(const store::FormTemplate& form, const store::FieldValues& values) {
    const int last = form.FieldCount();
    std::vector<std::string> lines = {" ", kHeading + Value(values, 1), " "};
    for (int i = 3; i <= last - 1; ++i) {
        const std::string& text = Value(values, i);
        if (text != std::string(kTextLineWidth, ' ')) lines.push_back(" " + text);
    }
    lines.push_back(kSeparator);
    // A form of one field has no field 2: its line is left out; the last field's line stays.
    if (last >= 2) lines.push_back(" " + Value(values, 2));
    lines.push_back(" " + Value(values, last));
    lines.push_back(" ");
    lines.push_back(kSignature);
    lines.push_back(kClosing);
    return lines;
}

}  // namespace print
