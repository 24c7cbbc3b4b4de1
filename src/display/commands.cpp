/*
 * Maps each keyboard command to its action: speed mode changes, master volume, frequency
 * scrolling, skipForward, screenshots and the switch toggles. executeCommand returns toggledKey
 * whenever a switch flag changed, so the caller redraws the buttons through drawButtons; every
 * other key comes back as it was. Rate changes and scrolling redraw the frame and leave a yellow
 * mark in the waterfall where the axis changed.
 */
#include "audio/card.h"
#include "audio/mixer.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/control_panel.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/screenshot.h"
#include "display/waterfall.h"
#include "dsp/cw_peak.h"
#include "dsp/filter_chain.h"
#include "frame/pipeline.h"
#include "wav/wav_input.h"

namespace {

// Low 8 bits of the extended keys' codes: their BIOS scan codes.
constexpr int upKey = 'H';
constexpr int downKey = 'P';
constexpr int pageUpKey = 'I';
constexpr int pageDownKey = 'Q';
constexpr int rightKey = 'M';
constexpr int f12Key = 0x86;

constexpr uint8_t masterVolumeRegs[] = {0x30, 0x31}; // left, right
constexpr int volumeStep = 8;
constexpr int volumeTop = 248;

constexpr uint16_t rateOfIndex[] = {8192, 16384, 24576}; // [Hz] by rateIndex
constexpr uint8_t cwPeakOutputGain = 0x80;

void toggle(int16_t& flag) {
    flag = flag ? 0 : 1;
}

void raiseMasterVolume() {
    for (uint8_t reg : masterVolumeRegs) {
        const int value = readMixer(reg);
        // Values step by 8 and stop at 248: from 244 the next step gives 248, not 252.
        writeMixer(reg, static_cast<uint8_t>(value + volumeStep >= volumeTop ? volumeTop
                                                                             : value + volumeStep));
    }
}

void lowerMasterVolume() {
    for (uint8_t reg : masterVolumeRegs) {
        const int value = readMixer(reg);
        // A value of 8 or less drops to 0, so the register never wraps below zero.
        writeMixer(reg, static_cast<uint8_t>(value <= volumeStep ? 0 : value - volumeStep));
    }
}

// The new rate takes effect through a full card restart; the frame being
// filed is dropped and the axis starts again at its lowest frequency.
void changeRate(int16_t newRateIndex) {
    rateIndex = newRateIndex;
    sampleRate = rateOfIndex[rateIndex];
    stopAudio();
    computeRateQuantities();
    drawScaleChangeMark();
    drawFrame(true);
    restartFrames();
    startAudio(blockSamples, sampleRate);
    setUpCwPeak(filterHz, cwPeakRadius);
    outputGainPending = 1;
    setContrastParameters();
}

void updateAxis() {
    // The axis spans binCount bins from startHz; for example, startHz 200, binHz 10 and binCount
    // 400 give endHz 200 + 399 x 10 = 4190.
    endHz = startHz + (binCount - 1) * binHz;
    startBin = static_cast<int16_t>(startHz / binHz);
    drawScaleChangeMark();
    drawFrame(false);
}

void scrollUp() {
    // The shifted axis must stay below half the sample rate. At 8192 Hz with endHz 3800 and a 200
    // Hz step, 2 x 4000 = 8000 < 8192, so the axis scrolls.
    if (sampleRate > 2 * (endHz + scrollAmountHz)) {
        startHz += scrollAmountHz;
        updateAxis();
    }
}

void scrollDown() {
    // Stops at 0 Hz: a step that would go below it is refused whole, not shortened.
    if (startHz - scrollAmountHz >= 0) {
        startHz -= scrollAmountHz;
        updateAxis();
    }
}

void toggleCwPeak() {
    if (trackOn) {
        // With TRACK on, the filter is retuned to the tracked bin, counted from the first bin of
        // the axis.
        filterHz = (peakBin + startBin) * binHz;
    }
    setUpCwPeak(filterHz, cwPeakRadius);
    toggle(cwPeakOn);
    outputGainValue = cwPeakOn ? cwPeakOutputGain : 0;
    // While the bypass is on, the new gain is only stored and not flagged for sending.
    if (!bypassOn) {
        outputGainPending = 1;
    }
}

void clearScreen() {
    GrClearScreen(colours[backgroundColour]);
    drawFrame(true);
    columnX = firstColumnX;
}

} // namespace

void drawScaleChangeMark() {
    // A mark within 8 pixels of the last one is skipped, so repeated axis changes do not pile up
    // marks.
    if (columnX <= lastScaleMarkX + 8) {
        return;
    }
    for (int x = columnX - 2; x <= columnX - 1; ++x) {
        GrUsrLine(x, binCount + 40, x, 41, colours[yellowColour]);
    }
    lastScaleMarkX = columnX;
}

int executeCommand(int key) {
    switch (key) {
    case escapeKey:
        eventFlags = stopRequest;
        return key;
    case '+':
        // With WAV input the rate comes from the file header, so no change is made.
        if (!wavInputMode && rateIndex < 2) {
            changeRate(static_cast<int16_t>(rateIndex + 1));
        }
        return key;
    case '-':
        if (!wavInputMode && rateIndex > 0) {
            changeRate(static_cast<int16_t>(rateIndex - 1));
        }
        return key;
    case upKey:
        raiseMasterVolume();
        return key;
    case downKey:
        lowerMasterVolume();
        return key;
    case pageUpKey:
        scrollUp();
        return key;
    case pageDownKey:
        scrollDown();
        return key;
    case rightKey:
        skipForward();
        return key;
    case f12Key:
        takeScreenshot();
        return key;
    case 'b':
        toggle(bandPassOn);
        return toggledKey;
    case 'c':
        toggle(contrastHigh);
        setContrastParameters();
        return toggledKey;
    case 'd':
        toggle(denoiserOn);
        return toggledKey;
    case 'e':
        toggle(estimBlackman);
        if (!estimBlackman) {
            scaleLog = 0;
        }
        return toggledKey;
    case 'l':
        toggle(scaleLog);
        return toggledKey;
    case 'm':
        toggle(markersOn);
        return toggledKey;
    case 'p':
        toggleCwPeak();
        return toggledKey;
    case 'r':
        recordingOn = recordingOn ? 0 : 1;
        return key;
    case 's':
        toggle(smoothOn);
        return toggledKey;
    case 't':
        toggle(trackOn);
        return toggledKey;
    case 'z':
        clearScreen();
        return key;
    default:
        return key;
    }
}
