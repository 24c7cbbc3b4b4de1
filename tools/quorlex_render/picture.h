// The rendered picture: the waterfall with time running left to right and
// frequency upwards, as on the screen, framed in yellow, with a frequency
// scale on the left, a time axis below and a title line above, drawn into
// the graphics layer's framebuffer (headless) with the program's palette and
// its 8x14 font.
#pragma once

#include <cstdint>
#include <string>

// Margins around the waterfall.
constexpr int pictureLeftPx = 56; // scale labels and ticks
constexpr int pictureTopPx = 22;  // title line
constexpr int pictureRightPx = 8;
constexpr int pictureBottomPx = 23; // time ticks and labels
constexpr int pictureMaxSidePx = 8192;
constexpr int pictureMaxColumns = pictureMaxSidePx - pictureLeftPx - pictureRightPx;

struct PictureAxes {
    float binHz;      // [Hz] height of one row
    int firstBin;     // transform bin of the bottom row
    int rows;         // frequency rows, bottom to top
    int columns;      // waterfall columns
    float tickStepHz; // [Hz] between major scale ticks
    double secondsPerColumn;
    double totalSeconds;
};

// Opens the headless framebuffer at the picture's size, with the palette and
// the background.
void openPicture(const PictureAxes& axes);
// Paints one waterfall column; colourIndexes[p] (a ramp colour) for row p
// counted from the bottom.
void paintColumn(int column, const uint8_t* colourIndexes);
// Frame, frequency scale, time axis and the title.
void drawPictureAxes(const PictureAxes& axes, const std::string& title);
