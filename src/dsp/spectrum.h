// The magnitudes of the displayed bins of one spectrum frame.
#pragma once

#include <cstdint>

// A real transform with computeRealFft's arguments and results (dsp/fft.h).
using RealTransform = void (*)(uint16_t pointCount, int16_t sign, float* data, float scale,
                               int16_t direction);

// The transform analyseFrame uses; computeRealFft unless a tool installs
// another one (a faster engine for work outside the running program).
void setSpectrumTransform(RealTransform transform);

void analyseFrame();
