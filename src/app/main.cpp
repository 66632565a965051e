#include "app/app.h"

int main(int argc, char** argv) {
    app::Shell shell;
    app::StartUp(shell, argc, argv);
    // Until the main screen exists: the cleared screen in the chosen scheme, ended by ESC.
    ui::ClearScreen();
    ui::FillBlock(1, 1, 24, 80, ' ', shell.colours.field);
    ui::FillBlock(25, 1, 1, 80, ' ', shell.colours.bar);
    while (ui::ReadKey() != ui::keys::Esc) {
    }
    ui::Exit(0);
}
