// The application shell: start-up and configuration, the main screen and main loop, the command dispatch.
// It is the only part of the program that knows every subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "edit/edit.h"
#include "help/help.h"
#include "store/store.h"
#include "ui/ui.h"

namespace app {

// The three main colours of a colour scheme and the help viewer's colour set that goes with it.
struct ColourScheme {
    ui::Attr formText;
    ui::Attr field;
    ui::Attr bar;
    int helpColourSet;
};
constexpr ColourScheme kScheme1{ui::ColourAttr(ui::colour::LightGreen, ui::colour::Blue),
                                ui::ColourAttr(ui::colour::White, ui::colour::Blue),
                                ui::ColourAttr(ui::colour::White, ui::colour::LightRed), 1};
constexpr ColourScheme kScheme2{ui::ColourAttr(ui::colour::Yellow, ui::colour::Black),
                                ui::ColourAttr(ui::colour::LightGrey, ui::colour::Black),
                                ui::ColourAttr(ui::colour::Red, ui::colour::LightGrey), 2};

// The shared state of the shell, alive for the whole run.
struct Shell {
    std::int32_t currentAd = 1;
    int currentField = 1;  // brought into range by the form editor
    std::int32_t adCount = 0;
    std::int32_t lastLoadedAd = 0;
    std::string adNumberText;
    bool embedded = false;
    ColourScheme colours = kScheme1;
    std::string programDirectory;
    int positionBar = -1;  // handle of the position bar's track
    store::FormTemplate form;
    store::AdFile adFile;
    store::FieldValues values;
    edit::ExitKeys exitKeys;  // the keys besides ESC that end the form editor
    help::HelpState help;     // the help viewer's colours, window and back record
    std::string startNotice;  // what the start has to say once the main screen is up; shown once
};

// ---- Start-up and configuration (startup.cpp)

// The answers to --help and --version (UTF-8): the German usage, naming the program directory where the
// files are, and the program's name with the version of its title line.
std::string UsageText(const std::string& programDirectory);
std::string VersionText();
// Before anything else, the terminal included: when an argument is --help or --version, writes its answer
// to standard output and gives the exit status (0, or 1 when it cannot be written). Nothing otherwise.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv);

// True when the command line (the arguments joined by blanks) asks for embedded mode: blanks at both ends
// removed, lower case, its first eight characters "/svshell".
bool IsEmbeddedCommandLine(std::string_view commandLine);
// The palette number of the Configuration file's first line: with every blank removed, a line whose first
// eight characters are "PALETTE=" in any case gives the value of its last character when that is a
// digit; anything else gives 0.
int PaletteNumber(std::string_view firstLine);
ColourScheme SchemeForPalette(int palette);  // scheme 2 above 5, else scheme 1
// The line shown instead of the screen while the terminal, of `cols` x `rows`, is smaller than 80 x 25
// (UTF-8).
std::string SizeNoticeText(int cols, int rows);
// The refusal to start when a terminal setting (ui::setting) has a value it does not take (CP437): the
// variable, its value and what it takes.
std::string BadSettingText(std::string_view name, std::string_view value);
// Everything before the main screen: the platform layer, self-check, command line, colour scheme.
void StartUp(Shell& shell, int argc, char** argv);
// The application's cursor switch, which the editors call.
void CursorSwitch(int on);
// The idle hook, called while the program waits for a key: nothing to do in this program.
void IdleHook();

// ---- What the program says of a failed system call (failures.cpp)

// Its German sentence (CP437) with the full stop, for a message or the error report.
std::string Sentence(const sys::Error& error);
// Ends the program with the error report: the DOS error number of the failure, the place in the program
// (pgm-ctr) and the sentence.
[[noreturn]] void EndWithReport(const sys::Error& error, int place);
// The place of a failure while the program starts (the form, the Ad file, its journal, the program
// directory).
int StartPlace(sys::Doing doing);

// ---- Main screen and main loop (main_loop.cpp)

// a / b rounded to the nearest whole number, a half to the even neighbour (b > 0, a >= 0).
std::int64_t RoundHalfEven(std::int64_t a, std::int64_t b);
// The position bar's percentage for the current ad: 100 * (ad - 1) / max(count, 1), rounded half to even.
int SliderPercent(std::int32_t currentAd, std::int32_t adCount);
// The program's reads of the Ad file: as store::ReadAdCount and store::ReadAd, but a failure ends the
// program with the error report: the form cannot go on without its ads.
std::int32_t CountAds(const Shell& shell);
void LoadAd(Shell& shell, std::int32_t n);
void BuildMainScreen(Shell& shell);
void WriteStatusLine(const Shell& shell);
// The main loop; returns when the user ends the program (ESC, F2 or the button " ESC ").
void RunMainLoop(Shell& shell);
[[noreturn]] void EndProgram(Shell& shell);

// ---- Command dispatch (commands.cpp)

// The ad chosen on the position bar's track: p * count / 100 + 1, rounded half to even.
std::int32_t TrackJumpTarget(int percent, std::int32_t adCount);
// Carries out the command of the key that ended the form editor; other keys do nothing.
void DispatchCommand(Shell& shell, ui::KeyPair key);
// The German message window for an F10 that did not store the ad, or stored it without the disk
// confirming it; waits for a key and restores the screen.
void ShowStoreFailure(const store::StoreResult& result);
// The same window for what the start has to say once the main screen is up (lines separated by '\n').
void ShowNotice(std::string_view notice);

}  // namespace app
