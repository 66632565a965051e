// sulvara-ads: the magazine's side of a reader's Ad file: count, list, show, export, check, copy.
//
// Exit status: 0 done, 1 check found faults, 2 could not run (usage, a file that cannot be read, a range
// outside the file, output that cannot be written).
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ads/ads.h"
#include "ads/progress_bar.h"
#include "ads/xlsx.h"
#include "common/common.h"

namespace {

// What could not run, said on standard error.
void Say(const common::CommandLine& cli, const ads::Failure& failure) {
    if (failure.error.failed()) cli.Say(failure.error);
    else cli.Say(failure.message);
}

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

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

struct Arguments {
    std::string form;
    std::vector<std::string> places;
    std::vector<std::string> showArguments;
    std::size_t afterDoubleDash = 0;  // show: the arguments after "--", all places
    std::string copySource;
    std::string copyDestination;
    ads::Range range;
    std::string format;
    std::string separator = ",";
    bool byteOrderMark = false;
    bool quoteAll = false;
    std::string join;
    std::string output;
};

void AddPlaces(CLI::App* command, Arguments& args) {
    command->add_option("ORT", args.places,
                        "Anzeigendatei oder Ordner mit einer (ANZEIGEN.DAT), - f\xC3\xBCr die Standardeingabe "
                        "(mit --form); ohne: der aktuelle Ordner")
        ->type_name("");
}

void AddSkipBlank(CLI::App* command, Arguments& args) {
    command->add_flag("--skip-blank", args.range.skipBlank,
                      "l\xC3\xA4sst Anzeigen aus, deren Felder alle leer sind (Leerzeichen oder Nullbytes)");
}

void AddRange(CLI::App* command, Arguments& args) {
    command->add_option("--from", args.range.from, "ab Anzeige N")->check(common::WholeNumber(1, INT32_MAX))->type_name("N");
    command->add_option("--to", args.range.to, "bis Anzeige M")->check(common::WholeNumber(1, INT32_MAX))->type_name("M");
    AddSkipBlank(command, args);
}

void AddFilters(CLI::App* command, Arguments& args) {
    command->add_option("--match", args.range.matches,
                        "nur Anzeigen, deren Feld NAME auf das Muster passt (*, ?, [...]; ohne Unterschied von Gro\xC3\x9F- "
                        "und Kleinschreibung), etwa 'Rubrik=BIETE*'; mehrmals: alle m\xC3\xBCssen passen")
        ->type_name("NAME=MUSTER")
        ->allow_extra_args(false);
    command->add_flag("--unique", args.range.unique,
                      "l\xC3\xA4sst jede Anzeige aus, die einer fr\xC3\xBCheren gleicht (alle Felder, ohne Leerzeichen "
                      "am Rand, ohne Unterschied von Gro\xC3\x9F- und Kleinschreibung)");
    command->add_option("--not-in", args.range.notIn,
                        "l\xC3\xA4sst jede Anzeige aus, die schon in diesem fr\xC3\xBCheren Export steht (CSV oder JSON "
                        "Lines von sulvara-ads); mehrmals m\xC3\xB6glich")
        ->type_name("DATEI")
        ->allow_extra_args(false);
}

struct Commands {
    CLI::App* count;
    CLI::App* list;
    CLI::App* show;
    CLI::App* exporter;
    CLI::App* check;
    CLI::App* copy;
};

Commands DefineCommands(common::CommandLine& cli, Arguments& args) {
    CLI::App& app = cli.app();
    app.footer(
        "Beispiele:\n"
        "  sulvara-ads count leser1/\n"
        "  sulvara-ads list ANZEIGEN.DAT\n"
        "  sulvara-ads show 3 7 leser1/\n"
        "  sulvara-ads export --format xlsx -o anzeigen.xlsx leser*/\n"
        "  sulvara-ads export --format csv --separator ';' --bom leser*/ > anzeigen.csv\n"
        "  sulvara-ads export --format json --skip-blank leser1/ > anzeigen.jsonl\n"
        "  sulvara-ads export --format xlsx --not-in letzte.csv --unique -o neu.xlsx leser*/\n"
        "  sulvara-ads check leser*/\n"
        "  sulvara-ads copy leser1/ sicherung/ANZEIGEN.DAT\n"
        "ORT ist eine Anzeigendatei oder ein Ordner mit einer; das Formular ist Sulvara.use daneben oder --form.\n"
        "CSV und JSON sind f\xC3\xBCr Programme, xlsx f\xC3\xBCr Menschen: eine Tabellenkalkulation macht aus CSV-Feldern\n"
        "Zahlen, Daten und Formeln, in xlsx bleibt jedes Feld der getippte Text.\n"
        "Exit-Status: 0 fertig, 1 check hat Fehler gefunden, 2 nicht ausf\xC3\xBChrbar (auch: ein Ort ging nicht).");
    app.add_option("--form", args.form, "das Formular (sonst Sulvara.use neben der Anzeigendatei)")->type_name("DATEI");

    Commands commands{};
    commands.count = cli.AddCommand("count", "die Zahl der Anzeigen, wie das Programm sie z\xC3\xA4hlt");
    AddSkipBlank(commands.count, args);
    AddFilters(commands.count, args);
    AddPlaces(commands.count, args);

    commands.list = cli.AddCommand("list", "eine Zeile je Anzeige: Nummer, Rubrik, Anfang des Textes");
    AddRange(commands.list, args);
    AddFilters(commands.list, args);
    AddPlaces(commands.list, args);

    commands.show = cli.AddCommand("show", "die Anzeigen N ... im Layout des Formulars");
    AddFilters(commands.show, args);
    commands.show->add_option("N ORT", args.showArguments,
                              "Anzeigennummern, danach die Orte; eine Zahl, unter der es eine Datei oder einen Ordner "
                              "gibt, ist ein Ort, ebenso alles nach --")
        ->type_name("");

    commands.exporter = cli.AddCommand("export", "alle Anzeigen (oder --from/--to) als CSV, JSON Lines, Text oder xlsx");
    commands.exporter->add_option("--format", args.format,
                                  "csv oder json f\xC3\xBCr Programme, xlsx f\xC3\xBCr Menschen (mit -o), text wie gedruckt")
        ->required()
        ->check(common::OneOf({"csv", "json", "text", "xlsx"}))
        ->type_name("FORMAT");
    commands.exporter->add_option("-o,--output", args.output,
                                  "die xlsx-Datei (eine Datei, nicht die Standardausgabe); wird erst unter einem "
                                  "vorl\xC3\xA4ufigen Namen daneben geschrieben, dann umbenannt")
        ->type_name("DATEI");
    AddRange(commands.exporter, args);
    AddFilters(commands.exporter, args);
    commands.exporter->add_option("--join", args.join,
                                  "Felder VON bis BIS (Nummern) in eine Spalte \xE2\x80\x9ETe" "xt\xE2\x80\x9C, ihre Zeilen durch "
                                  "Zeilenumbr\xC3\xBC" "che getrennt, etwa 3-14")
        ->type_name("VON-BIS");
    commands.exporter->add_option("--separator", args.separator,
                                  "Trennzeichen f\xC3\xBCr CSV, ein beliebiges Zeichen, etwa ';' (sonst ',')")
        ->type_name("ZEICHEN");
    commands.exporter->add_flag("--bom", args.byteOrderMark, "CSV mit Byte Order Mark (UTF-8), f\xC3\xBCr Tabellenprogramme");
    commands.exporter->add_flag("--quote-all", args.quoteAll, "CSV mit jedem Feld in Anf\xC3\xBChrungszeichen");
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

// Whether `text` is one character of UTF-8.
bool IsOneCharacter(const std::string& text) {
    if (text.empty()) return false;
    const sys::Utf8Char ch = sys::DecodeUtf8(text);
    return ch.status == sys::Utf8Char::Ok && ch.length == text.size();
}

// "3-14": the first and last field of --join; false when it is not of that form.
bool ParseJoin(const std::string& text, int& from, int& to) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    const std::string first = text.substr(0, dash), last = text.substr(dash + 1);
    if (first.empty() || last.empty() || first.size() > 4 || last.size() > 4 ||
        (first + last).find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    from = std::stoi(first);
    to = std::stoi(last);
    return from >= 1 && from <= to;
}

// What CLI11 does not check: the separator, options that belong together, the ad numbers of show (which
// come before the places). Empty when the command line holds; else the status to end with.
std::optional<int> CheckArguments(const common::CommandLine& cli, const Commands& commands, Arguments& args,
                                  std::vector<std::int32_t>& numbers) {
    if (!IsOneCharacter(args.separator) || args.separator == "\"" || args.separator == "\r" || args.separator == "\n") {
        return cli.UsageError("--separator braucht ein einzelnes Zeichen au\xC3\x9F" "er Anf\xC3\xBChrungszeichen und "
                              "Zeilenende, etwa ';'");
    }
    const bool csv = args.format == "csv";
    if (!csv && (args.byteOrderMark || args.quoteAll || commands.exporter->count("--separator") > 0)) {
        return cli.UsageError("--separator, --bom und --quote-all gelten nur f\xC3\xBCr --format csv");
    }
    if (args.format == "xlsx" && args.output.empty()) {
        return cli.UsageError("--format xlsx braucht -o DATEI: eine xlsx-Datei wird mit Spr\xC3\xBCngen geschrieben, "
                              "nicht in die Standardausgabe");
    }
    if (!args.output.empty() && args.format != "xlsx") {
        return cli.UsageError("-o gilt nur f\xC3\xBCr --format xlsx; CSV, JSON und Text gehen in die Standardausgabe "
                              "(> DATEI)");
    }
    if (!args.join.empty()) {
        int from = 0, to = 0;
        if (!ParseJoin(args.join, from, to)) {
            return cli.UsageError("--join braucht zwei Feldnummern VON-BIS, VON nicht gr\xC3\xB6\xC3\x9F" "er als BIS, "
                                  "etwa 3-14, nicht \xE2\x80\x9E" + args.join + "\xE2\x80\x9C");
        }
        if (args.format == "text") return cli.UsageError("--join gilt nicht f\xC3\xBCr --format text, das jede Anzeige wie gedruckt zeigt");
    }
    if (commands.show->parsed()) {
        // After "--" every argument is a place; before it, a number is an ad's number unless a file or folder
        // of that name exists (the first one always is an ad's number).
        const std::size_t before = args.showArguments.size() - std::min(args.afterDoubleDash, args.showArguments.size());
        std::size_t i = 0;
        for (; i < before && IsAdNumber(args.showArguments[i]); ++i) {
            if (i > 0 && args.afterDoubleDash == 0 && Exists(args.showArguments[i])) break;
            numbers.push_back(static_cast<std::int32_t>(std::stol(args.showArguments[i])));
        }
        if (args.afterDoubleDash > 0 && i < before) {
            return cli.UsageError("vor -- stehen nur Anzeigennummern, \xE2\x80\x9E" + args.showArguments[i] + "\xE2\x80\x9C ist keine");
        }
        if (numbers.empty()) {
            return cli.UsageError("welche Anzeige? Etwa: sulvara-ads show 3 " +
                                  (args.showArguments.empty() ? std::string("leser1/") : args.showArguments.front()));
        }
        args.places.assign(args.showArguments.begin() + static_cast<std::ptrdiff_t>(i), args.showArguments.end());
    }
    if (commands.copy->parsed()) args.places = {args.copySource};
    if (std::count(args.places.begin(), args.places.end(), "-") > 1) {
        return cli.UsageError("- (die Standardeingabe) l\xC3\xA4sst sich nur einmal lesen");
    }
    return std::nullopt;
}

// show's arguments after "--": places whatever they look like. They are taken out of the command line
// before CLI11 reads it, which would not give them to the command.
std::vector<std::string> PlacesAfterDoubleDash(int& argc, char** argv) {
    std::vector<std::string> places;
    bool show = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        show = show || argument == "show";
        if (argument != "--" || !show) continue;
        places.assign(argv + i + 1, argv + argc);
        argc = i;
        break;
    }
    return places;
}

// Opens every place; one that does not open is said on standard error and left out, the others go on.
// False when one was left out.
bool OpenPlaces(const common::CommandLine& cli, const Arguments& args, std::vector<ads::Place>& places) {
    std::vector<std::string> names = args.places;
    if (names.empty()) names.push_back("");
    bool all = true;
    for (const std::string& name : names) {
        ads::Place place;
        if (ads::Failure failure = ads::OpenPlace(name, args.form, place); failure.failed()) {
            Say(cli, failure);
            all = false;
            continue;
        }
        places.push_back(std::move(place));
    }
    return all;
}

// Says what the user should know of each place: a form that does not fit the file (check has it as a
// finding instead), and ads shown as the program's next start completes them.
void SayNotes(const common::CommandLine& cli, const Commands& commands, const std::vector<ads::Place>& places) {
    if (commands.check->parsed() || commands.copy->parsed()) return;
    for (const ads::Place& place : places) {
        if (std::string warning = ads::MisfitWarning(place); !warning.empty()) cli.Say(warning);
        if (std::string note = ads::PendingNote(place); !note.empty()) cli.Say(note);
    }
}

// Leaves out the places that lack an ad the command asks for (said on standard error); false when one was.
bool KeepPlacesWithTheRange(const common::CommandLine& cli, const Commands& commands, const Arguments& args,
                            std::span<const std::int32_t> numbers, std::vector<ads::Place>& places) {
    bool all = true;
    std::vector<ads::Place> kept;
    for (ads::Place& place : places) {
        bool keep = true;
        if (commands.list->parsed() || commands.exporter->parsed()) {
            if (ads::Failure outside = ads::CheckRange(place, args.range); outside.failed()) {
                Say(cli, outside);
                keep = false;
            }
        }
        for (std::int32_t n : numbers) {
            if (n > place.count) {
                Say(cli, place.name + ": Anzeige " + std::to_string(n) + " gibt es nicht, die Datei hat " +
                             (place.count == 1 ? std::string("eine Anzeige") : std::to_string(place.count) + " Anzeigen"));
                all = false;
            }
        }
        all = all && keep;
        if (keep) kept.push_back(std::move(place));
    }
    places = std::move(kept);
    return all;
}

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
    if (isatty(STDOUT_FILENO)) out.BeforeWrite(&ads::ProgressBar::ClearHook, &bar);
    const ads::Progress progress{&ads::ProgressBar::AdvanceHook, &bar};

