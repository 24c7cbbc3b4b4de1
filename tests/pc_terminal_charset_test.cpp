#include "pc/terminal_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CharsetCase {
    const char* name;
    const char* codeset;
    // What the frame characters become: top-left corner, horizontal and
    // vertical line, a double-line tee; then sharp s and the blank 0xFF.
    std::string topLeft, horizontal, vertical, doubleTee, sharpS, blank;
};

class CharacterTableFor : public testing::TestWithParam<CharsetCase> {};

TEST_P(CharacterTableFor, FramesInTheSetsOwnCharactersOrPlainAscii) {
    const CharsetCase& c = GetParam();
    const CharacterTable table = characterTableFor(c.codeset);
    EXPECT_EQ(table[0xDA], c.topLeft);
    EXPECT_EQ(table[0xC4], c.horizontal);
    EXPECT_EQ(table[0xB3], c.vertical);
    EXPECT_EQ(table[0xCC], c.doubleTee);
    EXPECT_EQ(table[0xE1], c.sharpS);
    EXPECT_EQ(table[0xFF], c.blank);
    for (int ch = 0x20; ch < 0x7F; ++ch) {
        EXPECT_EQ(table[ch], std::string(1, static_cast<char>(ch)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, CharacterTableFor,
    testing::Values(CharsetCase{"Utf8", "UTF-8", "┌", "─", "│", "╠", "ß", "\u00A0"},
                    // The C locale: ASCII only.
                    CharsetCase{"Ascii", "ANSI_X3.4-1968", "+", "-", "|", "+", "?", " "},
                    // Latin-1 has no frames but has sharp s and the no-break space.
                    CharsetCase{"Latin1", "ISO-8859-1", "+", "-", "|", "+", "\xDF", "\xA0"},
                    // Code page 437 itself: every character is its own byte.
                    CharsetCase{"Cp437", "IBM437", "\xDA", "\xC4", "\xB3", "\xCC", "\xE1", "\xFF"},
                    // A set iconv does not know: plain ASCII.
                    CharsetCase{"Unknown", "NO-SUCH-CHARSET", "+", "-", "|", "+", "?", " "}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

TEST(CharacterTable, OutsideUtf8EveryCharacterIsOneByte) {
    for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "IBM437", "NO-SUCH-CHARSET"}) {
        const CharacterTable table = characterTableFor(codeset);
        for (int ch = 0; ch < 256; ++ch) {
            EXPECT_EQ(table[ch].size(), 1u) << codeset << " " << ch;
        }
    }
}

TEST(CharacterTable, TheCLocaleGetsNoByteAbove127) {
    const CharacterTable table = characterTableFor("ANSI_X3.4-1968");
    for (int ch = 0; ch < 256; ++ch) {
        EXPECT_LT(static_cast<unsigned char>(table[ch][0]), 0x80) << ch;
    }
}

} // namespace
