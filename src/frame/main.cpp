// Entry point: the start-up in its fixed order, the main loop and the
// orderly shutdown.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "audio/card.h"
#include "audio/timer.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/display.h"
#include "display/waterfall.h"
#include "dsp/cw_peak.h"
#include "dsp/filter_chain.h"
#include "dsp/spectrum.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
#include "pc/console.h"
#include "wav/recording.h"

namespace {

constexpr int exitEnvironment = 8;
constexpr uint8_t dspExitAuto16Bit = 0xD9; // the card leaves 16-bit auto-initialised DMA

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
    startAudio(blockSamples, sampleRate);
    openGraphics();
    installTimer();
    // The card starts again once the graphics and the timer are up, so that
    // the loop begins on fresh rings rather than on blocks that piled up meanwhile.
    stopAudio();
    startAudio(blockSamples, sampleRate);
    computeRateQuantities(); // again for endHz, now that the graphics have set binCount
    nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &timeFields);
}

void clearEventBit(uint16_t bit) {
    eventFlags.fetch_and(static_cast<uint16_t>(~bit));
}

// Blocks first, then the frame they completed; keys, mouse and status texts
// only when nothing else is pending.
void runLoop() {
    while ((eventFlags.load() & stopRequest) == 0) {
        if (eventFlags.load() & blockReady) {
            takeBlock();
            clearEventBit(blockReady);
            assembleFrame();
            filterBlock();
        }
        if (eventFlags.load() & frameReady) {
            analyseFrame();
            drawSpectrumFrame();
            clearEventBit(frameReady);
            loadMs = static_cast<int32_t>(msCounter.load() - frameStartMs.load());
            cpuLoad = static_cast<float>(loadMs) / loadBaseMs;
        }
        if (eventFlags.load() == 0) {
            serviceIdle();
        }
    }
}

void shutDown() {
    writeDsp(dspExitAuto16Bit);
    cleanUp(true);
    GrSetMode(GR_default_text);
    writeSettings();
    if (checkpoint > 0) {
        std::printf("\n>>> Halted at checkpoint %d\n", checkpoint.load());
        std::puts("(press Enter)");
        std::fflush(stdout);
        waitForKey();
    }
}

} // namespace

int main(int argc, char** argv) {
    startUp(argc, argv);
    runLoop();
    shutDown();
    return 0;
}