    if (commands.count->parsed()) return Finish(cli, ads::Count(places, args.range, out), bar);
    if (commands.list->parsed()) return Finish(cli, ads::List(places, args.range, OutputColumns(), out), bar);
    if (commands.show->parsed()) return Finish(cli, ads::Show(places, numbers, args.range, out), bar);
    if (commands.copy->parsed()) return Finish(cli, ads::Copy(places.front(), args.copyDestination), bar);
    if (commands.exporter->parsed()) {
        ads::ExportOptions options;
        options.format = args.format == "json"   ? ads::Format::Json
                         : args.format == "text" ? ads::Format::Text
                         : args.format == "xlsx" ? ads::Format::Xlsx
                                                 : ads::Format::Csv;
        options.separator = args.separator;
        options.byteOrderMark = args.byteOrderMark;
        options.quoteAll = args.quoteAll;
        if (!args.join.empty()) ParseJoin(args.join, options.joinFrom, options.joinTo);
        options.range = args.range;
        if (options.format == ads::Format::Xlsx) {
            return Finish(cli, ads::ExportXlsx(places, options, args.output, progress), bar);
        }
        return Finish(cli, ads::Export(places, options, out, progress), bar);
    }
    const ads::CheckResult result = ads::Check(places, out, progress);
    if (Finish(cli, result.failure, bar) != common::kDone) return common::kCannotRun;
    return result.findings > 0 ? common::kFindings : common::kDone;
}

}  // namespace

