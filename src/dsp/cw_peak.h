// The CW PEAK two-pole resonator.
#pragma once

struct CwPeakState {
    float cwA1 = 0, cwA2 = 0, cwB0 = 0, cwB2 = 0, cwGain = 0;
    float cwY1 = 0, cwY2 = 0, cwX1 = 0, cwX2 = 0;
};

constexpr float cwPeakRadius = 0.995f;
extern CwPeakState cwPeak;

void setUpCwPeak(float f, float r);
float stepCwPeak(float x);
