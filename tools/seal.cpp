// Seals an executable: copies it to the output path with the seal appended, which the program checks
// against its own file when it starts.
// Format: docs/formats.md#the-seal
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sys/sys.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: seal INPUT OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream bytes;
    if (!in || !(bytes << in.rdbuf())) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string body = bytes.str();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!(out << body << sys::SealFor(body)) || !out.flush()) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
