// One waterfall column per spectrum frame, with the bar spectrum, the
// overlays at the column head, the time axis and the level meter.
#pragma once

#include <cstdint>
#include <ctime>

#include "config/settings.h"

constexpr int smoothFrames = 9; // SMOOTH averages a frame with the eight before it

extern int16_t smoothSlot;      // row of smoothRing written by the next frame, 0..8
extern int16_t peakBin;         // display bin of the strongest magnitude, kept across frames
extern float peakMagnitude;     // of the current frame
extern float magnitudeSum;      // of the current frame
extern int16_t columnX;         // [px] column the next frame paints
extern int16_t lastScaleMarkX;  // [px] column of the last scale-change mark
extern int16_t minuteLabelHold; // [frames] columns left before the time label may be erased
extern bool tenSecondArmed;     // a ten-second tick is due at the next multiple of 10 s
extern char timeLabel[7];       // "hh:mm " under the waterfall

// The column's share of a frame's drawing that does not draw: feeds the
// smoothing ring from magnitudes (and smooths them in place when SMOOTH is
// on), finds the peak, and returns the noise mean the colours are measured
// against. The screen and the offline renderer both colour columns this way.
float prepareColumn();
// Waterfall colour (6..255) of a magnitude against the frame's noise mean; a
// frame without noise (mean 0) gets the darkest colour.
int rampColourIndex(float magnitude, float meanMagnitude);
// The two steps of rampColourIndex for a mean above 0: the ratio the ramp
// measures, and the colour of that ratio.
inline float rampRatio(float magnitude, float meanMagnitude) {
    return magnitude / meanMagnitude * contrastGain;
}
int rampColourOfRatio(float ratio);

// The time axis under the column just painted, for the given local time.
void drawTimeAxisColumn(const std::tm& localTime);
// The input level meter left of the waterfall, from inputPeak.
void drawLevelMeter();
