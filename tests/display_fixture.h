// Shared set-up of the display tests: a headless screen in one of the three
// modes, the buffers the display reads, the display's start-up state, and
// pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/timer.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/control_panel.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/mouse.h"
#include "display/status_texts.h"
#include "display/waterfall.h"
#include "dsp/filter_chain.h"
#include "frame/pipeline.h"
#include "grx/headless.h"

// The buffers start-up allocates, as plain vectors of their documented sizes
// (so that the sanitizer sees any access past them).
struct DisplayBuffers {
    std::vector<float> magnitudeRow = std::vector<float>(1024, 0.0f);
    std::vector<float> ring = std::vector<float>(9 * 1024, 0.0f);
    std::vector<float> guard = std::vector<float>(4096, 0.0f);

    DisplayBuffers() {
        magnitudes = magnitudeRow.data();
        smoothRing = ring.data();
        guardArea = guard.data();
    }
    ~DisplayBuffers() {
        magnitudes = nullptr;
        smoothRing = nullptr;
        guardArea = nullptr;
    }
};

// The switches and display state as a fresh start with the default settings leaves them.
inline void resetDisplayState() {
    std::strcpy(buttonState, "101000001");
    estimBlackman = 1;
    smoothOn = 0;
    scaleLog = 1;
    denoiserOn = 0;
    bandPassOn = 0;
    cwPeakOn = 0;
    trackOn = 0;
    markersOn = 0;
    contrastHigh = 1;
    contrastGain = 0.2f;
    contrastExponent = 0.8f;
    filterHz = 1000.0f;
    lowCutHz = 50;
    highCutHz = 4000;
    scrollAmountHz = 200;
    emePeriodMin = 2;
    wavInputMode = 0;
    recordingOn = 0;

    smoothSlot = 0;
    peakBin = 0;
    columnX = 100;
    lastScaleMarkX = 0;
    minuteLabelHold = 0;
    tenSecondArmed = false;
    std::strcpy(timeLabel, "      ");
    creditColourIndex = 128;
    creditColourStep = 1;
    creditNameIndex = 0;
    lastCreditMs = 0;
    mouseHz = 800.0f;
    lastButtonClickMs = 0;
    bypassOn = false;
    ctrlHeld = false;
    keyPending = false;
    pendingKey = 0;
    mouseEvent = GrMouseEvent{};

    eventFlags = 0;
    checkpoint = 0;
    overrunHold = 0;
    msCounter = 0;
    inputPeak = 0.0f;
    cpuLoad = 0.0f;
}

// The rate quantities of the given rate, with endHz for the open screen.
inline void setRate(uint16_t rate, int16_t index) {
    sampleRate = rate;
    rateIndex = index;
    computeRateQuantities();
    endHz = startHz + (binCount - 1) * binHz;
}

// A headless screen in video mode `mode` at 8192 Hz, drawn as the start-up draws it.
inline void openHeadlessScreen(int mode, uint16_t rate = 8192, int16_t index = 0) {
    resetDisplayState();
    sampleRate = rate;
    rateIndex = index;
    computeRateQuantities();
    grxUseHeadless();
    videoMode = static_cast<int16_t>(mode);
    skipWelcome = 1;
    openGraphics();
    endHz = startHz + (binCount - 1) * binHz;
}

inline GrColor colourAt(int x, int y) {
    return grxPixel(x, y);
}

// True when text in the 8x14 font with these colours is what the screen shows
// at (x, y): drawing it again there must change no pixel.
inline bool showsText(int x, int y, const std::string& text, int fgIndex, int bgIndex) {
    const int width = 8 * static_cast<int>(text.size());
    std::vector<uint8_t> before;
    for (int row = y; row < y + 14; ++row) {
        for (int col = x; col < x + width; ++col) {
            before.push_back(grxPixel(col, row));
        }
    }
    GrUsrTextXY(x, y, text.c_str(), colours[fgIndex], colours[bgIndex]);
    size_t i = 0;
    for (int row = y; row < y + 14; ++row) {
        for (int col = x; col < x + width; ++col) {
            if (before[i++] != grxPixel(col, row)) {
                return false;
            }
        }
    }
    return true;
}

// Counts the pixels of colour `colour` in column x, rows y1..y2.
inline int countInColumn(int x, int y1, int y2, GrColor colour) {
    int count = 0;
    for (int y = y1; y <= y2; ++y) {
        count += colourAt(x, y) == colour ? 1 : 0;
    }
    return count;
}

inline GrMouseEvent keyEvent(int key, int kbstat = 0, int x = 500, int y = 300) {
    GrMouseEvent event;
    event.flags = GR_M_KEYPRESS;
    event.key = key;
    event.kbstat = kbstat;
    event.x = x;
    event.y = y;
    return event;
}

inline GrMouseEvent pointerEvent(int x, int y, int buttons, int kbstat = 0) {
    GrMouseEvent event;
    event.flags = GR_M_MOTION;
    event.x = x;
    event.y = y;
    event.buttons = buttons;
    event.kbstat = kbstat;
    return event;
}
