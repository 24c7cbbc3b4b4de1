// Screen geometry and colour table, fixed by the graphics start-up, and the
// places derived from them that several display files share.
#pragma once

#include <cstdint>

#include "grx/grx.h"

extern int16_t maxX;     // screen width - 1
extern int16_t maxY;     // screen height - 1
extern int16_t binCount; // maxY - 70, number of frequency rows shown
extern GrColor colours[256];

// Named entries of colours (the rest, 6..255, is the waterfall ramp).
constexpr int barColour = 0;        // spectrum bars
constexpr int markerDotColour = 1;  // frequency marker dots
constexpr int backgroundColour = 2; // screen and most text backgrounds
constexpr int yellowColour = 3;     // frame, title, time axis, filter marker
constexpr int redColour = 4;        // buttons on, pass band, warnings
constexpr int greenColour = 5;      // buttons off, column head line
constexpr int rampFirstColour = 6;  // darkest waterfall colour
constexpr int clockBackColour = 90; // background of the clock and Moon texts
constexpr int whiteColour = 255;

// Row of display bin j: low frequencies at the bottom, bin 0 on row binCount + 40.
inline int rowOfDisplayBin(int j) {
    return binCount + 40 - j;
}

// The waterfall runs over columns firstColumnX .. maxX - 100.
constexpr int firstColumnX = 100;
inline int lastColumnX() {
    return maxX - 100;
}

// Control-panel button k (1..9); 45 px apart in 640x480, 60 px otherwise.
struct ButtonRect {
    int x1, y1, x2, y2; // [px] outline corners, inclusive
};
inline ButtonRect buttonRect(int k) {
    const int pitch = maxY < 480 ? 45 : 60;
    const int top = 45 + pitch * (k - 1);
    return {maxX - 90, top, maxX - 20, top + 35};
}
