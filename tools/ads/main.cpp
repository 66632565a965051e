// sulvara-ads: the magazine's side of a reader's Ad file: count, list, show, export, check, copy.
//
// Exit status: 0 done, 1 check found faults, 2 could not run (usage, a file that cannot be read, a range
// outside the file, output that cannot be written).
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ads/ads.h"
#include "ads/progress_bar.h"
#include "common/common.h"

namespace {

// What could not run, said on standard error.
void Say(const common::CommandLine& cli, const ads::Failure& failure) {
    // A system error, when there is one, is said in place of the message.
    if (failure.error.failed()) cli.Say(failure.error);
    else cli.Say(failure.message);
}

// The width of the terminal on standard output; 0 when it is no terminal (nothing is cut).
int OutputColumns() {
    // The width comes from the terminal itself, then from COLUMNS when that is a positive number,
    // and otherwise is 80.
    if (!isatty(STDOUT_FILENO)) return 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && std::atoi(columns) > 0) {
        return std::atoi(columns);
    }
    return 80;
}

// At most ten digits, so that stoll cannot overflow, and no more than INT32_MAX, so that the later
// narrowing to int32 keeps the value. Empty text is no number. "0" passes here; Show then rejects
// it as an ad that does not exist.
bool IsAdNumber(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos &&
           std::stoll(text) <= INT32_MAX;
}

// The options of every command, gathered in one place. CLI11 writes into it during Parse, so it
// must outlive that call.
struct Arguments {
    std::string form;
    std::vector<std::string> places;
    std::vector<std::string> showArguments;
    std::string copySource;
    std::string copyDestination;
    ads::Range range;
    std::string format;
    // The CSV separator when --separator is not given.
    std::string separator = ",";
    bool byteOrderMark = false;
};

// Places are positional and may be left out; OpenPlaces then opens the current folder.
void AddPlaces(CLI::App* command, Arguments& args) {
    command->add_option("ORT", args.places,
                        "Anzeigendatei oder Ordner mit einer (ANZEIGEN.DAT); ohne: der aktuelle Ordner")
        ->type_name("");
}

// Both limits are 1 to INT32_MAX, so a Range from the command line holds 0 only for a limit that
// was not given.
void AddRange(CLI::App* command, Arguments& args) {
    command->add_option("--from", args.range.from, "ab Anzeige N")->check(common::WholeNumber(1, INT32_MAX))->type_name("N");
    command->add_option("--to", args.range.to, "bis Anzeige M")->check(common::WholeNumber(1, INT32_MAX))->type_name("M");
    command->add_flag("--skip-blank", args.range.skipBlank, "l\xC3\xA4sst Anzeigen aus, deren Felder alle leer sind");
}

struct Commands {
    CLI::App* count;
    CLI::App* list;
    CLI::App* show;
    CLI::App* exporter;
    CLI::App* check;
    CLI::App* copy;
};

