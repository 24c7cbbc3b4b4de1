// Entry point: the start-up in its fixed order, the main loop and the
// orderly shutdown.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "config/command_line.h"
#include "config/settings.h"
#include "display/display.h"
#include "display/waterfall.h"
#include "dsp/cw_peak.h"
#include "frame/faults.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
#include "wav/recording.h"

namespace {

constexpr int exitEnvironment = 8;

[[noreturn]] void quitOutOfMemory() {
    std::puts("Not enough memory for buffers, QUORLEX terminates");
    std::exit(exitEnvironment);
}

// The graphics library finds its driver and its fonts through these.
void setGraphicsEnvironment() {
    if (setenv("GRX20DRV", "vesa gw 1024 gh 768 nc 256", 1) != 0 ||
        setenv("GRXFONT", ".\\", 1) != 0) {
        std::puts("\nUnable to set the needed environment variables.");
        std::puts("QUORLEX quits.");
        std::exit(exitEnvironment);
    }
}

void startUp(int argc, char** argv) {
    makeRecordingName();
    setGraphicsEnvironment();
    parseCommandLine(argc, argv);
    readSettings();
    if (!allocateBuffers()) {
        quitOutOfMemory();
    }
    smoothSlot = 0;
    columnX = 100;
    computeRateQuantities();
    if (!allocateSmoothRing()) {
        quitOutOfMemory();
    }
    setUpCwPeak(filterHz, cwPeakRadius);
    openGraphics();
    computeRateQuantities(); // again for endHz, now that the graphics have set binCount
    nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &timeFields);
}

void shutDown() {
    cleanUp(true);
    GrSetMode(GR_default_text);
    writeSettings();
    reportCheckpoint();
}

} // namespace

int main(int argc, char** argv) {
    startUp(argc, argv);
    shutDown();
    return 0;
}
