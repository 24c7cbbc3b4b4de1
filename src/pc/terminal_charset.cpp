#include "pc/terminal_charset.h"

#include "pc/text_screen.h"

#include <array>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace {

std::string utf8Of(char16_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Plain ASCII for a character the terminal's set lacks. Code page 437's
// frame block (0xB3..0xDA): the two vertical lines, the two horizontal
// ones, everything else in it a corner, tee or cross.
char asciiStandIn(uint8_t character) {
    if (character == 0x00 || character == 0xFF) {
        return ' '; // the blank glyphs
    }
    if (character == 0xB3 || character == 0xBA) {
        return '|';
    }
    if (character == 0xC4 || character == 0xCD) {
        return '-';
    }
    if (character >= 0xB4 && character <= 0xDA) {
        return '+';
    }
    if ((character >= 0xB0 && character <= 0xB2) || (character >= 0xDB && character <= 0xDF)) {
        return '#'; // shades and blocks
    }
    return '?';
}

// The locale's character set, read without changing the program's own
// locale (the rest of the program keeps the C locale's behaviour).
std::string localeCodeset() {
    const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) {
        return "ANSI_X3.4-1968"; // an unknown locale counts as C
    }
    std::string codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
    return codeset;
}

// The character in codeset through iconv; empty when the set lacks it.
std::string convertedTo(iconv_t converter, const std::string& utf8) {
    char out[8];
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* outAt = out;
    size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr); // a fresh shift state
    if (iconv(converter, &in, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0) {
        return {};
    }
    return std::string(out, static_cast<size_t>(outAt - out));
}

} // namespace

CharacterTable characterTableFor(const std::string& codeset) {
    CharacterTable table;
    const bool utf8 =
        strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
    const iconv_t converter =
        utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset.c_str(), "UTF-8");
    for (int c = 0; c < 256; ++c) {
        const auto character = static_cast<uint8_t>(c);
        if (c >= 0x20 && c < 0x7F) {
            table[c] = std::string(1, static_cast<char>(c));
            continue;
        }
        const std::string unicode = utf8Of(cp437ToUnicode(character));
        if (utf8) {
            table[c] = unicode;
            continue;
        }
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            table[c] = convertedTo(converter, unicode);
        }
        if (table[c].empty()) {
            table[c] = std::string(1, asciiStandIn(character));
        }
    }
    if (converter != reinterpret_cast<iconv_t>(-1)) {
        iconv_close(converter);
    }
    return table;
}

void appendTerminalCharacter(std::string& out, uint8_t character) {
    static const CharacterTable table = characterTableFor(localeCodeset());
    out += table[character];
}
