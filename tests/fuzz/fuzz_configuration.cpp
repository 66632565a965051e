// The Configuration file's first line: any bytes give a palette number 0..9 and one of the two schemes.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "fuzz_support.h"
#include "ui/ui.h"
#include "sys/sys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchDirectory() + "SULVARA.QXI";
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string line = sys::ReadFirstLine(path);
    fuzz::Check(line.size() <= 512, "the first line is read up to 512 bytes");
    const int palette = app::PaletteNumber(line);
    fuzz::Check(palette >= 0 && palette <= 9, "a palette number 0..9");
    const app::ColourScheme scheme = app::SchemeForPalette(palette);
    fuzz::Check(scheme.helpColourSet == (palette > 5 ? 2 : 1), "palettes 6..9 take the second help colours");
    return 0;
}
