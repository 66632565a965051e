// Seals an executable: copies it to the output path and appends "SULVSEAL" and the CRC-32C of the copy's
// bytes before the seal. The program checks the seal against its own file when it starts.
#include <cstdio>
#include <vector>

#include "app/crc32c.h"
#include "ui/ui.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: seal INPUT OUTPUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);

    std::uint32_t crc = ui::Crc32c(0, bytes.data(), bytes.size());
    bytes.insert(bytes.end(), app::kSealMagic, app::kSealMagic + sizeof app::kSealMagic);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(crc >> (8 * i)));

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
