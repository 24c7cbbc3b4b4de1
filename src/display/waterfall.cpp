#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/command_line.h"
#include "config/settings.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/status_texts.h"
#include "display/waterfall.h"
#include "dsp/filter_chain.h"
#include "frame/faults.h"
#include "frame/pipeline.h"
#include "wav/wav_input.h"

namespace {

constexpr int smoothRowFloats = 1024;
constexpr int peakWindowBelow = 40; // bins left out of the noise mean around the peak
constexpr int peakWindowAbove = 39;
constexpr int firstDrawnBin = 4; // display bins 0..3 are never drawn
constexpr int barMaxX = 60;      // [px] full-length spectrum bar
constexpr int headTopRow = 41;

// Feeds the smoothing ring, averages when SMOOTH is on, finds the peak.
void smoothAndFindPeak() {
    smoothSlot = static_cast<int16_t>((smoothSlot + 1) % smoothFrames);
    float* slotRow = smoothRing + smoothSlot * smoothRowFloats;
    // Kept in locals while the loop runs, so that the compiler need not store
    // them to memory after every bin.
    const bool smoothing = smoothOn != 0;
    float sumOfBins = 0.0f;
    float peak = 0.0f;
    int peakAt = peakBin;
    for (int j = 0; j < binCount; ++j) {
        slotRow[j] = magnitudes[j];
        if (smoothing) {
            float sum = 0.0f;
            for (int slot = 0; slot < smoothFrames; ++slot) {
                sum += smoothRing[slot * smoothRowFloats + j];
            }
            magnitudes[j] = sum / static_cast<float>(smoothFrames);
        }
        if (magnitudes[j] > peak) {
            peakAt = j;
            peak = magnitudes[j];
        }
        sumOfBins += magnitudes[j];
    }
    magnitudeSum = sumOfBins;
    peakMagnitude = peak;
    peakBin = static_cast<int16_t>(peakAt);
}

// Mean magnitude of the bins outside the window around the peak.
float noiseMean() {
    const int first = std::max(peakBin - peakWindowBelow, 0);
    const int last = std::min(peakBin + peakWindowAbove, binCount - 1);
    float windowSum = 0.0f;
    for (int j = first; j <= last; ++j) {
        windowSum += magnitudes[j];
    }
    return (magnitudeSum - windowSum) / static_cast<float>(binCount);
}

// The new column and the bar spectrum.
void drawColumnAndBars(float mean) {
    for (int j = firstDrawnBin; j < binCount; ++j) {
        const int y = rowOfDisplayBin(j);
        GrUsrPlot(columnX, y, colours[rampColourIndex(magnitudes[j], mean)]);
        GrUsrLine(0, y, barMaxX, y, colours[backgroundColour]);
        // Digital silence has no peak to measure against: the bars stay empty.
        if (peakMagnitude > 0.0f) {
            const int length = static_cast<int>(
                static_cast<double>(magnitudes[j] / peakMagnitude) * 0.6 * 100 + 0.5);
            GrUsrLine(0, y, length, y, colours[barColour]);
        }
    }
}

// Next column, wrapping to the left edge, and its head line.
void advanceColumn() {
    ++columnX;
    if (columnX > lastColumnX()) {
        columnX = firstColumnX;
        lastScaleMarkX = 0;
    }
    GrUsrLine(columnX + 2, binCount + 40, columnX + 2, headTopRow, colours[greenColour]);
}

// The pass band as a red bar over three columns, clamped to the frame.
void drawPassBand() {
    const float bottom = static_cast<float>(binCount + 40);
    float low = bottom - lowCutHz / binHz + startBin;
    low = std::max(std::min(low, bottom - 4), 40.0f);
    float high = bottom - highCutHz / binHz + startBin;
    high = std::min(std::max(high, 41.0f), bottom);
    for (int x = columnX; x <= columnX + 2; ++x) {
        GrUsrLine(x, static_cast<int>(low), x, static_cast<int>(high), colours[redColour]);
    }
}

// The CW peak frequency as a short yellow bar, only inside the band shown.
void drawFilterMarker() {
    if (!(startHz < filterHz && filterHz < endHz)) {
        return;
    }
    const int y = static_cast<int>(maxY - 30 - (filterHz - startHz) / binHz + 0.5);
    for (int x = columnX; x <= columnX + 2; ++x) {
        GrUsrLine(x, y - 4, x, y + 4, colours[yellowColour]);
    }
}

// The rows of the major scale ticks, from the bottom up (marker dots, head ticks).
template <typename Action> void forEachTickRow(Action action) {
    const float rowsPerTick = tickStepHz / binHz;
    int y = binCount + 40;
    while (true) {
        y = static_cast<int>(static_cast<float>(y) - rowsPerTick);
        if (y <= 40) {
            return;
        }
        action(y);
    }
}

void drawMarkerDots() {
    if (!markersOn || columnX % 10 != 0) {
        return;
    }
    forEachTickRow([](int y) { GrUsrPlot(columnX - 1, y, colours[markerDotColour]); });
}

void drawHeadTicks() {
    forEachTickRow([](int y) { GrUsrLine(columnX, y, columnX + 2, y, colours[whiteColour]); });
}

} // namespace

