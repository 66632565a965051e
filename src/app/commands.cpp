// The command dispatch: what the key that ended the form editor does.
#include <algorithm>
#include <string>

#include "app/app.h"
#include "print/print.h"

namespace app {
namespace {

void MoveAd(Shell& shell, std::int64_t step) {
    std::int64_t next = static_cast<std::int64_t>(shell.currentAd) + step;
    shell.currentAd = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX));
}

}  // namespace

std::int32_t TrackJumpTarget(int percent, std::int32_t adCount) {
    // p * count / 100 + 1 = (p * count + 100) / 100, rounded as a whole.
    std::int64_t target = RoundHalfEven(static_cast<std::int64_t>(percent) * adCount + 100, 100);
    return static_cast<std::int32_t>(std::min<std::int64_t>(target, INT32_MAX));
}

void ShowStoreFailure(int error) {
    constexpr ui::Attr kColour = ui::ColourAttr(15, 4);
    ui::OpenWindow(9, 15, 8, 50, kColour, 4, 2);
    ui::WindowText(2, "Die Anzeige wurde NICHT gesichert!");
    ui::WindowText(3, store::ErrorText(error) + ".");
    ui::WindowText(4, "Ihre Eingaben sind noch da.");
    ui::WindowText(6, "Weiter mit irgendeiner Taste");
    ui::FlushKeyboard();
    ui::WaitKey();
    ui::CloseWindow();
}

void DispatchCommand(Shell& shell, int keyCode) {
    switch (keyCode) {
        case 0:
            shell.currentAd = TrackJumpTarget(ui::TrackPosition(), shell.adCount);
            break;
        case 63:
            print::PrintAd(shell.form, shell.values);
            break;
        case 68:
            if (int error = store::StoreAd(shell.adFile, shell.form, shell.currentAd, shell.values); error != 0)
                ShowStoreFailure(error);
            break;
        case 73:
            MoveAd(shell, -1);
            shell.currentField = 1;
            break;
        case 81:
            MoveAd(shell, +1);
            shell.currentField = 1;
            break;
        case 59:
            // The help viewer opens here once the help file exists.
            break;
        case 72:
            if (ui::LeftButtonDown()) MoveAd(shell, -1);
            else --shell.currentField;
            break;
        case 80:
            if (ui::LeftButtonDown()) MoveAd(shell, +1);
            else ++shell.currentField;
            break;
        default:
            break;
    }
}

}  // namespace app
