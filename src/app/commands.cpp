// The command dispatch: what the key that ended the form editor does.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "help/help.h"
#include "print/print.h"

namespace app {
namespace {

void MoveAd(Shell& shell, std::int64_t step) {
    std::int64_t next = static_cast<std::int64_t>(shell.currentAd) + step;
    shell.currentAd = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX));
}

// The help on the program directory's Help file (its name matched without regard to case, as every file
// of the program), from the start topic, with the key line.
void ShowProgramHelp(const Shell& shell) {
    constexpr std::string_view kHelpFile = "sulvara.qxh";
    constexpr std::string_view kStartTopic = "InseratorenHaus";
    constexpr int kWithKeyLine = 1;
    std::string path = ui::FindFile(shell.programDirectory, kHelpFile);
    if (path.empty()) path = shell.programDirectory + std::string(kHelpFile);
    help::ShowHelp(path, kStartTopic, kWithKeyLine);
}

// The lines of a text whose lines are separated by '\n'.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The message window: the lines (CP437), then "Weiter mit irgendeiner Taste"; waits for a key and restores
// the screen.
void ShowMessage(std::span<const std::string> lines) {
    constexpr ui::Attr kColour = ui::ColourAttr(ui::colour::White, ui::colour::Red);
    // Three lines of text start on row 11; more start higher, so that the window stays in the middle.
    constexpr int kTop = 9, kFrameAndKeyLine = 5, kNarrowest = 50, kMargin = 4, kUsualLines = 3;
    const int count = static_cast<int>(lines.size());
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int width = std::min(ui::kCols - 2, std::max(kNarrowest, static_cast<int>(longest) + kMargin));
    const int left = (ui::kCols - width) / 2 + 1;
    const int top = std::max(2, kTop - std::max(0, count - kUsualLines) / 2);
    ui::OpenWindow(top, left, count + kFrameAndKeyLine, width, kColour, ui::frame::HDouble, ui::shadow::RightBelow);
    for (int i = 0; i < count; ++i) ui::WindowText(2 + i, lines[static_cast<std::size_t>(i)]);
    ui::WindowText(count + 3, "Weiter mit irgendeiner Taste");
    ui::FlushKeyboard();
    ui::ReadKey();
    ui::CloseWindow();
}

}  // namespace

std::int32_t TrackJumpTarget(int percent, std::int32_t adCount) {
    // p * count / 100 + 1 = (p * count + 100) / 100, rounded as a whole.
    std::int64_t target = RoundHalfEven(static_cast<std::int64_t>(percent) * adCount + 100, 100);
    return static_cast<std::int32_t>(std::min<std::int64_t>(target, INT32_MAX));
}

void ShowStoreFailure(const store::StoreResult& result) {
    // A record that replaced the old one is in the file whether or not the disk confirmed it: saying it
    // was not stored would be wrong.
    const bool written = result.stored == store::Stored::NotSynced;
    std::vector<std::string> lines = {written ? "Die Anzeige ist geschrieben, aber vielleicht noch nicht auf der Platte."
                                              : "Die Anzeige wurde NICHT gesichert!"};
    for (std::string& line : Lines(result.problem.empty() ? ui::SystemErrorText(result.error) + "." : result.problem)) {
        lines.push_back(std::move(line));
    }
    lines.emplace_back(written ? "Mit F10 noch einmal sichern." : "Ihre Eingaben sind noch da.");
    ShowMessage(lines);
}

void ShowNotice(std::string_view notice) { ShowMessage(Lines(notice)); }

void DispatchCommand(Shell& shell, int keyCode) {
    using ui::KeyCode;
    namespace keys = ui::keys;
    switch (keyCode) {
        case KeyCode(keys::Track):
            shell.currentAd = TrackJumpTarget(ui::TrackPosition(), shell.adCount);
            break;
        case KeyCode(keys::F5):
            print::PrintAd(shell.form, shell.values, store::IdentityOf(shell.adFile));
            break;
        case KeyCode(keys::F10):
            if (store::StoreResult result = store::StoreAd(shell.adFile, shell.form, shell.currentAd, shell.values);
                !result.ok())
                ShowStoreFailure(result);
            break;
        case KeyCode(keys::PgUp):
            MoveAd(shell, -1);
            shell.currentField = 1;
            break;
        case KeyCode(keys::PgDn):
            MoveAd(shell, +1);
            shell.currentField = 1;
            break;
        case KeyCode(keys::F1):
            ShowProgramHelp(shell);
            break;
        // Up and Down from the keyboard move between fields; from the position bar's arrows, whose
        // button is still down while the key is handled, between ads.
        case KeyCode(keys::Up):
            if (ui::LeftButtonDown()) MoveAd(shell, -1);
            else --shell.currentField;
            break;
        case KeyCode(keys::Down):
            if (ui::LeftButtonDown()) MoveAd(shell, +1);
            else ++shell.currentField;
            break;
        default:
            break;
    }
}

}  // namespace app
