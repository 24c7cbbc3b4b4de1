// Code page 437 characters as the user's terminal shows them: in the
// character set of the locale (LC_ALL, LC_CTYPE, LANG), not always UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Appends the bytes that show character: its UTF-8 form in a UTF-8 locale,
// the locale's own byte where its character set has the character, else a
// plain ASCII stand-in (frames become + - |). Outside a UTF-8 locale no
// byte above 0x7F is written that the character set does not define.
void appendTerminalCharacter(std::string& out, uint8_t character);

// What each of the 256 characters becomes in the character set named
// codeset (as nl_langinfo names it), by the rules above.
using CharacterTable = std::array<std::string, 256>;
CharacterTable characterTableFor(const std::string& codeset);
