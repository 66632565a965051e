// Code page 437 to and from Unicode.
#include <gtest/gtest.h>

#include <string>

#include "sys/sys.h"

namespace sys {
namespace {

TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
    // Byte 0 is left out of the loop because it reads as a space, and UnicodeToCp437 gives the
    // space back as 0x20, so byte 0 could not come back as itself.
    for (int byte = 1; byte < 256; ++byte) {
        const char32_t ch = Cp437ToUnicode(std::uint8_t(byte));
        EXPECT_EQ(UnicodeToCp437(ch), byte) << byte;
        // Control bytes and 0x7F must map to a glyph code point at or above 0x80, never to the
        // control character of the same value.
        if (byte < 0x20 || byte == 0x7F) {
            EXPECT_GE(ch, char32_t(0x80)) << "control byte " << byte << " is a glyph";
        }
    }
    EXPECT_EQ(Cp437ToUnicode(0), U' ');
}

TEST(Cp437, KnownCharacters) {
    struct Case {
        std::uint8_t byte;
        char32_t ch;
    };
    const Case cases[] = {
        {0x01, U'\u263A'}, {0x0D, U'\u266A'}, {0x18, U'\u2191'}, {0x19, U'\u2193'}, {0x1B, U'\u2190'},
        {0x12, U'\u2195'}, {0x1E, U'\u25B2'}, {0x7F, U'\u2302'}, {0x84, U'\u00E4'}, {0x8E, U'\u00C4'},
        {0x94, U'\u00F6'}, {0x99, U'\u00D6'}, {0x81, U'\u00FC'}, {0x9A, U'\u00DC'}, {0xE1, U'\u00DF'},
        {0xB0, U'\u2591'}, {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE6, U'\u00B5'}, {0xFF, U'\u00A0'},
        {0x41, U'A'},      {0x20, U' '},
    };
    for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.ch) << int(c.byte);
}

TEST(Cp437, CharactersThatShareAGlyph) {
    // These code points have no byte of their own and go to the byte whose glyph they share;
    // Cp437ToUnicode of that byte still gives the byte's own character from the table above.
    EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta as sharp s
    EXPECT_EQ(UnicodeToCp437(U'\u03BC'), 0xE6);  // Greek mu as micro sign
    EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);  // ohm sign as Omega
}

TEST(Cp437, CharactersWithoutAForm) {
    // -1 means no byte; code points above U+10FFFF give -1 as well.
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);   // euro sign
    EXPECT_EQ(UnicodeToCp437(U'\u00E3'), -1);   // a with tilde
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), -1);
    EXPECT_EQ(UnicodeToCp437(0x110000), -1);
    EXPECT_EQ(UnicodeToCp437(U'\n'), '\n');     // ASCII is itself
}

TEST(Cp437, TextRoundTrip) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += char(byte);
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
    // The round trip must hold whether or not CR LF is kept as a line end, which is what the
    // second argument decides.
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all, false)), all);
    EXPECT_EQ(Cp437ToUtf8(std::string("\0", 1)), " ");
}

TEST(Cp437, LineEnds) {
    EXPECT_EQ(Cp437ToUtf8("a\r\nb"), "a\r\nb");
    // With false, CR and LF are converted like any other byte, each to its glyph; by default
    // "\r\n" is passed through as a line end.
    EXPECT_EQ(Cp437ToUtf8("a\r\nb", false), "a\xE2\x99\xAA\xE2\x97\x99" "b");
    EXPECT_EQ(Cp437ToUtf8("Gr\x81\xE1" "e \x1B"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x86\x90");
}

TEST(Cp437, Utf8ToCp437LeavesOutWhatItCannotShow) {
    EXPECT_EQ(Utf8ToCp437("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\x81\xE1" "e");
    EXPECT_EQ(Utf8ToCp437("5 \xE2\x82\xAC"), "5 ");               // euro sign left out
    // Each byte of a malformed or truncated sequence is dropped, and the ASCII letters around it
    // are kept in order.
    EXPECT_EQ(Utf8ToCp437("a\xC3" "b\xFF" "c\xE2\x96"), "abc");  // broken UTF-8 left out, nothing else
}

}  // namespace
}  // namespace sys
