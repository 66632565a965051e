// sulvara-ads: the magazine's side of a reader's Ad file: count, list, show, export, check, copy.
//
// Exit status: 0 done, 1 check found faults, 2 could not run (usage, a file that cannot be read, a range
// outside the file, output that cannot be written).
#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ads/ads.h"
#include "ads/progress_bar.h"
#include "sulvara_version.h"

namespace {

constexpr int kDone = 0;
constexpr int kFindings = 1;
constexpr int kCannotRun = 2;

constexpr const char* kProgram = "sulvara-ads";

void Say(const std::string& text) { std::cerr << kProgram << ": " << text << "\n"; }

// The width of the terminal on standard output; 0 when it is no terminal (nothing is cut).
int OutputColumns() {
    if (!isatty(STDOUT_FILENO)) return 0;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr && std::atoi(columns) > 0) {
        return std::atoi(columns);
    }
    return 80;
}

bool IsAdNumber(const std::string& text) {
    return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos &&
           std::stoll(text) <= INT32_MAX;
}

struct Arguments {
    std::string form;
    std::vector<std::string> places;
    std::vector<std::string> showArguments;
    std::string copySource;
    std::string copyDestination;
    ads::Range range;
    std::string format;
    std::string separator = ",";
    bool byteOrderMark = false;
};

void AddPlaces(CLI::App* command, Arguments& args) {
    command->add_option("ORT", args.places,
                        "Anzeigendatei oder Ordner mit einer (ANZEIGEN.DAT); ohne: der aktuelle Ordner")
        ->type_name("");
}

void AddRange(CLI::App* command, Arguments& args) {
    command->add_option("--from", args.range.from, "ab Anzeige N")->check(CLI::Range(1, INT32_MAX).description(""))->type_name("N");
    command->add_option("--to", args.range.to, "bis Anzeige M")->check(CLI::Range(1, INT32_MAX).description(""))->type_name("M");
    command->add_flag("--skip-blank", args.range.skipBlank, "l\xC3\xA4sst Anzeigen aus, deren Felder alle leer sind");
}

// Opens every place; the first that does not open ends the run.
bool OpenPlaces(const Arguments& args, std::vector<ads::Place>& places) {
    std::vector<std::string> names = args.places;
    if (names.empty()) names.push_back("");
    places.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::string failure = ads::OpenPlace(names[i], args.form, places[i]); !failure.empty()) {
            Say(failure);
            return false;
        }
    }
    return true;
}

