// The built-in 8x14 code-page-437 font: 14 rows per character, bit 7 of
// each row byte is the leftmost pixel.
#pragma once

#include <cstdint>

constexpr int font8x14Rows = 14;
constexpr int font8x14Columns = 8;

extern const uint8_t font8x14[256][font8x14Rows];