// Returns each command's handle, so that CheckArguments and Run can ask which one was parsed.
Commands DefineCommands(common::CommandLine& cli, Arguments& args) {
    CLI::App& app = cli.app();
    app.footer(
        "Beispiele:\n"
        "  sulvara-ads count leser1/\n"
        "  sulvara-ads list ANZEIGEN.DAT\n"
        "  sulvara-ads show 3 7 leser1/\n"
        "  sulvara-ads export --format csv --separator ';' --bom leser*/ > anzeigen.csv\n"
        "  sulvara-ads export --format json --skip-blank leser1/ > anzeigen.jsonl\n"
        "  sulvara-ads check leser*/\n"
        "  sulvara-ads copy leser1/ sicherung/ANZEIGEN.DAT\n"
        "ORT ist eine Anzeigendatei oder ein Ordner mit einer; das Formular ist Sulvara.use daneben oder --form.\n"
        "Exit-Status: 0 fertig, 1 check hat Fehler gefunden, 2 nicht ausf\xC3\xBChrbar.");
    // --form belongs to the main command, so it holds for every subcommand.
    app.add_option("--form", args.form, "das Formular (sonst Sulvara.use neben der Anzeigendatei)")->type_name("DATEI");

    Commands commands{};
    commands.count = cli.AddCommand("count", "die Zahl der Anzeigen, wie das Programm sie z\xC3\xA4hlt");
    AddPlaces(commands.count, args);

    commands.list = cli.AddCommand("list", "eine Zeile je Anzeige: Nummer, Rubrik, Anfang des Textes");
    AddRange(commands.list, args);
    AddPlaces(commands.list, args);

    commands.show = cli.AddCommand("show", "die Anzeigen N ... im Layout des Formulars");
    // Ad numbers and places come in one positional list; CheckArguments splits them.
    commands.show->add_option("N ORT", args.showArguments, "Anzeigennummern, danach die Orte")->type_name("");

    commands.exporter = cli.AddCommand("export", "alle Anzeigen (oder --from/--to) als CSV, JSON Lines oder Text");
    commands.exporter->add_option("--format", args.format, "csv, json oder text")
        ->required()
        ->check(common::OneOf({"csv", "json", "text"}))
        ->type_name("FORMAT");
    AddRange(commands.exporter, args);
    commands.exporter->add_option("--separator", args.separator, "Trennzeichen f\xC3\xBCr CSV, etwa ';' (sonst ',')")
        ->type_name("ZEICHEN");
    commands.exporter->add_flag("--bom", args.byteOrderMark, "CSV mit Byte Order Mark (UTF-8), f\xC3\xBCr Tabellenprogramme");
    AddPlaces(commands.exporter, args);

    commands.check = cli.AddCommand("check", "pr\xC3\xBC" "ft die Anzeigendatei gegen ihr Formular");
    AddPlaces(commands.check, args);

    commands.copy = cli.AddCommand(
        "copy", "kopiert die Anzeigendatei in eine neue Datei, auch w\xC3\xA4hrend Sulvara l\xC3\xA4uft (zur Sicherung)");
    commands.copy->add_option("ORT", args.copySource, "Anzeigendatei oder Ordner mit einer (ANZEIGEN.DAT)")
        ->required()
        ->type_name("");
    commands.copy->add_option("ZIEL", args.copyDestination, "die neue Datei; copy \xC3\xBC" "berschreibt nichts")
        ->required()
        ->type_name("");
    commands.copy->footer(
        "Jede Anzeige kommt ganz in die Kopie, alt oder neu, nie halb; eine abgebrochene Sicherung (F10) ist\n"
        "eingearbeitet, wie der n\xC3\xA4" "chste Start sie einarbeitet, und die Kopie hat kein Journal.\n"
        "Das Formular (Sulvara.use) kopiert copy nicht: es geh\xC3\xB6rt mit in die Sicherung.");
    return commands;
}

// What CLI11 does not check: the separator, options that belong together, the ad numbers of show (which
// come before the places). Empty when the command line holds; else the status to end with.
std::optional<int> CheckArguments(const common::CommandLine& cli, const Commands& commands, Arguments& args,
                                  std::vector<std::int32_t>& numbers) {
    // The separator must be exactly one byte and not a quote or a line end, which the message
    // names as not allowed.
    if (args.separator.size() != 1 || args.separator == "\"" || args.separator == "\r" || args.separator == "\n") {
        return cli.UsageError("--separator braucht ein einzelnes Zeichen au\xC3\x9F" "er Anf\xC3\xBChrungszeichen und "
                              "Zeilenende, etwa ';'");
    }
    // count() tells whether --separator was typed at all, because its default "," alone does not
    // show that. Commands other than export have no --bom and no --separator, so they always pass
    // this check.
    if (args.format != "csv" && (args.byteOrderMark || commands.exporter->count("--separator") > 0)) {
        return cli.UsageError("--separator und --bom gelten nur f\xC3\xBCr --format csv");
    }
    if (commands.show->parsed()) {
        std::size_t i = 0;
        // The leading run of numbers is taken as the ad numbers, and the first argument that is
        // not one begins the places. For example, "show 3 7 leser1/" gives numbers {3, 7} and the
        // place "leser1/". A place named only with digits would be taken as a number.
        for (; i < args.showArguments.size() && IsAdNumber(args.showArguments[i]); ++i) {
            numbers.push_back(static_cast<std::int32_t>(std::stol(args.showArguments[i])));
        }
        if (numbers.empty()) {
            // The example in the message uses the first argument as its place when there is one.
            return cli.UsageError("welche Anzeige? Etwa: sulvara-ads show 3 " +
                                  (args.showArguments.empty() ? std::string("leser1/") : args.showArguments.front()));
        }
        args.places.assign(args.showArguments.begin() + static_cast<std::ptrdiff_t>(i), args.showArguments.end());
    }
    // copy has exactly one source, and it is opened like any other place.
    if (commands.copy->parsed()) args.places = {args.copySource};
    return std::nullopt;
}

