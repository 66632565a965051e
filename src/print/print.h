// Printing: the print dialog, which sends the printed mail-in form (print/printout.h) to the printer port.
#pragma once

#include <string>
#include <vector>

#include "print/printout.h"
#include "store/store.h"

namespace print {

// F5: asks in a dialog whether to print (ESC cancels, any other key prints), then sends the ad as the
// mail-in form to the printer port (SULVARA_LPT1) and says when it is done. A printer failure is shown in
// the dialog with its error number and reason; the program goes on. The screen under the dialog is put
// back; neither the form nor the values change. A printer path that is the Ad file (`adFile`, by any name)
// or names one of the program's own files in `programDirectory` (sys::ProgramFileAt) is refused as a
// printer failure, and nothing is written.
void PrintAd(const store::FormTemplate& form, const store::FieldValues& values, const store::FileIdentity& adFile,
             const std::string& programDirectory = {});

}  // namespace print
