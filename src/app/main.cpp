// Sulvara: takes in classified ads for the magazine, one at a time, in an on-screen form.
#include "app/app.h"

int main(int argc, char** argv) {
    if (std::optional<int> status = app::AnswerHelpOrVersion(argc, argv)) return *status;
    static app::Shell shell;
    app::StartUp(shell, argc, argv);
    app::BuildMainScreen(shell);
    app::RunMainLoop(shell);
    app::EndProgram(shell);
}
