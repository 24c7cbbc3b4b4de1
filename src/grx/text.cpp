// Text: the built-in 8x14 code-page-437 font, and the "loaded" fonts, which
// are that font scaled up. Every character cell is filled: set bits in the
// foreground colour, the rest in the background colour.
#include <algorithm>
#include <cstring>

#include "grx/font8x14.h"
#include "grx/internal.h"

struct GrFont {
    int scale;        // each font pixel becomes scale x scale screen pixels
    int spaceWidthPx; // advance of ' '; every other character is 8 x scale wide
};

namespace {

const GrFont builtinFont{1, font8x14Columns};

// The font files the program names are proportional fonts about 40 px high,
// and the program erases their large "P" with three spaces. Three times the
// built-in font is as high; its space is half a cell wide, as a proportional
// font's is, so three spaces cover the "P" and stay clear of the waterfall
// frame to its right.
GrFont enlargedFont{3, 12};

// Draws one character cell with its top left corner at screen (x, y); returns its width.
int drawCharacter(int64_t x, int64_t y, uint8_t code, const GrFont& font, uint8_t fg, uint8_t bg) {
    const int widthPx = code == ' ' ? font.spaceWidthPx : font8x14Columns * font.scale;
    const int heightPx = font8x14Rows * font.scale;
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + widthPx - 1, grxWidth - 1);
    const int64_t bottom = std::min<int64_t>(y + heightPx - 1, grxHeight - 1);
    if (left > right || top > bottom) {
        return widthPx;
    }
    GrxRect changed = grxNoChange;
    for (int64_t py = top; py <= bottom; ++py) {
        const uint8_t rowBits = font8x14[code][(py - y) / font.scale];
        uint8_t* row = &grxFrame[static_cast<size_t>(py * grxWidth)];
        // Font column and the screen pixel within it, stepped without a division per pixel.
        int column = static_cast<int>((left - x) / font.scale);
        int within = static_cast<int>((left - x) % font.scale);
        for (int64_t px = left; px <= right; ++px) {
            const uint8_t colour = (rowBits & (0x80 >> column)) ? fg : bg;
            if (row[px] != colour) {
                row[px] = colour;
                grxNoteChange(changed, int(px), int(py), int(px), int(py));
            }
            if (++within == font.scale) {
                within = 0;
                ++column;
            }
        }
    }
    grxMarkChanged(changed);
    return widthPx;
}

void drawText(int x, int y, const char* text, int length, const GrFont& font, GrColor fg,
              GrColor bg) {
    int64_t penX = grxScreenX(x);
    const int64_t penY = grxScreenY(y);
    for (int i = 0; i < length && penX < grxWidth; ++i) {
        penX += drawCharacter(penX, penY, static_cast<uint8_t>(text[i]), font,
                              static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
    }
}

} // namespace

// No font file is ever read: the program's bitmap fonts are not shipped, and
// a font that cannot be loaded is the built-in one scaled up.
void GrSetFontPath(const char* /*path*/) {}

GrFont* GrLoadFont(const char* /*name*/) {
    return &enlargedFont;
}

void GrUsrTextXY(int x, int y, const char* text, GrColor fg, GrColor bg) {
    if (text != nullptr) {
        drawText(x, y, text, static_cast<int>(std::strlen(text)), builtinFont, fg, bg);
    }
}

void GrUsrDrawString(const char* text, int length, int x, int y, const GrTextOption* option) {
    if (text == nullptr || option == nullptr) {
        return;
    }
    const GrFont& font = option->txo_font != nullptr ? *option->txo_font : builtinFont;
    drawText(x, y, text, length, font, option->txo_fgcolor, option->txo_bgcolor);
}
