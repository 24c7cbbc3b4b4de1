/*
 * Draws the fixed screen parts with the cursor hidden, so it is not painted over. With full set it
 * draws the yellow box around the waterfall, then the frequency scale, title, time-axis labels and
 * every button. The scale starts at startHz on the bottom row and adds tickStepHz per major tick,
 * with minor ticks every fifth of that spacing.
 */
#include <cmath>
#include <cstdio>

#include "config/settings.h"
#include "display/control_panel.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/screen.h"
#include "frame/pipeline.h"

namespace {

constexpr int scaleLabelX = 60;
constexpr int majorTickX1 = 93;
constexpr int minorTickX1 = 96;
constexpr int scaleTickX2 = 99;
constexpr int waterfallTopRow = 40; // ticks stop above this row

void drawScale() {
    const int bottomRow = binCount + 40;
    const int spacing = majorTickSpacing();
    float valueHz = startHz;
    char label[32];
    for (int y = bottomRow; y > waterfallTopRow; y -= spacing) {
        GrUsrLine(majorTickX1, y, scaleTickX2, y, colours[whiteColour]);
        std::snprintf(label, sizeof label, "%4.1f", valueHz / 1000.0f);
        GrUsrTextXY(scaleLabelX, y - 8, label, colours[whiteColour], colours[backgroundColour]);
        valueHz += tickStepHz;
    }
    for (int y = bottomRow; y > waterfallTopRow; y -= spacing / 5) {
        GrUsrLine(minorTickX1, y, scaleTickX2, y, colours[whiteColour]);
    }
}

void drawTitle() {
    char title[64];
    std::snprintf(title, sizeof title, "QUORLEX %s was written by: ", versionText);
    GrUsrTextXY((maxX - 200) / 2 - 36, 8, title, colours[yellowColour], colours[backgroundColour]);
}

} // namespace

int majorTickSpacing() {
    // The Hz step is truncated before dividing: with tickStepHz 500 and binHz 10.77, 500 / 10.77
    // gives a spacing of 46 rows.
    return static_cast<int>(std::trunc(tickStepHz) / binHz);
}

void drawFrame(bool full) {
    GrMouseEraseCursor();
    if (full) {
        // The left and top edges sit one pixel outside column 100 and row 40, and the bottom at
        // binCount + 41 is one row below bin 0.
        GrUsrBox(99, 39, maxX - 100, binCount + 41, colours[yellowColour]);
    }
    drawScale();
    drawTitle();
    GrUsrTextXY(20, maxY - 26, "Local", colours[yellowColour], colours[backgroundColour]);
    GrUsrTextXY(20, maxY - 14, "Time:", colours[yellowColour], colours[backgroundColour]);
    drawButtons(allButtonsKey);
    GrMouseDisplayCursor();
}
