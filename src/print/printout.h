// The printed mail-in form, without the terminal: the print dialog sends it to the printer, and the Ad
// file tool's text export writes it.
#pragma once

#include <string>
#include <vector>

#include "store/store.h"

namespace print {

// The lines of the printed mail-in form for an ad, without line ends (CP437): a heading with the rubric,
// the ad's non-blank text lines, a separator, field 2 and the last field, and a line for date and
// signature.
std::vector<std::string> MailInFormLines(const store::FormTemplate& form, const store::FieldValues& values);

}  // namespace print
