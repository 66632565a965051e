// The print dialog and the printed mail-in form: a heading with the rubric, the lines of the ad's text,
// a separator, field 2 and the last field, and a line for date and signature.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "print/print.h"
#include "print/printer_port.h"
#include "ui/ui.h"

namespace print {
namespace {

constexpr int kDialogTop = 10, kDialogLeft = 10, kDialogHeight = 9, kDialogWidth = 60;
constexpr ui::Attr kDialogColour = ui::ColourAttr(ui::colour::White, ui::colour::Red);
constexpr int kTextLineWidth = 76;
constexpr int kMessageWidth = 56;  // longest message row, a blank left free on either side of the frame

const std::string kHeading = " --- Anzeige f\x81r das QX-Sulvara --- Rubrik: ";
const std::string kSeparator = " " + std::string(kTextLineWidth, '=');
const std::string kSignature = " Datum / Unterschrift:  ___.___.___  /  ___________________";
const std::string kClosing = " " + std::string(kTextLineWidth, static_cast<char>(ui::cp437::DoubleHorizontal));

// Field i (1-based) of the ad; a value the list does not have prints as an empty field.
const std::string& Value(const store::FieldValues& values, int i) {
    static const std::string none;
    return i >= 1 && i <= static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i - 1)] : none;
}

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

// The rows of at most kMessageWidth characters that `text` takes, broken at a blank where there is one.
std::vector<std::string> MessageRows(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        std::size_t take = text.size();
        if (take > static_cast<std::size_t>(kMessageWidth)) {
            std::size_t blank = text.rfind(' ', kMessageWidth);
            take = blank != std::string_view::npos && blank > 0 ? blank : kMessageWidth;
        }
        out.emplace_back(text.substr(0, take));
        text.remove_prefix(take);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return out;
}

// The failure in a window of the dialog's width that grows downwards (and, near the bottom of the screen,
// upwards) to show the whole reason and detail; only a detail longer than the screen is cut, with "...".
void ShowFailure(const PrinterStatus& status) {
    std::vector<std::string> rows = MessageRows(status.reason);
    for (std::string& row : MessageRows(status.detail)) rows.push_back(std::move(row));
    // The dialog's rows: a blank line, the heading, the texts (at least three rows, the last of them may
    // stay blank), the key prompt, a blank line.
    constexpr int kFrameAndFixedRows = 6, kLeastTextRows = 3;
    constexpr int kHighestTop = 2, kLowestBottom = ui::kRows - 1;  // the shadow needs the row below
    const int mostRows = kLowestBottom - kHighestTop + 1 - kFrameAndFixedRows;
    if (static_cast<int>(rows.size()) > mostRows) {
        rows.resize(static_cast<std::size_t>(mostRows));
        std::string& last = rows.back();
        last = last.substr(0, kMessageWidth - 3) + "...";
    }
    const int textRows = std::max(kLeastTextRows, static_cast<int>(rows.size()));
    const int height = kFrameAndFixedRows + textRows;
    const int top = std::min(kDialogTop, kLowestBottom - height + 1);

    ui::CloseWindow();
    ui::OpenWindow(top, kDialogLeft, height, kDialogWidth, kDialogColour, ui::frame::HDouble,
                   ui::shadow::RightBelow);
    ui::WindowText(2, "Drucken fehlgeschlagen (Fehler " + std::to_string(status.error) + ")");
    int line = 3;
    for (const std::string& row : rows) ui::WindowText(line++, row);
    ui::WindowText(3 + textRows, "Weiter mit irgendeiner Taste!");
    // Keys pressed while the printer kept the program waiting must not close the message unseen.
    ui::FlushKeyboard();
    ui::ReadKey();
}

}  // namespace

std::vector<std::string> MailInFormLines(const store::FormTemplate& form, const store::FieldValues& values) {
    const int last = form.FieldCount;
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

void PrintAd(const store::FormTemplate& form, const store::FieldValues& values, const store::FileIdentity& adFile) {
    if (!ui::OpenWindow(kDialogTop, kDialogLeft, kDialogHeight, kDialogWidth, kDialogColour, ui::frame::HDouble,
                        ui::shadow::RightBelow)) {
        return;
    }
    ui::WindowText(3, "Die Anzeige soll gedruckt werden!");
    ui::WindowText(4, "Der Drucker mu\xE1 bereit sein!");
    ui::WindowText(6, "Zum Drucken irgendeine Taste!  ESC = Abbrechen");
    ui::FlushKeyboard();
    ui::ReadKey();
    if (ui::IsControlKey(ui::LastKey(), ui::keys::Esc)) {
        ui::CloseWindow();
        return;
    }

    PrinterStatus status = SendForm(form, values, adFile);
    if (status.error == 0) {
        ui::ClearWindow();
        ui::WindowText(4, "FERTIG!");
        ui::ReadKey();  // a key typed while printing ends this wait at once
    } else {
        ShowFailure(status);
    }
    ui::CloseWindow();
}

}  // namespace print
