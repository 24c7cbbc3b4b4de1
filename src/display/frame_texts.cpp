/*
 * Draws the two per-frame figures on the status row: the peak frequency, from the peak bin offset
 * by the first shown bin, and the CPU load, turned red while overrunHold is nonzero.
 */
#include <cstdio>

#include "config/command_line.h"
#include "display/geometry.h"
#include "display/status_texts.h"
#include "display/waterfall.h"
#include "frame/pipeline.h"

namespace {

int cpuTextX() {
    switch (videoMode) {
    case 0:
        return 0;
    case 1:
        return maxX - 124;
    default:
        return maxX - 228;
    }
}

} // namespace

void drawPeakText() {
    char text[48];
    // For example, peak bin 10 past start bin 90 at 10 Hz per bin reads 1000 Hz.
    std::snprintf(text, sizeof text, "Peak at: %4.0f Hz ", (peakBin + startBin) * binHz);
    GrUsrTextXY(100, statusRowY, text, colours[yellowColour], colours[backgroundColour]);
}

void drawCpuText() {
    char text[48];
    std::snprintf(text, sizeof text, "CPU: %5.1f%%", cpuLoad * 100);
    const int foreground = overrunHold != 0 ? redColour : yellowColour;
    GrUsrTextXY(cpuTextX(), statusRowY, text, colours[foreground], colours[backgroundColour]);
}
