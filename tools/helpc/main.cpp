// sulvara-helpc: compiles the readable help source into the Help file sulvara.qxh, and back.
//
// Exit status: 0 done (warnings allowed), 1 the source has errors or the Help file has no source, 2 could not
// run (usage, a file that cannot be read or written).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "helpc/helpc.h"
#include "sulvara_version.h"

namespace {

constexpr int kDone = 0;
constexpr int kFindings = 1;
constexpr int kCannotRun = 2;

constexpr const char* kProgram = "sulvara-helpc";
constexpr const char* kStandardStream = "-";

void Say(const std::string& text) { std::cerr << kProgram << ": " << text << "\n"; }

bool ReadInput(const std::string& path, std::string& bytes) {
    if (path == kStandardStream) {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// To a file by rename, or to standard output for "-".
bool WriteOutput(const std::string& path, const std::string& bytes) {
    if (path == kStandardStream) {
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        if (!std::cout) Say("die Ausgabe kann nicht geschrieben werden");
        return static_cast<bool>(std::cout);
    }
    const std::string failure = helpc::WriteReplacing(path, bytes);
    if (!failure.empty()) Say(failure);
    return failure.empty();
}

int CompileSource(const std::string& sourcePath, const std::string& outputPath) {
    std::string source;
    if (!ReadInput(sourcePath, source)) {
        Say(sourcePath + " kann nicht gelesen werden");
        return kCannotRun;
    }
    const helpc::Compilation compilation = helpc::Compile(source);
    int errors = 0;
    for (const helpc::Diagnostic& diagnostic : compilation.diagnostics) {
        std::cerr << helpc::FormatDiagnostic(sourcePath, diagnostic) << "\n";
        if (!diagnostic.warning) ++errors;
    }
    if (!compilation.ok()) {
        Say(std::to_string(errors) + " Fehler" + ", " + outputPath +
            " wurde nicht geschrieben");
        return kFindings;
    }
    return WriteOutput(outputPath, compilation.bytes) ? kDone : kCannotRun;
}

int DecompileFile(const std::string& helpPath, const std::string& outputPath) {
    const helpc::Decompilation result = helpc::Decompile(helpPath);
    switch (result.status) {
        case helpc::DecompileStatus::CannotOpen:
            Say(helpPath + " kann nicht gelesen werden: " + result.problems.front());
            return kCannotRun;
        case helpc::DecompileStatus::NotHelpFile:
        case helpc::DecompileStatus::Inexpressible:
            for (const std::string& problem : result.problems) std::cerr << helpPath << ": " << problem << "\n";
            if (result.status == helpc::DecompileStatus::Inexpressible) {
                Say(helpPath + " hat keine Quelle: so schreibt sie der Compiler nie");
            }
            return kFindings;
        case helpc::DecompileStatus::Ok:
            break;
    }
    return WriteOutput(outputPath, result.source) ? kDone : kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_DFL);  // a closed pipe ends the program quietly
    CLI::App app("Übersetzt die Hilfequelle (UTF-8) in die Hilfedatei sulvara.qxh und mit --decompile zurück.",
                 kProgram);
    app.get_formatter()->label("Usage", "Aufruf");
    app.get_formatter()->label("OPTIONS", "OPTIONEN");
    app.get_formatter()->label("Positionals", "Argumente");
    app.option_defaults()->group("Optionen");
    app.get_formatter()->label("TEXT", "DATEI");
    app.get_formatter()->label("REQUIRED", "");
    app.set_help_flag("-h,--help", "zeigt diese Hilfe");
    app.set_version_flag("--version", std::string(kProgram) + " " + SULVARA_VERSION, "zeigt die Version");
    app.footer(
        "Beispiele:\n"
        "  sulvara-helpc help/hilfe.txt -o sulvara.qxh\n"
        "  sulvara-helpc --decompile sulvara.qxh -o hilfe.txt\n"
        "Fehler stehen als DATEI:ZEILE: Meldung auf der Fehlerausgabe, alle auf einmal; dann entsteht keine\n"
        "Ausgabedatei. Exit-Status: 0 fertig, 1 Fehler in der Quelle oder Datei ohne Quelle, 2 nicht ausführbar.");

    std::string input;
    std::string output;
    bool decompile = false;
    app.add_option("EINGABE", input, "die Hilfequelle (- für die Standardeingabe), mit --decompile die Hilfedatei")
        ->required()
        ->type_name("");
    app.add_option("-o,--output", output,
                   "die Ausgabedatei (- für die Standardausgabe); ohne -o schreibt --decompile auf die "
                   "Standardausgabe");
    app.add_flag("--decompile", decompile, "macht aus einer Hilfedatei wieder eine Quelle");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
        Say(std::string(error.what()) + " (mehr mit: sulvara-helpc --help)");
        return kCannotRun;
    }
    if (decompile) return DecompileFile(input, output.empty() ? kStandardStream : output);
    if (output.empty()) {
        Say("wohin? Geben Sie die Ausgabedatei mit -o an, etwa: sulvara-helpc " + input + " -o sulvara.qxh");
        return kCannotRun;
    }
    return CompileSource(input, output);
}
