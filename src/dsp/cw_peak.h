// The CW PEAK two-pole resonator.
#pragma once

struct CwPeakState {
    float cwA1 = 0, cwA2 = 0, cwB0 = 0, cwB2 = 0, cwGain = 0;
    float cwY1 = 0, cwY2 = 0, cwX1 = 0, cwX2 = 0;
};

constexpr float cwPeakRadius = 0.995f;
extern CwPeakState cwPeak;

// Tunes the resonator to f [Hz] with pole radius r; raises f to the lowest
// Filter frequency of the speed mode and writes a raised value to filterHz.
// The history is left alone.
void setUpCwPeak(float f, float r);
// Runs one sample through the resonator.
float stepCwPeak(float x);

// The angles and terms the coefficients are made from, each rounded to a float.
struct CwPeakDesign {
    float theta; // [rad/sample] 2.02 pi f / sampleRate
    float phi;   // [rad/sample] pole angle of a radius-r resonator peaking at theta
    float a, b;  // real and imaginary part of the peak response, for the gain
};
CwPeakDesign designCwPeak(float f, float r);
