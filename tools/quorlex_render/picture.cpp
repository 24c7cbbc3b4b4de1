/*
 * Draws the waterfall picture into a headless framebuffer. openPicture sizes the screen to the
 * waterfall plus fixed margins and clears it. paintColumn then writes one column of palette
 * colours at a time, and drawPictureAxes adds the frame, the scales and the title. openPicture has
 * to come first, because paintColumn and the scale helpers read the screen size it sets. Rows map
 * to transform bins from the bottom up and columns map to time from the left, both through the
 * PictureAxes passed in.
 */
#include "picture.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "display/geometry.h"
#include "display/palette.h"
#include "grx/grx.h"
#include "grx/headless.h"

namespace {

constexpr int fontHeightPx = 14;
constexpr int fontWidthPx = 8;
constexpr int majorTickPx = 8;
constexpr int minorTickPx = 4;
constexpr int minorTicksPerMajor = 5;
constexpr int timeTickPx = 5;
constexpr int minuteTickPx = 3; // added under the labelled ticks

int waterfallBottomY(const PictureAxes& axes) {
    return pictureTopPx + axes.rows - 1;
}
int waterfallRightX(const PictureAxes& axes) {
    return pictureLeftPx + axes.columns - 1;
}

// Row of a frequency, or -1 when it lies outside the rows shown.
int rowOfHz(const PictureAxes& axes, double hz) {
    // Rounds to the nearest bin. For example, with binHz 10, firstBin 100 and rows 200, 1500 Hz
    // gives bin 50 and y = 22 + 199 - 50 = 171, while bin 0 lands on the bottom row at y 221.
    const long bin = std::lround(hz / axes.binHz) - axes.firstBin;
    if (bin < 0 || bin >= axes.rows) {
        return -1;
    }
    return waterfallBottomY(axes) - static_cast<int>(bin);
}

void drawFrequencyScale(const PictureAxes& axes) {
    const double lowestHz = axes.firstBin * static_cast<double>(axes.binHz);
    const double highestHz = (axes.firstBin + axes.rows - 1) * static_cast<double>(axes.binHz);
    // With tickStepHz 1000 a minor tick falls every 200 Hz; the loop starts at the first multiple
    // of that at or above the lowest row, and the 1e-6 lets a tick exactly on the top row through
    // despite rounding.
    const double minorStepHz = axes.tickStepHz / minorTicksPerMajor;
    const int tickRightX = pictureLeftPx - 2;
    for (long step = std::lround(std::ceil(lowestHz / minorStepHz));
         step * minorStepHz <= highestHz + 1e-6; ++step) {
        const double hz = step * minorStepHz;
        const int y = rowOfHz(axes, hz);
        if (y < 0) {
            continue;
        }
        // Major is decided by the step index, so with five minors per major the labelled ticks
        // fall on whole multiples of tickStepHz.
        const bool major = step % minorTicksPerMajor == 0;
        GrUsrLine(tickRightX - (major ? majorTickPx : minorTickPx) + 1, y, tickRightX, y,
                  colours[whiteColour]);
        const int labelTop = y - fontHeightPx / 2;
        // A label is skipped when its 14-pixel box would run above the screen or below its bottom
        // edge.
        if (major && labelTop >= 0 && labelTop + fontHeightPx <= GrScreenY()) {
            char label[16];
            std::snprintf(label, sizeof label, "%4.1f", hz / 1000.0);
            GrUsrTextXY(8, labelTop, label, colours[whiteColour], colours[backgroundColour]);
        }
    }
    // The unit goes in the bottom margin beneath the scale's labels, at the same height as the
    // time labels.
    GrUsrTextXY(8, waterfallBottomY(axes) + 1 + timeTickPx + 2, "kHz", colours[whiteColour],
                colours[backgroundColour]);
}

// Elapsed time from the start of the file: m:ss below an hour, h:mm:ss from there.
void formatElapsed(char (&text)[48], long seconds, bool withHours) {
    if (withHours) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
}

// The smallest of the usual clock steps whose labels do not run into each other.
long labelStepSeconds(const PictureAxes& axes, int labelWidthPx) {
    static constexpr long steps[] = {1,   2,   5,    10,   15,   30,    60,    120,  300,
                                     600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    const double pxPerSecond = 1.0 / axes.secondsPerColumn;
    for (long step : steps) {
        // Leaves two character widths of gap between neighbouring labels.
        if (step * pxPerSecond >= labelWidthPx + 2 * fontWidthPx) {
            return step;
        }
    }
    // A full day, used when even the largest usual step is too narrow.
    return 86400;
}

void drawTimeAxis(const PictureAxes& axes) {
    const bool withHours = axes.totalSeconds >= 3600.0;
    const int labelWidthPx = (withHours ? 7 : 5) * fontWidthPx;
    const long labelStep = labelStepSeconds(axes, labelWidthPx);
    // Splits a label step into five tick steps when it divides evenly. For example, at 0.5 s per
    // column a 40-pixel label needs 56 px, so labelStep is 30 and ticks come every 6 s; a step of
    // 2 s stays undivided.
    const long tickStep = labelStep % 5 == 0 && labelStep >= 10 ? labelStep / 5 : labelStep;
    const int tickTopY = waterfallBottomY(axes) + 2;
    for (long seconds = 0; seconds <= axes.totalSeconds; seconds += tickStep) {
        // Truncates to a whole column, so a tick marks the column in which its second starts.
        const int x = pictureLeftPx + static_cast<int>(seconds / axes.secondsPerColumn);
        if (x > waterfallRightX(axes)) {
            break;
        }
        const bool labelled = seconds % labelStep == 0;
        const int tickLength = timeTickPx + (labelled ? minuteTickPx : 0);
        GrUsrLine(x, tickTopY, x, tickTopY + tickLength - 1, colours[yellowColour]);
        // A labelled tick is 3 px longer and reaches into the label row; the label starts 2 px to
        // its right and is dropped if it would pass the right edge.
        if (labelled && x + labelWidthPx <= GrScreenX()) {
            char label[48];
            formatElapsed(label, seconds, withHours);
            GrUsrTextXY(x + 2, tickTopY + timeTickPx, label, colours[yellowColour],
                        colours[backgroundColour]);
        }
    }
}

} // namespace

void openPicture(const PictureAxes& axes) {
    grxUseHeadless();
    GrSetDriver(nullptr);
    // The screen is the waterfall plus the four margins; the clear below uses colours[], so it
    // comes after allocatePalette.
    GrSetMode(GR_width_height_graphics, pictureLeftPx + axes.columns + pictureRightPx,
              pictureTopPx + axes.rows + pictureBottomPx);
    allocatePalette();
    GrClearScreen(colours[backgroundColour]);
}

void paintColumn(int column, const uint8_t* colourIndexes) {
    // Rows come back from the screen height that openPicture set, so colourIndexes must hold at
    // least axes.rows entries.
    const int rows = GrScreenY() - pictureTopPx - pictureBottomPx;
    std::vector<uint8_t> pixels(static_cast<size_t>(rows));
    for (int p = 0; p < rows; ++p) {
        pixels[p] = static_cast<uint8_t>(colours[colourIndexes[p]]);
    }
    // Passes the bottom row's y with pixels[0] first, in line with row 0 being the bottom in
    // colourIndexes.
    grxPutColumn(pictureLeftPx + column, pictureTopPx + rows - 1, pixels.data(), rows);
}

void drawPictureAxes(const PictureAxes& axes, const std::string& title) {
    // The frame sits one pixel outside the waterfall on every side, so it never covers a painted
    // column.
    GrUsrBox(pictureLeftPx - 1, pictureTopPx - 1, waterfallRightX(axes) + 1,
             waterfallBottomY(axes) + 1, colours[yellowColour]);
    drawFrequencyScale(axes);
    drawTimeAxis(axes);
    GrUsrTextXY(pictureLeftPx, 4, title.c_str(), colours[yellowColour], colours[backgroundColour]);
}
