// The companion tools' command line. CLI11 words its errors in English and has no other language; each
// error class it can raise while parsing is caught here and said again in German, from the parts of its
// message (the option, the value, the numbers), which the CLI11 of the build writes in fixed forms. What
// does not have one of those forms still gets a German line, never the English one.
#include "common/common.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "sulvara_version.h"

namespace common {
namespace {

// The parts that stand for the "{}" of `pattern` in `text`, when the text has the pattern's form; each
// part is not empty.
std::optional<std::vector<std::string>> PartsOf(std::string_view text, std::string_view pattern) {
    std::vector<std::string_view> literals;
    for (std::size_t from = 0;;) {
        const std::size_t hole = pattern.find("{}", from);
        literals.push_back(pattern.substr(from, hole == std::string_view::npos ? std::string_view::npos : hole - from));
        if (hole == std::string_view::npos) break;
        from = hole + 2;
    }
    if (text.substr(0, literals.front().size()) != literals.front()) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t at = literals.front().size();
    for (std::size_t i = 1; i < literals.size(); ++i) {
        const bool last = i + 1 == literals.size();
        const std::size_t next = last ? (text.size() >= literals[i].size() && text.ends_with(literals[i])
                                             ? text.size() - literals[i].size()
                                             : std::string_view::npos)
                                      : text.find(literals[i], at + 1);
        if (next == std::string_view::npos || next <= at) return std::nullopt;
        parts.emplace_back(text.substr(at, next - at));
        at = next + literals[i].size();
    }
    return parts;
}

std::string Quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

// "a, b oder c", with `last` "oder" or "und"; or, without `last`, "a, b, c".
std::string Listed(const std::vector<std::string>& names, std::string_view last = "") {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() && !last.empty() ? " " + std::string(last) + " " : ", ";
        text += names[i];
    }
    return text;
}

// CLI11's "x not in {a,b}" and "Value x not in range a to b", from checks of its own.
std::string GermanFinding(const std::string& finding) {
    if (auto p = PartsOf(finding, "Value {} not in range {} to {}")) {
        return (*p)[0] + " liegt nicht zwischen " + (*p)[1] + " und " + (*p)[2];
    }
    if (auto p = PartsOf(finding, "{} not in {{}}")) return (*p)[0] + " ist keiner von " + (*p)[1];
    return "";
}

// The German line for an error CLI11 raised while parsing.
std::string German(const CLI::ParseError& error) {
    const std::string what = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "{} is required")) return (*p)[0] + ": fehlt";
        if (what == "A subcommand") return "welcher Befehl?";
        return "es fehlt eine Angabe";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "{}: {} required {} missing")) return (*p)[0] + ": der Wert fehlt";
        if (auto p = PartsOf(what, "{}: At Most {} required but received {}")) {
            if ((*p)[1] == "1") return (*p)[0] + ": nur einmal erlaubt, nicht " + (*p)[2] + "-mal";
            return (*p)[0] + ": h\xC3\xB6" "chstens " + (*p)[1] + " Werte, nicht " + (*p)[2];
        }
        if (auto p = PartsOf(what, "{}: At least {} required but received {}")) {
            return (*p)[0] + ": mindestens " + (*p)[1] + " Werte, nicht " + (*p)[2];
        }
        if (auto p = PartsOf(what, "Expected exactly {} arguments to {}, got {}")) {
            return (*p)[1] + ": genau " + (*p)[0] + " Werte, nicht " + (*p)[2];
        }
        if (auto p = PartsOf(what, "Expected at least {} arguments to {}, got {}")) {
            return (*p)[1] + ": mindestens " + (*p)[0] + " Werte, nicht " + (*p)[2];
        }
        if (auto p = PartsOf(what, "{} was given a disallowed flag override")) return (*p)[0] + " nimmt keinen Wert";
        return "falsche Zahl von Werten";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "Could not convert: {} = {}")) {
            return (*p)[0] + ": " + Quoted((*p)[1]) + " ist kein g\xC3\xBCltiger Wert";
        }
        if (auto p = PartsOf(what, "The value {} is not an allowed value for {}")) {
            return (*p)[1] + ": " + Quoted((*p)[0]) + " ist kein g\xC3\xBCltiger Wert";
        }
        if (auto p = PartsOf(what, "{}: too many inputs for a flag")) return (*p)[0] + " nimmt keinen Wert";
        if (auto p = PartsOf(what, "{}: Should be true/false or a number")) {
            return (*p)[0] + ": nur ja/nein (true/false) oder eine Zahl";
        }
        return "ein Wert ist nicht lesbar";
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // The checks of this layer say what they find in German; CLI11's own are translated.
        if (auto p = PartsOf(what, "{}: {}")) {
            const std::string finding = GermanFinding((*p)[1]);
            return (*p)[0] + ": " + (finding.empty() ? (*p)[1] : finding);
        }
        return what;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "The following argument was not expected: {}")) {
            return "unerwartetes Argument " + Quoted((*p)[0]);
        }
        if (auto p = PartsOf(what, "The following arguments were not expected: {}")) {
            return "unerwartete Argumente " + Quoted((*p)[0]);
        }
        return "unerwartete Argumente";
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "{} requires {}")) return (*p)[0] + " braucht " + (*p)[1];
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        if (auto p = PartsOf(what, "{} excludes {}")) return (*p)[0] + " und " + (*p)[1] + " schlie\xC3\x9F" "en einander aus";
    }
    return "der Aufruf ist so nicht m\xC3\xB6glich";
}

