// The main screen, the main loop and the end of the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "edit/edit.h"

namespace app {
namespace {

constexpr std::string_view kTitle =
    "          Novarelikta Sulvara            -          INSERATORENHAUS 1.0         ";
constexpr std::string_view kStatusText =
    "    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr.";
constexpr int kFormTop = 3;
constexpr int kFormLeft = 1;

struct Button {
    int col;
    std::string_view label;
    std::string_view caption;
    ui::KeyPair key;
};
constexpr Button kButtons[] = {
    {10, " F1 ", "   Hilfe   ", ui::keys::F1},
    {25, " F5 ", "  Drucken  ", ui::keys::F5},
    {40, " ESC ", "    Ende   ", ui::keys::F2},
    {55, " F10 ", "  Sichern  ", ui::keys::F10},
};

// The keys that end the form editor, besides ESC: F1, F2, F5, PgUp, PgDn, F10, the position bar's track,
// Up, Down.
constexpr char kExitKeys[] = {0, 59, 0, 60, 0, 63, 0, 73, 0, 81, 0, 68, 0, 0, 0, 72, 0, 80};

void LoadTemplateOrRefuse(Shell& shell) {
    store::Outcome outcome = store::LoadFormTemplate(shell.programDirectory + "Sulvara.use",
                                                     shell.programDirectory + "anzeigen.dat", shell.form,
                                                     shell.adFile, shell.values);
    if (!outcome.ok()) ui::Refuse(outcome.message);
}

}  // namespace

std::int64_t RoundHalfEven(std::int64_t a, std::int64_t b) {
    std::int64_t quotient = a / b, twice = 2 * (a % b);
    if (twice > b || (twice == b && quotient % 2 != 0)) ++quotient;
    return quotient;
}

int SliderPercent(std::int32_t currentAd, std::int32_t adCount) {
    return static_cast<int>(RoundHalfEven(100 * (static_cast<std::int64_t>(currentAd) - 1), std::max(adCount, 1)));
}

void BuildMainScreen(Shell& shell) {
    const ColourScheme& c = shell.colours;
    if (shell.embedded) {
        ui::DrawBox(2, 1, 23, 80, c.field, 0, 0, true);
    } else {
        ui::ClearScreen();
        ui::OpenWindow(1, 1, 24, 80, c.field, 0, 0);
        ui::WindowTitle(2, kTitle, c.bar);
    }
    ui::FillBlock(25, 1, 1, 80, ' ', c.bar);
    shell.positionBar = ui::ScrollBar(3, 79, 21);
    for (const Button& b : kButtons) ui::HotKeyButton(22, b.col, b.label, b.caption, 0, b.key);
    ui::SetColours(22, 1, 3, 78, c.field);
    edit::SetExitKeys(std::string_view(kExitKeys, sizeof kExitKeys));
    shell.currentAd = 1;
    shell.currentField = 1;
    LoadTemplateOrRefuse(shell);
    edit::DrawAdForm(shell.form, shell.adFile, shell.values, kFormTop, kFormLeft, c.formText, c.field,
                     shell.currentAd);
}

// The status text, the ad number and one blank; blanks after it, so that nothing of a longer number stays.
// A number of five digits or more is cut at column 80.
void WriteStatusLine(const Shell& shell) {
    std::string line(kStatusText);
    line += shell.adNumberText;
    line += ' ';
    line.resize(ui::kCols, ' ');
    ui::WriteText(25, 1, line, shell.colours.bar);
}

void RunMainLoop(Shell& shell) {
    for (;;) {
        shell.adCount = store::CountAds(shell.adFile);
        ui::SetScrollPosition(shell.positionBar, SliderPercent(shell.currentAd, shell.adCount));
        if (shell.currentAd != shell.lastLoadedAd) {
            store::LoadAd(shell.adFile, shell.form, shell.currentAd, shell.values);
            shell.lastLoadedAd = shell.currentAd;
            char text[16];
            std::snprintf(text, sizeof text, " %d", static_cast<int>(shell.currentAd));
            shell.adNumberText = text;
        }
        WriteStatusLine(shell);
        edit::EditAdForm(shell.form, shell.values, shell.currentField, kFormTop, kFormLeft, shell.colours.field);
        int key = ui::LastKeyCode();
        if (key == 27 || key == 60) return;
        DispatchCommand(shell, key);
        std::int64_t highest = static_cast<std::int64_t>(shell.adCount) + 1;
        shell.currentAd = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(shell.currentAd, 1, std::min<std::int64_t>(highest, INT32_MAX)));
    }
}

void EndProgram(Shell& shell) {
    store::CloseAdFile(shell.adFile);
    if (shell.embedded) ui::Exit(0);
    ui::ClearScreen();
    ui::SetCursor(4, 1);
    ui::ShowCursor(true);
    ui::Flush();
    ui::PrintText("Novarelikta Sulvara - Inseratorenhaus 1.1\r\n\r\n");
    ui::PrintText("Mit Dank an alle, die unser Heft mit ihren Anzeigen lebendig halten.\r\n\r\n\n");
    ui::PrintText("Tsch\x81ssi, schau mal wieder 'rein ! \r\n\r");
    ui::SetCursor(11, 1);
    ui::ShowCursor(true);
    ui::Exit(0);
}

}  // namespace app
