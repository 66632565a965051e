// The print dialog: it asks, sends the printed mail-in form (print/printout.h) to the printer port, and
// says how that went.

#include <string>
#include <vector>

#include "print/print.h"
#include "print/printer_port.h"
#include "sys/sys.h"
#include "ui/ui.h"

namespace print {
namespace {

constexpr int kDialogTop = 10, kDialogLeft = 10, kDialogHeight = 9, kDialogWidth = 60;
constexpr ui::Attr kDialogColour = ui::ColourAttr(ui::colour::White, ui::colour::Red);
bool SendLine(PrinterPort& port, const std::string& line) {
    return SendToPrinter(port, line + "\r\n");
}

PrinterStatus SendForm(const store::FormTemplate& form, const store::FieldValues& values,
                       const store::FileIdentity& adFile) {
    PrinterPort port;
    if (OpenPrinter(port, adFile)) {
        // The first three lines go out before the dialog says it is busy.
        const std::vector<std::string> lines = MailInFormLines(form, values);
        bool sent = SendLine(port, lines[0]) && SendLine(port, lines[1]) && SendLine(port, lines[2]);
        if (sent) {
            ui::ClearWindow();
            ui::WindowText(4, "Bin besch\x84" "ftigt!");
            ui::Flush();  // the terminal shows it while the printer works
        }
        for (std::size_t i = 3; sent && i < lines.size(); ++i) sent = SendLine(port, lines[i]);
    }
    return ClosePrinter(port);
}

// The failure in a window of the dialog's width that grows downwards (and, near the bottom of the screen,
// upwards) to show the whole reason and detail, at least three rows of them; only a detail longer than the
// screen is cut, with "...".
void ShowFailure(const PrinterStatus& status) {
    constexpr int kLeastRows = 4;  // the heading and three rows of reason and detail
    const ui::MessageWindow window{.top = kDialogTop,
                                   .left = kDialogLeft,
                                   .narrowest = kDialogWidth,
                                   .widest = kDialogWidth,
                                   .leastRows = kLeastRows,
                                   .blankRowsUnderPrompt = 1,
                                   .colour = kDialogColour};
    const std::string lines[] = {"Drucken fehlgeschlagen (Fehler " + std::to_string(status.printerError) + ")",
                                 ReasonOf(status), status.detail};
    ui::ShowMessage(window, lines, "Weiter mit irgendeiner Taste!");
}

}  // namespace

std::string ReasonOf(const PrinterStatus& status) {
    return status.error.failed() ? sys::Utf8ToCp437(sys::ErrorMessage(status.error)) : status.finding;
}

void PrintAd(const store::FormTemplate& form, const store::FieldValues& values, const store::FileIdentity& adFile) {
    if (!ui::OpenWindow(kDialogTop, kDialogLeft, kDialogHeight, kDialogWidth, kDialogColour, ui::frame::HDouble,
                        ui::shadow::RightBelow)) {
        return;
    }
    ui::WindowText(3, "Die Anzeige soll gedruckt werden!");
    ui::WindowText(4, "Der Drucker mu\xE1 bereit sein!");
    ui::WindowText(6, "Zum Drucken irgendeine Taste!  ESC = Abbrechen");
    // Why: docs/behaviour.md#keys-typed-before-a-message
    ui::FlushKeyboard();
    if (ui::IsControlKey(ui::ReadKey(), ui::keys::Esc)) {
        ui::CloseWindow();
        return;
    }

    const PrinterStatus status = SendForm(form, values, adFile);
    if (status.ok()) {
        ui::ClearWindow();
        ui::WindowText(4, "FERTIG!");
        ui::ReadKey();  // a key typed while printing ends this wait at once
        ui::CloseWindow();
    } else {
        ui::CloseWindow();  // the message takes the dialog's place
        ShowFailure(status);
    }
}

}  // namespace print