float prepareColumn() {
    smoothAndFindPeak();
    return noiseMean();
}

int rampColourIndex(float magnitude, float meanMagnitude) {
    if (!(meanMagnitude > 0.0f)) {
        return rampFirstColour;
    }
    return rampColourOfRatio(rampRatio(magnitude, meanMagnitude));
}

int rampColourOfRatio(float ratio) {
    const double level = std::pow(ratio, contrastExponent);
    // Capped before the conversion: a strong tone over faint noise can give a
    // level far beyond the range of an int.
    return static_cast<int>(std::min(level * 251 + 6.5, 255.0));
}

void drawTimeAxisColumn(const std::tm& localTime) {
    const int x = columnX - 1;
    int rows = 30;
    if (minuteLabelHold > 0) {
        --minuteLabelHold;
        rows = 10;
    }
    GrUsrLine(x, binCount + 42, x, binCount + 40 + rows, colours[backgroundColour]);
    if (localTime.tm_sec % 10 != 0) {
        tenSecondArmed = true;
        return;
    }
    if (!tenSecondArmed) {
        return;
    }
    GrUsrLine(x, binCount + 42, x, binCount + 45, colours[yellowColour]);
    tenSecondArmed = false;
    if (localTime.tm_sec == 0) {
        std::strftime(timeLabel, 6, "%H:%M", &localTime);
        timeLabel[5] = ' ';
        GrUsrTextXY(static_cast<int>(columnX - 20.0), maxY - 14, timeLabel, colours[yellowColour],
                    colours[backgroundColour]);
        GrUsrLine(x, binCount + 46, x, binCount + 50, colours[yellowColour]);
        minuteLabelHold = 25;
    }
}

void drawLevelMeter() {
    constexpr int left = 101;
    constexpr int right = 111;
    const int bottom = binCount + 39;
    const int top = binCount - 61;
    const int redBottom = binCount - 36;
    const int meter = static_cast<int>(inputPeak / 24575.25 * 75 + 0.5);
    GrUsrFilledBox(left, top, right, bottom, colours[backgroundColour]);
    GrUsrFilledBox(left, bottom - std::min(meter, 75), right, bottom, colours[barColour]);
    if (meter > 75) {
        GrUsrFilledBox(left, redBottom - (meter - 75), right, redBottom, colours[redColour]);
    }
    GrUsrBox(left, top, right, bottom, colours[whiteColour]);
}

void drawSpectrumFrame() {
    const float mean = prepareColumn();
    GrMouseEraseCursor();
    drawColumnAndBars(mean);
    advanceColumn();
    if (bandPassOn) {
        drawPassBand();
    }
    if (cwPeakOn) {
        drawFilterMarker();
    }
    guardCheck(5);
    drawMarkerDots();
    drawHeadTicks();
    GrMouseDisplayCursor();

    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    drawTimeAxisColumn(localTime);

    drawPeakText();
    drawLevelMeter();
    drawCpuText();
    if (wavInputMode) {
        readNextHalf();
    }
}
