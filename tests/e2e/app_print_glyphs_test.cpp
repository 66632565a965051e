// Characters the reader may type are characters in the printout too: the print queue receives every byte
// of the ad's text as its glyph (♪ 0x0D stays ♪, not a line break), the printout's own lines ending in LF;
// a path or a command still receives the raw code page 437 bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app_test.h"

namespace {

using namespace apptest;
using e2e::ProgramDir;
using e2e::Session;

// The glyphs below 32 whose bytes are control codes (♪ CR, ◙ LF, ♀ form feed, ← ESC, ○ TAB), among letters.
constexpr char32_t kTyped[] = U"Noten \u266a \u25d9 \u2640 \u2190 \u25cb \u00a7 3";
const std::string kTypedUtf8 = "Noten \u266a \u25d9 \u2640 \u2190 \u25cb \u00a7 3";
const std::string kTypedCp437 = "Noten \x0D \x0A \x0C \x1B \x09 \x15 3";

TEST(PrintQueue, ShowsEveryCharacterOfTheAdAsItsGlyph) {
    ProgramDir dir;
    ProgramDir queue("");
    queue.Write("lp", "#!/bin/sh\ncat > '" + queue.File("received") + "'\n");
    ASSERT_EQ(chmod(queue.File("lp").c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    Session s(e2e::ProgramOptions(dir, {}, {"SULVARA_LPT1", "PATH=" + queue.Path() + ":" + (path ? path : "/usr/bin:/bin")}));
    ASSERT_TRUE(s.Settle());
    s.Text(U"musik");
    s.Send(Repeated(s, VTERM_KEY_ENTER, 2));
    ASSERT_TRUE(s.Text(kTyped).Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(5)).Settle());
    ASSERT_TRUE(s.Char('j').Settle());
    EXPECT_NE(ScreenText(s).find("FERTIG!"), std::string::npos) << s.Dump();

    const std::string received = queue.Read("received");
    const std::string line = " " + kTypedUtf8 + std::string(76 - (sizeof kTyped / sizeof kTyped[0] - 1), ' ') + "\n";
    EXPECT_NE(received.find("\n" + line), std::string::npos) << e2e::Escaped(received);
    // The form's ten lines and nothing else end a line; no control byte but LF is in the text.
    EXPECT_EQ(std::count(received.begin(), received.end(), '\n'), 10) << e2e::Escaped(received);
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }),
              0)
        << e2e::Escaped(received);
    ASSERT_TRUE(s.Char(' ').Settle());
    ASSERT_TRUE(s.Key(e2e::FunctionKey(10)).Settle());
    s.Key(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.WaitExit());

    // The same ad to a file: the bytes as they are, ♪ the byte 13.
    Session file(e2e::ProgramOptions(dir));
    ASSERT_TRUE(file.Settle());
    ASSERT_TRUE(file.Key(e2e::FunctionKey(5)).Settle());
    ASSERT_TRUE(file.Char('j').Settle());
    EXPECT_NE(dir.Read("LPT1.out").find("\r\n " + Pad(kTypedCp437, 76) + "\r\n"), std::string::npos)
        << e2e::Escaped(dir.Read("LPT1.out"));
}

}  // namespace
