// sulvara-helpc: compiles the readable help source into the Help file sulvara.qxh, and back.
//
// Exit status: 0 done (warnings allowed), 1 the source has errors or the Help file has no source, 2 could not
// run (usage, a file that cannot be read or written).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/common.h"
#include "helpc/helpc.h"
#include "sys/sys.h"

namespace {

// "-" stands for standard input as the source and for standard output as the -o target; ReadInput
// and WriteOutput both test for it.
constexpr const char* kStandardStream = "-";

// The whole of the input: a file, or standard input for "-".
sys::Error ReadInput(const std::string& path, std::string& bytes) {
    // Any failure while reading becomes a ReadSource error naming the path, so cli.Say can report
    // which file failed.
    const auto failure = [&](int err) { return sys::Error{err, sys::Doing::ReadSource, path}; };
    const bool standardInput = path == kStandardStream;
    // Standard input is used as it is and is never closed below, while a named file is opened here
    // and closed after reading.
    const int fd = standardInput ? STDIN_FILENO : sys::Uninterrupted([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return failure(errno);
    char buffer[1 << 16];
    std::int64_t got = 0;
    // The input is read in 64 KiB chunks until read returns 0 at the end or a negative value on
    // failure. got keeps the last result, so the two cases can be told apart afterwards.
    while ((got = sys::Uninterrupted([&] { return read(fd, buffer, sizeof buffer); })) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // errno is captured before close, so that close cannot overwrite the read error.
    const int err = got < 0 ? errno : 0;
    if (!standardInput) close(fd);
    return err != 0 ? failure(err) : sys::Error{};
}

// To a file by rename, or to standard output for "-".
bool WriteOutput(const common::CommandLine& cli, const std::string& path, const std::string& bytes) {
    // A named file goes through WriteReplacing, so a failed write keeps the old file. Standard
    // output is written directly.
    const sys::Error error = path == kStandardStream ? common::WriteOutput(bytes) : helpc::WriteReplacing(path, bytes);
    if (error.failed()) cli.Say(error);
    return !error.failed();
}

// Exit codes: kCannotRun if the source cannot be read or the output cannot be written, kFindings
// if there are errors, and kDone otherwise, even with warnings.
int CompileSource(const common::CommandLine& cli, const std::string& sourcePath, const std::string& outputPath) {
    std::string source;
    if (const sys::Error error = ReadInput(sourcePath, source); error.failed()) {
        cli.Say(error);
        return common::kCannotRun;
    }
    const helpc::Compilation compilation = helpc::Compile(source);
    int errors = 0;
    std::string diagnostics;
    // Every diagnostic, warnings included, goes to standard error in a single write, even when the
    // compilation succeeds. Only non-warnings are counted: for example, 3 errors and 2 warnings
    // give "3 Fehler".
    for (const helpc::Diagnostic& diagnostic : compilation.diagnostics) {
        diagnostics += helpc::FormatDiagnostic(sourcePath, diagnostic) + "\n";
        if (!diagnostic.warning) ++errors;
    }
    (void)sys::WriteAll(STDERR_FILENO, diagnostics);
    // ok() means bytes is non-empty, and Compile leaves bytes empty whenever there are errors.
    if (!compilation.ok()) {
        cli.Say(std::to_string(errors) + " Fehler" + ", " + outputPath + " wurde nicht geschrieben");
        return common::kFindings;
    }
    return WriteOutput(cli, outputPath, compilation.bytes) ? common::kDone : common::kCannotRun;
}

int DecompileFile(const common::CommandLine& cli, const std::string& helpPath, const std::string& outputPath) {
    const helpc::Decompilation result = helpc::Decompile(helpPath);
    switch (result.status) {
        case helpc::DecompileStatus::CannotOpen:
            cli.Say(result.error);
            return common::kCannotRun;
        case helpc::DecompileStatus::NotHelpFile:
        // NotHelpFile and Inexpressible both print each problem prefixed with the Help file's
        // path. Only Inexpressible adds the closing summary line.
        case helpc::DecompileStatus::Inexpressible: {
            std::string problems;
            for (const std::string& problem : result.problems) problems += helpPath + ": " + problem + "\n";
            (void)sys::WriteAll(STDERR_FILENO, problems);
            if (result.status == helpc::DecompileStatus::Inexpressible) {
                cli.Say(helpPath + " hat keine Quelle: so schreibt sie der Compiler nie");
            }
            return common::kFindings;
        }
        case helpc::DecompileStatus::Ok:
            break;
    }
    return WriteOutput(cli, outputPath, result.source) ? common::kDone : common::kCannotRun;
}

}  // namespace

int main(int argc, char** argv) {
    common::CommandLine cli(
        "sulvara-helpc", "Übersetzt die Hilfequelle (UTF-8) in die Hilfedatei sulvara.qxh und mit --decompile zurück.");
    CLI::App& app = cli.app();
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
                   "Standardausgabe")
        ->type_name("DATEI");
    app.add_flag("--decompile", decompile, "macht aus einer Hilfedatei wieder eine Quelle");
    // When Parse returns a status, the program exits with it and nothing is done.
    if (std::optional<int> status = cli.Parse(argc, argv)) return *status;

    if (decompile) return DecompileFile(cli, input, output.empty() ? kStandardStream : output);
    if (output.empty()) {
        return cli.UsageError("wohin? Geben Sie die Ausgabedatei mit -o an, etwa: sulvara-helpc " + input +
                              " -o sulvara.qxh");
    }
    return CompileSource(cli, input, output);
}
