// Start-up: the platform layer, the integrity self-check, the command line and the colour scheme.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "help/help.h"
#include "sulvara_version.h"
#include "sys/sys.h"

namespace app {

// Builds the German usage text for --help; the file list names the program directory that is
// passed in.
std::string UsageText(const std::string& programDirectory) {
    // An empty directory, which is what ProgramDirectory yields when it finds none, is replaced by
    // a phrase so the file list still reads as a sentence.
    const std::string where = programDirectory.empty() ? "im Verzeichnis des Programms" : programDirectory;
    return "Aufruf: sulvara [/svshell]\n"
           "        sulvara --help | --version\n"
           "\n"
           "Sulvara nimmt Kleinanzeigen für das Diskettenmagazin an: eine Anzeige nach der\n"
           "anderen in einem Formular auf dem Bildschirm. F10 sichert, F5 druckt, F1 zeigt\n"
           "die Hilfe, ESC beendet. Es braucht ein Terminal von mindestens 80 x 25 Zeichen.\n"
           "\n"
           "  /svshell       aus der Menü-Shell des Magazins gestartet: Zeile 1 bleibt\n"
           "                 der Shell, am Ende kein Abschiedsbildschirm\n"
           "  --help         zeigt diese Hilfe\n"
           "  --version      zeigt Programmname und Version\n"
           "\n"
           "Umgebungsvariablen:\n"
           "  SULVARA_LPT1   wohin F5 druckt: nicht gesetzt oder leer in die\n"
           "                 Druckwarteschlange (lp), ein Pfad an eine Datei oder ein\n"
           "                 Gerät angehängt, \"|Befehl\" in einen Befehl (/bin/sh -c)\n"
           "  ESCDELAY       Millisekunden, die nach ESC auf den Rest einer Tastenfolge\n"
           "                 gewartet wird (Vorgabe 50); bei langsamen Verbindungen\n"
           "                 höher setzen, etwa ESCDELAY=300\n"
           "  SULVARA_COLORS 16, 256 oder rgb: die Farben als die 16 des Terminals, als\n"
           "                 256er-Palette oder genau; sonst nach TERM und COLORTERM\n"
           "  SULVARA_MOUSE  1 oder 0: die Maus an oder aus (Vorgabe: an, nur in GNU\n"
           "                 screen aus, das dann ein einzelnes ESC zurückhält)\n"
           "\n"
           "Dateien, alle im Programmverzeichnis " + where + ":\n"
           "  Sulvara.use    das Formular (Formulardatei)\n"
           "  ANZEIGEN.DAT   die Anzeigen (Anzeigendatei), beim ersten Start angelegt\n"
           "  SULVARA.QXI    freiwillig: PALETTE=n in der ersten Zeile; n über 5 wählt\n"
           "                 das zweite Farbschema\n"
           "  sulvara.qxh    die Hilfe\n"
           "  man/sulvara.1  die Handbuchseite\n";
}

std::string VersionText() { return "sulvara (Novarelikta Sulvara - Inseratorenhaus) " SULVARA_VERSION "\n"; }

// Checks the arguments in order and answers the first --help or --version; every other argument is
// skipped. Returns the exit status (0 when WriteAll reports 0, otherwise 1), or nullopt when
// neither option appears, so start-up goes on.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string answer;
        if (argument == "--help") answer = UsageText(sys::ProgramDirectory());
        else if (argument == "--version") answer = VersionText();
        else continue;
        return sys::WriteAll(1, answer) == 0 ? 0 : 1;
    }
    return std::nullopt;
}

// Builds the notice shown while the terminal is too small; cols and rows are its current size. In
// embedded mode the remark that one row fewer is enough is left out.
std::string SizeNoticeText(int cols, int rows) {
    // ×, which code page 437 does not have, between no-break spaces: a size is never broken over two rows.
    const std::string times = "\xC2\xA0\xC3\x97\xC2\xA0";
    // Standalone, a terminal one row short shows all but the title.
    const std::string alsoEnough = ui::Embedded() ? "" : " (" + std::to_string(ui::kCols) + times +
                                                             std::to_string(ui::kRows - 1) + " gen\xC3\xBCgt)";
    return "Sulvara braucht ein Fenster von " + std::to_string(ui::kCols) + times + std::to_string(ui::kRows) +
           " Zeichen" + alsoEnough + ", dieses hat " + std::to_string(cols) + times + std::to_string(rows) +
           ". Bis dahin z\xC3\xA4hlt nur ESC, andere Tasten bleiben ohne Wirkung.";
}

