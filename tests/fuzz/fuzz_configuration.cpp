// The Configuration file's first line: any bytes give a palette number 0..9 and one of the two schemes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One scratch file for the whole run, removed at exit.
    static const struct Scratch {
        std::string path;
        Scratch() {
            char pattern[] = "/tmp/fuzz-configuration-XXXXXX";
            close(mkstemp(pattern));
            path = pattern;
        }
        ~Scratch() { unlink(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::string line = ui::ReadFirstLine(path);
    if (line.size() > 512) std::abort();
    int palette = app::PaletteNumber(line);
    if (palette < 0 || palette > 9) std::abort();
    app::ColourScheme scheme = app::SchemeForPalette(palette);
    if (scheme.helpColourSet != (palette > 5 ? 2 : 1)) std::abort();
    return 0;
}
