// The tools' command-line layer on what neither tool asks of it yet: options that need or exclude one
// another, and a command with an option of its own. Its other messages are tested through the tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/common.h"
#include "test_files.h"

namespace {

struct Said {
    int status = -1;
    std::string err;
};

// Parses `args` as the tool "werkzeug" with the options --neu, --alt (which excludes --neu) and --nur
// (which needs --neu), and the command "zeig" with its --breite; what Parse ends with and writes.
Said Parse(std::vector<std::string> args) {
    testfiles::TempDir dir{"sulvara-cli"};
    auto [status, out] = testfiles::RunChild(dir / "err", [&] {
        dup2(STDOUT_FILENO, STDERR_FILENO);
        common::CommandLine cli("werkzeug", "Ein Werkzeug zum Testen.");
        bool neu = false, alt = false, nur = false;
        int breite = 0;
        CLI::Option* neuOption = cli.app().add_flag("--neu", neu, "neu");
        cli.app().add_flag("--alt", alt, "alt")->excludes(neuOption);
        cli.app().add_flag("--nur", nur, "nur")->needs(neuOption);
        cli.AddCommand("zeig", "zeigt")->add_option("--breite", breite, "Spalten")->check(common::WholeNumber(1, 80));
        args.insert(args.begin(), "werkzeug");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        const std::optional<int> ended = cli.Parse(static_cast<int>(argv.size()), argv.data());
        return ended ? *ended : 99;
    });
    return {status, out};
}

TEST(CommandLine, SaysInGermanWhatOptionsNeedAndExclude) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string hint = " (mehr mit: werkzeug --help)\n";
    for (const Case& c : std::vector<Case>{
             {{"zeig", "--nur"}, common::kCannotRun, "werkzeug: --nur braucht --neu" + hint},
             {{"zeig", "--neu", "--alt"}, common::kCannotRun, "werkzeug: --neu und --alt schlie\xC3\x9F" "en einander aus" + hint},
             {{"zeig", "--breite", "81"}, common::kCannotRun, "werkzeug: --breite: 81 liegt nicht zwischen 1 und 80" + hint},
             {{"zeig", "--breite", "40", "--neu"}, 99, ""},
         }) {
        const Said said = Parse(c.args);
        EXPECT_EQ(said.status, c.status) << c.args.back();
        EXPECT_EQ(said.err, c.err) << c.args.back();
    }
}

}  // namespace