// Any name other than ui::setting::Colours gets the mouse wording, so only the colour and mouse
// settings may be passed here.
std::string BadSettingText(std::string_view name, std::string_view value) {
    const std::string_view allowed =
        name == ui::setting::Colours
            ? "Erlaubt sind 16, 256 und rgb; ohne sie richten sich die Farben nach dem Terminal."
            : "Erlaubt sind 1 (Maus an) und 0 (Maus aus); ohne sie ist die Maus an, au\xE1" "er in GNU screen.";
    // The value is converted to code page 437 before it is put into the message.
    return "Die Umgebungsvariable " + std::string(name) + " hat den Wert \xAF" + sys::Utf8ToCp437(value) +
           "\xAE, den Sulvara nicht kennt. " + std::string(allowed);
}

// Why: docs/behaviour.md#the-embedded-mode-argument
bool IsEmbeddedCommandLine(std::string_view commandLine) {
    // Leading spaces are skipped, and only the first eight characters are compared, ignoring case.
    // So "  /SVShell" and "/svshell x" both match, while an empty or all-space line and anything
    // shorter than eight characters do not.
    std::size_t first = commandLine.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    std::string_view trimmed = commandLine.substr(first);
    std::string head(trimmed.substr(0, 8));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "/svshell";
}

// Why: docs/behaviour.md#the-palette-line
int PaletteNumber(std::string_view firstLine) {
    // All spaces are removed, the key is compared ignoring case, and only the line's last
    // character counts as the number. So "palette = 7" gives 7, "PALETTE=12" gives 2, and
    // "PALETTE=" or a line ending in a non-digit gives 0. Tabs are not removed.
    std::string line;
    for (char c : firstLine)
        if (c != ' ') line.push_back(c);
    if (line.size() < 8) return 0;
    std::string key = line.substr(0, 8);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key != "PALETTE=") return 0;
    char last = line.back();
    return (last >= '0' && last <= '9') ? last - '0' : 0;
}

// Palettes 6 to 9 select kScheme2. Palettes 0 to 5 select kScheme1, and 0 is also what a missing
// or malformed line yields.
ColourScheme SchemeForPalette(int palette) { return palette > 5 ? kScheme2 : kScheme1; }

// Adapts the int flag of the cursor-switch callback to ui::ShowCursor; any nonzero value shows the
// cursor.
void CursorSwitch(int on) { ui::ShowCursor(on != 0); }

void IdleHook() {}

// Joins argv[1] onward with single spaces so the embedded test sees one command line. With no
// arguments the result is empty, which IsEmbeddedCommandLine rejects.
static std::string JoinArguments(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine.push_back(' ');
        commandLine += argv[i];
    }
    return commandLine;
}

void StartUp(Shell& shell, int argc, char** argv) {
    // The terminal layer is set up first, with the refusal text and the builders for the size and
    // setting notices, so every later refusal can use it.
    ui::Init({"Sulvara l\x84uft nur in einem Terminal: weder Standardein- und -ausgabe noch /dev/tty sind eines.",
              SizeNoticeText, BadSettingText});
    // A file-size limit must make F10 fail with a message, not kill the program.
    signal(SIGXFSZ, SIG_IGN);
    ui::SetCursorSwitch(CursorSwitch);
    ui::SetIdleHook(IdleHook);
    shell.embedded = IsEmbeddedCommandLine(JoinArguments(argc, argv));
    ui::SetEmbedded(shell.embedded);  // a refusal below then leaves the calling shell's screen alone

    // The running executable, reached through /proc/self/exe, must pass the seal check before any
    // file is read.
    if (!sys::CarriesItsSeal("/proc/self/exe"))
        ui::Refuse("Die Programmdatei ist besch\x84" "digt oder ver\x84ndert. Bitte das Programm neu installieren.");

    shell.programDirectory = sys::ProgramDirectory();
    if (shell.programDirectory.empty()) {
        // errno is read at once, while it still describes the failed ProgramDirectory lookup.
        const sys::Error error{errno, sys::Doing::FindProgramDirectory, "/proc/self/exe"};
        EndWithReport(error, StartPlace(error.doing));
    }
    // kScheme1 stays in effect when SULVARA.QXI is not found.
    shell.colours = kScheme1;
    std::string configPath = sys::FindFile(shell.programDirectory, "SULVARA.QXI");
    if (!configPath.empty()) shell.colours = SchemeForPalette(PaletteNumber(sys::ReadFirstLine(configPath)));
    // The help colours follow the chosen scheme, so this must come after the scheme is settled.
    help::SelectHelpScheme(shell.help, shell.colours.helpColourSet);
}

}  // namespace app