// Opens every place; the first that does not open ends the run.
bool OpenPlaces(const common::CommandLine& cli, const Arguments& args, std::vector<ads::Place>& places) {
    // No place given is the empty name, which OpenPlace takes as the current folder.
    std::vector<std::string> names = args.places;
    if (names.empty()) names.push_back("");
    places.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (ads::Failure failure = ads::OpenPlace(names[i], args.form, places[i]); failure.failed()) {
            Say(cli, failure);
            return false;
        }
    }
    return true;
}

// Clears the progress bar before any message, so the message does not land inside the bar. Any
// failure ends with status 2.
int Finish(const common::CommandLine& cli, const ads::Failure& failure, ads::ProgressBar& bar) {
    bar.Clear();
    if (!failure.failed()) return common::kDone;
    Say(cli, failure);
    return common::kCannotRun;
}

// Runs the command that was given on the opened places.
int Run(const common::CommandLine& cli, const Commands& commands, const Arguments& args,
        std::span<const std::int32_t> numbers, std::vector<ads::Place>& places) {
    ads::Output out(STDOUT_FILENO);
    ads::ProgressBar bar(STDERR_FILENO);
    // The bar is cleared before each write only when standard output is a terminal, since only
    // then do the bar and the output share a screen.
    if (isatty(STDOUT_FILENO)) out.BeforeWrite(&ads::ProgressBar::ClearHook, &bar);
    const ads::Progress progress{&ads::ProgressBar::AdvanceHook, &bar};

    if (commands.count->parsed()) return Finish(cli, ads::Count(places, out), bar);
    if (commands.list->parsed()) return Finish(cli, ads::List(places, args.range, OutputColumns(), out), bar);
    if (commands.show->parsed()) return Finish(cli, ads::Show(places, numbers, out), bar);
    // Copy uses only the first place, which CheckArguments set to the copy source.
    if (commands.copy->parsed()) return Finish(cli, ads::Copy(places.front(), args.copyDestination), bar);
    if (commands.exporter->parsed()) {
        ads::ExportOptions options;
        // The OneOf check leaves only these three values, so csv is what remains.
        options.format = args.format == "json" ? ads::Format::Json
                         : args.format == "text" ? ads::Format::Text
                                                 : ads::Format::Csv;
        // front() has a byte to read, since CheckArguments made the separator exactly one byte
        // long.
        options.separator = args.separator.front();
        options.byteOrderMark = args.byteOrderMark;
        options.range = args.range;
        return Finish(cli, ads::Export(places, options, out, progress), bar);
    }
    // Reached when none of the other commands was parsed.
    const ads::CheckResult result = ads::Check(places, out, progress);
    // A failure to run outranks findings: the status is 2 even if faults were found before the
    // failure.
    if (Finish(cli, result.failure, bar) != common::kDone) return common::kCannotRun;
    return result.findings > 0 ? common::kFindings : common::kDone;
}

}  // namespace

int main(int argc, char** argv) {
    common::CommandLine cli("sulvara-ads",
                            "Liest eine Anzeigendatei mit ihrem Formular, ohne sie zu \xC3\xA4ndern: z\xC3\xA4hlen, "
                            "auflisten, zeigen, exportieren (CSV, JSON Lines, Text), pr\xC3\xBC" "fen, kopieren; auch "
                            "w\xC3\xA4hrend Sulvara l\xC3\xA4uft.");
    Arguments args;
    const Commands commands = DefineCommands(cli, args);
    // Parse gives a status when the run should end here, for example after help or a usage error.
    if (std::optional<int> status = cli.Parse(argc, argv)) return *status;
    std::vector<std::int32_t> numbers;
    if (std::optional<int> status = CheckArguments(cli, commands, args, numbers)) return *status;
    std::vector<ads::Place> places;
    if (!OpenPlaces(cli, args, places)) return common::kCannotRun;
    return Run(cli, commands, args, numbers, places);
}
