// What both companion tools share on their command line: the exit statuses, one-line German messages on
// standard error, a broken pipe that ends them quietly, --help and --version, and CLI11 set up so that
// everything it says is German, its errors included.
//
// A tool makes one CommandLine, adds its options, flags and commands to app() (checks only from here:
// CLI11's own validators word their findings in English), calls Parse, and then does its work.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys.h"

namespace common {

// Exit statuses: done; a finding (a check that found faults, a source with errors); could not run.
constexpr int kDone = 0;
constexpr int kFindings = 1;
constexpr int kCannotRun = 2;

class CommandLine {
public:
    // `program` as users type it ("sulvara-ads"), `about` the first lines of --help (UTF-8). A closed pipe
    // on standard output ends the program from here on, quietly.
    CommandLine(std::string program, std::string about);

    // The parser, for options, flags, positionals and the footer of --help.
    CLI::App& app() { return app_; }
    // A command of the tool (a subcommand), listed under "Befehle", with its own -h,--help.
    CLI::App* AddCommand(const std::string& name, const std::string& about);

    // Parses the arguments. Empty when the tool goes on; else the status it ends with: kDone after --help or
    // --version (written to standard output), kCannotRun after a message of what is wrong with the command
    // line (an unknown option or command, a missing or wrong value, ...).
    std::optional<int> Parse(int argc, char** argv);

    // "program: message" on standard error, one line.
    void Say(std::string_view message) const;
    // The same with the German sentence of a failed system call.
    void Say(const sys::Error& error) const;
    // A fault of the command line that the tool finds itself: said as Parse says its own, with the hint to
    // --help; kCannotRun.
    int UsageError(std::string_view message) const;

private:
    std::string program_;
    CLI::App app_;
    std::vector<CLI::App*> commands_;
};

// Checks for app().add_option(...)->check(...), with German findings.
// A value of a list: "xml ist keiner von csv, json, text".
CLI::Validator OneOf(std::vector<std::string> values);
// A whole number from `least` to `most`: "0 liegt nicht zwischen 1 und 2147483647", "„x“ ist keine Zahl".
CLI::Validator WholeNumber(std::int64_t least, std::int64_t most);

// Writes `bytes` to standard output: the failure (sys::Doing::WriteOutput) or none.
sys::Error WriteOutput(std::string_view bytes);

}  // namespace common