bool LooksLikeAnOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

}  // namespace

CommandLine::CommandLine(std::string program, std::string about)
    : program_(std::move(program)), app_(std::move(about), program_) {
    // The default action of SIGPIPE ends the program without a word, whatever its parent ignored.
    signal(SIGPIPE, SIG_DFL);
    const std::shared_ptr<CLI::FormatterBase> formatter = app_.get_formatter();
    for (auto [label, german] : {std::pair{"Usage", "Aufruf"}, {"OPTIONS", "OPTIONEN"}, {"SUBCOMMAND", "BEFEHL"},
                                 {"SUBCOMMANDS", "BEFEHLE"}, {"Positionals", "Argumente"}, {"REQUIRED", ""},
                                 {"TEXT", "TEXT"}, {"INT", "ZAHL"}, {"UINT", "ZAHL"}, {"FLOAT", "ZAHL"},
                                 {"Env", "Umgebung"}, {"Needs", "braucht"}, {"Excludes", "nicht mit"}}) {
        formatter->label(label, german);
    }
    app_.option_defaults()->group("Optionen");
    app_.set_help_flag("-h,--help", "zeigt diese Hilfe");
    app_.set_version_flag("--version", program_ + " " + SULVARA_VERSION, "zeigt die Version");
    // What is neither an option nor a command is named by Parse, as an unknown option, an unknown command
    // or an argument too many; options of the tool may stand after its command.
    app_.allow_extras();
    app_.fallthrough();
}

CLI::App* CommandLine::AddCommand(const std::string& name, const std::string& about) {
    CLI::App* command = app_.add_subcommand(name, about);
    command->group("Befehle");
    command->set_help_flag("-h,--help", "zeigt diese Hilfe");
    commands_.push_back(command);
    return command;
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
    const std::string hint = " (mehr mit: " + program_ + " --help)";
    std::string fault;
    try {
        app_.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        return WriteOutput(std::string(version.what()) + "\n").failed() ? kCannotRun : kDone;
    } catch (const CLI::CallForHelp&) {
        return WriteOutput(app_.help()).failed() ? kCannotRun : kDone;
    } catch (const CLI::CallForAllHelp&) {
        return WriteOutput(app_.help("", CLI::AppFormatMode::All)).failed() ? kCannotRun : kDone;
    } catch (const CLI::ParseError& error) {
        fault = German(error);
    }
    // An unknown option says more than what it left missing.
    const std::vector<std::string> extras = app_.remaining();
    const auto option = std::find_if(extras.begin(), extras.end(), LooksLikeAnOption);
    std::vector<std::string> names;
    for (const CLI::App* command : commands_) names.push_back(command->get_name());
    const bool commandGiven = std::any_of(commands_.begin(), commands_.end(), [](const CLI::App* c) { return c->parsed(); });
    if (option != extras.end()) {
        fault = "unbekannte Option " + Quoted(*option);
    } else if (fault.empty() && !extras.empty() && !commands_.empty() && !commandGiven) {
        fault = "unbekannter Befehl " + Quoted(extras.front()) + ": es gibt " + Listed(names, "und");
    } else if (fault.empty() && !extras.empty()) {
        fault = (extras.size() == 1 ? "unerwartetes Argument " : "unerwartete Argumente ") + Quoted(Listed(extras));
    } else if (fault.empty() && !commands_.empty() && !commandGiven) {
        fault = "welcher Befehl? " + Listed(names, "oder");
    }
    if (fault.empty()) return std::nullopt;
    Say(fault + hint);
    return kCannotRun;
}

void CommandLine::Say(std::string_view message) const {
    (void)sys::WriteAll(STDERR_FILENO, program_ + ": " + std::string(message) + "\n");
}

void CommandLine::Say(const sys::Error& error) const { Say(sys::ErrorMessage(error)); }

int CommandLine::UsageError(std::string_view message) const {
    Say(std::string(message) + " (mehr mit: " + program_ + " --help)");
    return kCannotRun;
}

CLI::Validator OneOf(std::vector<std::string> values) {
    return CLI::Validator(
        [values](std::string& value) -> std::string {
            if (std::find(values.begin(), values.end(), value) != values.end()) return "";
            return value + " ist keiner von " + Listed(values);
        },
        "");
}

CLI::Validator WholeNumber(std::int64_t least, std::int64_t most) {
    return CLI::Validator(
        [least, most](std::string& value) -> std::string {
            std::int64_t number = 0;
            const auto [end, fault] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (fault == std::errc::result_out_of_range ||
                (fault == std::errc() && end == value.data() + value.size() && (number < least || number > most))) {
                return value + " liegt nicht zwischen " + std::to_string(least) + " und " + std::to_string(most);
            }
            if (fault != std::errc() || end != value.data() + value.size()) return Quoted(value) + " ist keine Zahl";
            return "";
        },
        "");
}

sys::Error WriteOutput(std::string_view bytes) { return {sys::WriteAll(STDOUT_FILENO, bytes), sys::Doing::WriteOutput}; }

}  // namespace common