int Finish(const ads::Failure& failure, ads::ProgressBar& bar) {
    bar.Clear();
    if (failure.empty()) return kDone;
    Say(failure);
    return kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_DFL);  // a closed pipe ends the program quietly
    CLI::App app("Liest eine Anzeigendatei mit ihrem Formular, ohne sie zu \xC3\xA4ndern: z\xC3\xA4hlen, auflisten, "
                 "zeigen, exportieren (CSV, JSON Lines, Text), pr\xC3\xBC" "fen, kopieren; auch w\xC3\xA4hrend Sulvara "
                 "l\xC3\xA4uft.",
                 kProgram);
    app.get_formatter()->label("Usage", "Aufruf");
    app.get_formatter()->label("OPTIONS", "OPTIONEN");
    app.get_formatter()->label("SUBCOMMAND", "BEFEHL");
    app.get_formatter()->label("SUBCOMMANDS", "BEFEHLE");
    app.get_formatter()->label("Subcommands", "Befehle");
    app.get_formatter()->label("Positionals", "Argumente");
    app.get_formatter()->label("REQUIRED", "");
    app.get_formatter()->label("TEXT", "DATEI");
    app.option_defaults()->group("Optionen");
    app.set_help_flag("-h,--help", "zeigt diese Hilfe");
    app.set_version_flag("--version", std::string(kProgram) + " " + SULVARA_VERSION, "zeigt die Version");
    app.fallthrough();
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

    Arguments args;
    app.add_option("--form", args.form, "das Formular (sonst Sulvara.use neben der Anzeigendatei)")->type_name("DATEI");
    app.allow_extras();  // what is neither a command nor an option is named in the message below

    CLI::App* count = app.add_subcommand("count", "die Zahl der Anzeigen, wie das Programm sie z\xC3\xA4hlt");
    AddPlaces(count, args);

    CLI::App* list = app.add_subcommand("list", "eine Zeile je Anzeige: Nummer, Rubrik, Anfang des Textes");
    AddRange(list, args);
    AddPlaces(list, args);

    CLI::App* show = app.add_subcommand("show", "die Anzeigen N ... im Layout des Formulars");
    show->add_option("N ORT", args.showArguments, "Anzeigennummern, danach die Orte")->type_name("");

    CLI::App* exporter = app.add_subcommand("export", "alle Anzeigen (oder --from/--to) als CSV, JSON Lines oder Text");
    exporter->add_option("--format", args.format, "csv, json oder text")
        ->required()
        ->check(CLI::IsMember({"csv", "json", "text"}))
        ->type_name("FORMAT");
    AddRange(exporter, args);
    exporter->add_option("--separator", args.separator, "Trennzeichen f\xC3\xBCr CSV, etwa ';' (sonst ',')")
        ->type_name("ZEICHEN");
    exporter->add_flag("--bom", args.byteOrderMark, "CSV mit Byte Order Mark (UTF-8), f\xC3\xBCr Tabellenprogramme");
    AddPlaces(exporter, args);

    CLI::App* check = app.add_subcommand("check", "pr\xC3\xBC" "ft die Anzeigendatei gegen ihr Formular");
    AddPlaces(check, args);

    CLI::App* copy = app.add_subcommand(
        "copy", "kopiert die Anzeigendatei in eine neue Datei, auch w\xC3\xA4hrend Sulvara l\xC3\xA4uft (zur Sicherung)");
    copy->add_option("ORT", args.copySource, "Anzeigendatei oder Ordner mit einer (ANZEIGEN.DAT)")->required()->type_name("");
    copy->add_option("ZIEL", args.copyDestination, "die neue Datei; copy \xC3\xBC" "berschreibt nichts")
        ->required()
        ->type_name("");
    copy->footer(
        "Jede Anzeige kommt ganz in die Kopie, alt oder neu, nie halb; eine abgebrochene Sicherung (F10) ist\n"
        "eingearbeitet, wie der n\xC3\xA4" "chste Start sie einarbeitet, und die Kopie hat kein Journal.\n"
        "Das Formular (Sulvara.use) kopiert copy nicht: es geh\xC3\xB6rt mit in die Sicherung.");

    for (CLI::App* command : {count, list, show, exporter, check, copy}) {
        command->group("Befehle");
        command->set_help_flag("-h,--help", "zeigt diese Hilfe");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
        Say(std::string(error.what()) + " (mehr mit: sulvara-ads --help)");
        return kCannotRun;
    }
    if (const std::vector<std::string> extras = app.remaining(); !extras.empty()) {
        const std::string& first = extras.front();
        if (first.size() > 1 && first.front() == '-') {
            Say("unbekannte Option \xE2\x80\x9E" + first + "\xE2\x80\x9C (mehr mit: sulvara-ads --help)");
        } else {
            Say("unbekannter Befehl \xE2\x80\x9E" + first +
                "\xE2\x80\x9C: es gibt count, list, show, export, check und copy (mehr mit: sulvara-ads --help)");
        }
        return kCannotRun;
    }
    if (app.get_subcommands().empty()) {
        Say("welcher Befehl? count, list, show, export, check oder copy (mehr mit: sulvara-ads --help)");
        return kCannotRun;
    }
    if (args.separator.size() != 1 || args.separator == "\"" || args.separator == "\r" || args.separator == "\n") {
        Say("--separator braucht ein einzelnes Zeichen au\xC3\x9F" "er Anf\xC3\xBChrungszeichen und Zeilenende, "
            "etwa ';'");
        return kCannotRun;
    }
    if (args.format != "csv" && (args.byteOrderMark || exporter->count("--separator") > 0)) {
        Say("--separator und --bom gelten nur f\xC3\xBCr --format csv");
        return kCannotRun;
    }

    std::vector<std::int32_t> numbers;
    if (show->parsed()) {
        std::size_t i = 0;
        for (; i < args.showArguments.size() && IsAdNumber(args.showArguments[i]); ++i) {
            numbers.push_back(static_cast<std::int32_t>(std::stol(args.showArguments[i])));
        }
        if (numbers.empty()) {
            Say("welche Anzeige? Etwa: sulvara-ads show 3 " +
                (args.showArguments.empty() ? std::string("leser1/") : args.showArguments.front()));
            return kCannotRun;
        }
        args.places.assign(args.showArguments.begin() + static_cast<std::ptrdiff_t>(i), args.showArguments.end());
    }
    if (copy->parsed()) args.places = {args.copySource};

    std::vector<ads::Place> places;
    if (!OpenPlaces(args, places)) return kCannotRun;
    ads::Output out(STDOUT_FILENO);
    ads::ProgressBar bar(STDERR_FILENO);
    if (isatty(STDOUT_FILENO)) out.BeforeWrite(&ads::ProgressBar::ClearHook, &bar);
    const ads::Progress progress{&ads::ProgressBar::AdvanceHook, &bar};

    if (count->parsed()) return Finish(ads::Count(places, out), bar);
    if (list->parsed()) return Finish(ads::List(places, args.range, OutputColumns(), out), bar);
    if (show->parsed()) return Finish(ads::Show(places, numbers, out), bar);
    if (copy->parsed()) return Finish(ads::Copy(places.front(), args.copyDestination), bar);
    if (exporter->parsed()) {
        ads::ExportOptions options;
        options.format = args.format == "json" ? ads::Format::Json
                         : args.format == "text" ? ads::Format::Text
                                                 : ads::Format::Csv;
        options.separator = args.separator.front();
        options.byteOrderMark = args.byteOrderMark;
        options.range = args.range;
        return Finish(ads::Export(places, options, out, progress), bar);
    }
    const ads::CheckResult result = ads::Check(places, out, progress);
    if (Finish(result.failure, bar) != kDone) return kCannotRun;
    return result.findings > 0 ? kFindings : kDone;
}
