// The command dispatch: what the key that ended the form editor does.
#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "help/help.h"
#include "print/print.h"
#include "sys/sys.h"

namespace app {
namespace {

void MoveAd(Shell& shell, std::int64_t step) {
    std::int64_t next = static_cast<std::int64_t>(shell.currentAd) + step;
    shell.currentAd = static_cast<std::int32_t>(std::clamp<std::int64_t>(next, INT32_MIN, INT32_MAX));
}

// The help on the program directory's Help file (its name matched without regard to case, as every file
// of the program), from the start topic, with the key line.
void ShowProgramHelp(Shell& shell) {
    constexpr std::string_view kHelpFile = "sulvara.qxh";
    constexpr std::string_view kStartTopic = "InseratorenHaus";
    constexpr int kWithKeyLine = 1;
    std::string path = sys::FindFile(shell.programDirectory, kHelpFile);
    if (path.empty()) path = shell.programDirectory + std::string(kHelpFile);
    const int status = help::ShowHelp(shell.help, path, kStartTopic, kWithKeyLine);
    // Why: docs/behaviour.md#f1-without-a-help-file
    // Without a Help file that can be shown (missing, not a help file, no memory for the viewer) F1 shows
    // nothing, as it always has: the form stays as it was and the user goes on. Nothing is said about it.
    static_cast<void>(status);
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

// The program's message window, red over the middle of the form: the lines (CP437), a blank row, then
// "Weiter mit irgendeiner Taste"; waits for a key and restores the screen.
void ShowMessage(std::span<const std::string> lines) {
    const ui::MessageWindow window{.top = 9,
                                   .narrowest = 50,
                                   .leastRows = std::max(4, static_cast<int>(lines.size()) + 1),
                                   .colour = ui::ColourAttr(ui::colour::White, ui::colour::Red)};
    ui::ShowMessage(window, lines, "Weiter mit irgendeiner Taste");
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
    // A reader beside the program held the record's bytes: nothing is wrong, F10 only has to come again.
    const bool beingRead = !written && result.error.number == EWOULDBLOCK;
    std::vector<std::string> lines = {written     ? "Die Anzeige ist geschrieben, aber vielleicht noch nicht auf der Platte."
                                      : beingRead ? "Die Anzeige ist noch NICHT gesichert!"
                                                  : "Die Anzeige wurde NICHT gesichert!"};
    const std::string problem = !result.problem.empty() ? result.problem : Sentence(result.error);
    for (std::string& line : Lines(problem)) lines.push_back(std::move(line));
    lines.emplace_back(written     ? "Mit F10 noch einmal sichern."
                       : beingRead ? "Ihre Eingaben sind noch da. Bitte gleich noch einmal F10."
                                   : "Ihre Eingaben sind noch da.");
    ShowMessage(lines);
}

void ShowNotice(std::string_view notice) { ShowMessage(Lines(notice)); }

void DispatchCommand(Shell& shell, ui::KeyPair key) {
    namespace keys = ui::keys;
    if (key == keys::Track) {
        shell.currentAd = TrackJumpTarget(ui::TrackPosition(), shell.adCount);
    } else if (key == keys::F5) {
        print::PrintAd(shell.form, shell.values, store::IdentityOf(shell.adFile));
    } else if (key == keys::F10) {
        if (store::StoreResult result = store::StoreAd(shell.adFile, shell.form, shell.currentAd, shell.values);
            !result.ok())
            ShowStoreFailure(result);
    } else if (key == keys::PgUp) {
        MoveAd(shell, -1);
        shell.currentField = 1;
    } else if (key == keys::PgDn) {
        MoveAd(shell, +1);
        shell.currentField = 1;
    } else if (key == keys::F1) {
        ShowProgramHelp(shell);
    } else if (key == keys::Up) {
        // Why: docs/behaviour.md#keys-that-clicks-send
        // Up and Down from the keyboard move between fields; from the position bar's arrows, whose button
        // is still down while the key is handled, between ads.
        if (ui::LeftButtonDown()) MoveAd(shell, -1);
        else --shell.currentField;
    } else if (key == keys::Down) {
        if (ui::LeftButtonDown()) MoveAd(shell, +1);
        else ++shell.currentField;
    }
}

}  // namespace app
