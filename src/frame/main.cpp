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
#include "frame/faults.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
#include "pc/interrupts.h"
#include "pc/sound_blaster.h"
#include "wav/recording.h"

namespace {

constexpr int exitEnvironment = 8;

// The card leaves 16-bit auto-initialised DMA.
constexpr uint8_t dspExitAutoInit16 = 0xD9;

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
    if (!allocateBuffers()) { // zeroed, like the denoiser's static arrays
        quitOutOfMemory();
    }
    setTrapSetting();
    smoothSlot = 0;
    columnX = 100;
    computeRateQuantities(); // loadBaseMs with the rest
    installFaultHandlers();
    if (!allocateSmoothRing()) {
        quitOutOfMemory();
    }
    setUpCwPeak(filterHz, cwPeakRadius);
    startAudio(blockSamples, sampleRate);
    openGraphics();
    installTimer();
    // The card starts again now that the timer runs.
    stopAudio();
    startAudio(blockSamples, sampleRate);
    computeRateQuantities(); // again for endHz, now that the graphics have set binCount
    nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &timeFields);
}

// Called on the device thread after each card interrupt: a block that arrived
// while the idle step sleeps in its event read is served at once. Interrupts
// that leave the event word alone (a played half) need no wake-up, which
// costs about as much as the block's own work.
void wakeLoopForEvents() {
    if (eventFlags.load() != 0) {
        grxWakeEventRead();
    }
}

void runLoop() {
    setDeviceInterruptListener(wakeLoopForEvents);
    deferStopSignalsToLoopEnd();
    while ((eventFlags.load() & stopRequest) == 0) {
        if (eventFlags.load() & blockReady) {
            takeBlock();
            eventFlags.fetch_and(static_cast<uint16_t>(~blockReady));
            assembleFrame();
            filterBlock();
            // The host's playback gets the block now, a block before the card plays it.
            cardPlaybackBlockWritten();
        }
        if (eventFlags.load() & frameReady) {
            analyseFrame();
            drawSpectrumFrame();
            eventFlags.fetch_and(static_cast<uint16_t>(~frameReady));
            measureLoad(loadClockUs());
        }
        if (eventFlags.load() == 0) {
            serviceIdle();
        }
    }
    // From here on the devices have no reason to touch the window, which the
    // clean-up is about to close.
    setDeviceInterruptListener(nullptr);
    runDeferredFault();
}

void shutDown() {
    writeDsp(dspExitAutoInit16);
    cleanUp(true);
    GrSetMode(GR_default_text);
    writeSettings();
    reportCheckpoint();
}

} // namespace

int main(int argc, char** argv) {
    startUp(argc, argv);
    runLoop();
    shutDown();
    return 0;
}