int main(int argc, char** argv) {
    common::CommandLine cli("sulvara-ads",
                            "Liest eine Anzeigendatei mit ihrem Formular, ohne sie zu \xC3\xA4ndern: z\xC3\xA4hlen, "
                            "auflisten, zeigen, exportieren (CSV, JSON Lines, Text, xlsx), pr\xC3\xBC" "fen, kopieren; "
                            "auch w\xC3\xA4hrend Sulvara l\xC3\xA4uft.");
    Arguments args;
    const Commands commands = DefineCommands(cli, args);
    const std::vector<std::string> afterDoubleDash = PlacesAfterDoubleDash(argc, argv);
    if (std::optional<int> status = cli.Parse(argc, argv)) return *status;
    args.showArguments.insert(args.showArguments.end(), afterDoubleDash.begin(), afterDoubleDash.end());
    args.afterDoubleDash = afterDoubleDash.size();
    std::vector<std::int32_t> numbers;
    if (std::optional<int> status = CheckArguments(cli, commands, args, numbers)) return *status;
    std::vector<ads::Place> places;
    bool complete = OpenPlaces(cli, args, places);
    SayNotes(cli, commands, places);
    complete = KeepPlacesWithTheRange(cli, commands, args, numbers, places) && complete;
    if (places.empty()) return common::kCannotRun;
    const int status = Run(cli, commands, args, numbers, places);
    return complete || status == common::kCannotRun ? status : common::kCannotRun;
}
