// Start-up: the command line, the Configuration file's palette and the integrity seal.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "app/app.h"
#include "ui/ui.h"
#include "sys/sys.h"

namespace {

struct CommandLineCase {
    const char* commandLine;
    bool embedded;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

// The cases show that blanks around the line and letter case are ignored, and only the first eight
// characters are compared: "/svshellX" and "/svshell x" still select embedded mode, while
// "/svshel", an empty line or a leading word do not.
TEST_P(CommandLineTest, SelectsEmbeddedModeByItsFirstEightCharacters) {
    EXPECT_EQ(app::IsEmbeddedCommandLine(GetParam().commandLine), GetParam().embedded) << GetParam().commandLine;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTest,
                         ::testing::Values(CommandLineCase{"/svshell", true}, CommandLineCase{"/SVSHELL", true},
                                           CommandLineCase{"   /SvShell   ", true},
                                           CommandLineCase{"/svshellX", true}, CommandLineCase{"/svshell x", true},
                                           CommandLineCase{"x /svshell", false}, CommandLineCase{"/sv", false},
                                           CommandLineCase{"", false}, CommandLineCase{"   ", false},
                                           CommandLineCase{"/svshel", false}));

// One first line of the Configuration file and the help colour set it should select.
struct PaletteCase {
    std::string firstLine;  // as the first-line reader delivers it
    int scheme;
};

class PaletteTest : public ::testing::TestWithParam<PaletteCase> {};

// Each scheme is checked by its help colour set and its bar colour, 116 for scheme 2 and 207 for
// scheme 1, matching the constants tested below.
TEST_P(PaletteTest, PicksTheColourScheme) {
    app::ColourScheme scheme = app::SchemeForPalette(app::PaletteNumber(GetParam().firstLine));
    EXPECT_EQ(scheme.helpColourSet, GetParam().scheme) << GetParam().firstLine;
    EXPECT_EQ(scheme.bar, GetParam().scheme == 2 ? 116 : 207);
}

// Palettes 6 to 9 and 17 give scheme 2, while 0, 5, 10, an empty value, a non-number or a misspelt
// key give scheme 1. Blanks inside the key are ignored, so "P A L E T T E = 9" still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteTest,
    ::testing::Values(PaletteCase{"PALETTE=6", 2}, PaletteCase{"PALETTE=9", 2}, PaletteCase{"palette = 7", 2},
                      PaletteCase{"Palette=  8", 2}, PaletteCase{"PALETTE=17", 2}, PaletteCase{"PALETTE=5", 1},
                      PaletteCase{"PALETTE=0", 1}, PaletteCase{"PALETTE=", 1}, PaletteCase{"PALETTE=X", 1},
                      PaletteCase{"PALETTE=10", 1}, PaletteCase{"", 1}, PaletteCase{"COLOURS=9", 1},
                      PaletteCase{"P A L E T T E = 9", 2}, PaletteCase{"PALETT=9", 1}));

// The notice shown instead of the screen while the terminal is too small, in the program's words: what is
// needed (standalone, one row less will do), what there is, and that only ESC counts meanwhile.
TEST(SizeNotice, SaysInGermanWhatIsNeededWhatThereIsAndThatOnlyEscCounts) {
    const std::string times = "\xC2\xA0\xC3\x97\xC2\xA0";  // × between no-break spaces
    const std::string onlyEsc = " Bis dahin z\xC3\xA4hlt nur ESC, andere Tasten bleiben ohne Wirkung.";
    ui::InitHeadless();
    EXPECT_EQ(app::SizeNoticeText(70, 20), "Sulvara braucht ein Fenster von 80" + times + "25 Zeichen (80" + times +
                                               "24 gen\xC3\xBCgt), dieses hat 70" + times + "20." + onlyEsc);
    // In embedded mode 80 × 24 is refused and the parenthesis about 24 rows is dropped. Switching
    // back afterwards keeps later tests in standalone mode.
    ui::SetEmbedded(true);
    EXPECT_EQ(app::SizeNoticeText(80, 24),
              "Sulvara braucht ein Fenster von 80" + times + "25 Zeichen, dieses hat 80" + times + "24." + onlyEsc);
    ui::SetEmbedded(false);
}

TEST(ColourSchemes, HaveTheirColours) {
    EXPECT_EQ(app::kScheme1.formText, 26);
    EXPECT_EQ(app::kScheme1.field, 31);
    EXPECT_EQ(app::kScheme1.bar, 207);
    EXPECT_EQ(app::kScheme2.formText, 14);
    EXPECT_EQ(app::kScheme2.field, 7);
    EXPECT_EQ(app::kScheme2.bar, 116);
}

// Each test gets its own mkdtemp folder. SchemeOf writes the given bytes and sends them through
// ReadFirstLine, PaletteNumber and SchemeForPalette in turn.
class ConfigurationFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sulvara-config-XXXXXX";
        dir_ = mkdtemp(pattern);
        path_ = dir_ + "/SULVARA.QXI";
    }
    // The file must be removed first, because rmdir fails on a folder that still holds it.
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    int SchemeOf(const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ReadFirstLine opens it.
        std::ofstream(path_, std::ios::binary) << bytes;
        return app::SchemeForPalette(app::PaletteNumber(sys::ReadFirstLine(path_))).helpColourSet;
    }
    std::string dir_, path_;
};

// CRLF or the 0x1A mark ends the first line intact. A bare LF cuts "PALETTE=7" to "PALETTE=", and
// no terminator yields an empty line, so both fall back to scheme 1.
TEST_F(ConfigurationFileTest, TheFirstLineRuleDecides) {
    EXPECT_EQ(SchemeOf("Palette=  8\r\n"), 2);
    EXPECT_EQ(SchemeOf("PALETTE=7\n"), 1) << "LF alone: the line loses its last character";
    EXPECT_EQ(SchemeOf("PALETTE=7"), 1) << "no line end and no end-of-file mark: an empty line";
    EXPECT_EQ(SchemeOf("PALETTE=7\x1A"), 2);
    EXPECT_EQ(SchemeOf("PALETTE=1\r\nPALETTE=7\r\n"), 1) << "only the first line counts";
    EXPECT_EQ(SchemeOf(""), 1);
}

}  // namespace
