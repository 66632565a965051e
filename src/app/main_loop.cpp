// The main screen, the main loop and the end of the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.h"

namespace app {
namespace {

constexpr std::string_view kTitle =
    "          Novarelikta Sulvara            -          INSERATORENHAUS 1.0         ";
constexpr std::string_view kStatusText =
    "    Datei: ANZEIGEN.DAT                                   Kleinanzeige Nr.";
constexpr int kFormTop = 3;
constexpr int kFormLeft = 1;
// The main window (standalone) or box (embedded) over rows 1 or 2 to 24, the status line below it, the
// position bar in column 79 from row 3 to 23, and the button bar on rows 22 to 24.
constexpr int kMainHeight = 24;
constexpr int kStatusRow = 25;
constexpr int kBarRow = 3, kBarColumn = 79, kBarLength = 21;
constexpr int kButtonRow = 22, kButtonBarRows = 3, kButtonBarColumns = 78;
// The exit screen's text starts on row 4; the cursor ends on row 11.
constexpr int kExitTextRow = 4, kExitCursorRow = 11;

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

// The key that ends the program besides ESC.
constexpr ui::KeyPair kUnseenEndKeys[] = {ui::keys::F2};

// The keys that end the form editor, besides ESC.
constexpr ui::KeyPair kExitKeys[] = {ui::keys::F1,  ui::keys::F2,    ui::keys::F5, ui::keys::PgUp, ui::keys::PgDn,
                                     ui::keys::F10, ui::keys::Track, ui::keys::Up, ui::keys::Down};

// Places of the error report (pgm-ctr) for the main loop's reads of the Ad file.
constexpr int kPlaceCountAds = 2001;
constexpr int kPlaceLoadAdLength = 2002;
constexpr int kPlaceLoadAdRead = 2003;

void LoadTemplateOrRefuse(Shell& shell) {
    store::Outcome outcome = store::LoadFormTemplate(shell.programDirectory + "Sulvara.use",
                                                     shell.programDirectory + "anzeigen.dat", shell.form,
                                                     shell.adFile, shell.values);
    if (outcome.ok()) {
        shell.startNotice = outcome.notice;
        return;
    }
    if (outcome.message.empty()) EndWithReport(outcome.error, StartPlace(outcome.error.doing));
    // A refusal: after the failure that caused it, when one did.
    ui::Refuse(outcome.error.failed() ? Sentence(outcome.error) + " " + outcome.message : outcome.message);
}

// A failed read of ad n (or of the file's length, at `lengthPlace`) ends the program.
[[noreturn]] void EndWithReadFailure(const sys::Error& error, int lengthPlace) {
    EndWithReport(error, error.doing == sys::Doing::ReadAdFileLength ? lengthPlace : kPlaceLoadAdRead);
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
        // Row 1 belongs to the calling shell.
        ui::DrawBox(2, 1, kMainHeight - 1, ui::kCols, c.field, ui::frame::Blank, ui::shadow::None, true);
    } else {
        ui::ClearScreen();
        ui::OpenWindow(1, 1, kMainHeight, ui::kCols, c.field, ui::frame::Blank, ui::shadow::None);
        ui::WindowTitle(ui::title::TopCentre, kTitle, c.bar);
    }
    ui::FillBlock(kStatusRow, 1, 1, ui::kCols, ' ', c.bar);
    shell.positionBar = ui::ScrollBar(kBarRow, kBarColumn, kBarLength);
    constexpr std::uint8_t kNoHighlight = 0;
    for (const Button& b : kButtons) ui::HotKeyButton(kButtonRow, b.col, b.label, b.caption, kNoHighlight, b.key);
    ui::SetColours(kButtonRow, 1, kButtonBarRows, kButtonBarColumns, c.field);
    edit::SetExitKeys(shell.exitKeys, kExitKeys);
    shell.currentAd = 1;
    shell.currentField = 1;
    LoadTemplateOrRefuse(shell);
    if (sys::Error error = edit::DrawAdForm(shell.form, shell.adFile, shell.values, kFormTop, kFormLeft, c.formText,
                                            c.field, shell.currentAd);
        error.failed()) {
        EndWithReadFailure(error, kPlaceLoadAdLength);
    }
}

std::int32_t CountAds(const Shell& shell) {
    std::int32_t count = 0;
    if (sys::Error error = store::ReadAdCount(shell.adFile, count); error.failed()) EndWithReport(error, kPlaceCountAds);
    return count;
}

void LoadAd(Shell& shell, std::int32_t n) {
    if (sys::Error error = store::ReadAd(shell.adFile, shell.form, n, shell.values); error.failed()) {
        EndWithReadFailure(error, kPlaceLoadAdLength);
    }
}

// The status text, the ad number and one blank; blanks after it, so that nothing of a longer number stays.
// Up to five digits the number fits (the fifth ending in column 80, its blank cut); a longer one takes
// away blanks in front of "Kleinanzeige Nr.", so that it shows whole: a wrong number is worse than a moved
// text.
void WriteStatusLine(const Shell& shell) {
    std::string line(kStatusText);
    line += shell.adNumberText;
    line += ' ';
    const std::size_t fits = ui::kCols + 1;  // the trailing blank may fall off the row
    if (line.size() > fits) {
        const std::size_t label = kStatusText.find("Kleinanzeige");
        const std::size_t blanks = label - (kStatusText.find_last_not_of(' ', label - 1) + 1);
        const std::size_t take = std::min(line.size() - fits, blanks - 1);  // one blank stays before it
        line.erase(label - take, take);
    }
    line.resize(ui::kCols, ' ');
    ui::WriteText(kStatusRow, 1, line, shell.colours.bar);
}

void RunMainLoop(Shell& shell) {
    for (;;) {
        shell.adCount = CountAds(shell);
        ui::SetScrollPosition(shell.positionBar, SliderPercent(shell.currentAd, shell.adCount));
        if (shell.currentAd != shell.lastLoadedAd) {
            LoadAd(shell, shell.currentAd);
            shell.lastLoadedAd = shell.currentAd;
            char text[16];
            std::snprintf(text, sizeof text, " %d", static_cast<int>(shell.currentAd));
            shell.adNumberText = text;
        }
        WriteStatusLine(shell);
        if (!shell.startNotice.empty()) {
            ShowNotice(shell.startNotice);
            shell.startNotice.clear();
        }
        // Why: docs/behaviour.md#the-hidden-screen
        // On the form, F2 ends the program like ESC, also while the screen cannot be seen; in the dialogs
        // only ESC acts unseen.
        ui::SetUnseenKeys(kUnseenEndKeys);
        const ui::KeyPair key = edit::EditAdForm(shell.form, shell.values, shell.currentField, kFormTop, kFormLeft,
                                                 shell.colours.field, shell.exitKeys);
        ui::SetUnseenKeys({});
        // F2 is also the button " ESC ". The character code of ← typed as a character is ESC's as well: the
        // pair tells them apart.
        if (ui::IsControlKey(key, ui::keys::Esc) || key == ui::keys::F2) return;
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
    ui::SetCursor(kExitTextRow, 1);
    ui::ShowCursor(true);
    ui::LeaveScreen();  // the whole terminal, also one too small for the screen or one row short of it
    ui::PrintText("Novarelikta Sulvara - Inseratorenhaus 1.1\r\n\r\n");
    ui::PrintText("Mit Dank an alle, die unser Heft mit ihren Anzeigen lebendig halten.\r\n\r\n\n");
    ui::PrintText("Tsch\x81ssi, schau mal wieder 'rein ! \r\n\r");
    ui::SetCursor(kExitCursorRow, 1);
    ui::ShowCursor(true);
    ui::Exit(0);
}

}  // namespace app
