// The floor of the start-up benchmark: a trivial C++ program, linked like Sulvara, that takes the
// terminal, writes one byte and waits for a key.
#include <termios.h>
#include <unistd.h>

int main() {
    termios saved{}, raw{};
    tcgetattr(0, &saved);
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    char byte = '.';
    if (write(1, &byte, 1) == 1 && read(0, &byte, 1) == 1) {
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}
