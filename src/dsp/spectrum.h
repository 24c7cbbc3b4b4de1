// The magnitudes of the displayed bins of one spectrum frame.
#pragma once

#include <cstdint>

// A real transform with computeRealFft's arguments and results (dsp/fft.h).
using RealTransform = void (*)(uint16_t pointCount, int16_t sign, float* data, float scale,
                               int16_t direction);

// values[i] = log10(values[i] + 1) for count values: the LOG scale.
using LogScale = void (*)(float* values, int count);

// A faster engine for tools that analyse whole files; the running program
// keeps its own transform, its three-transform estimate and the scalar log10.
// The transform analyseFrame uses (computeRealFft by default):
void setSpectrumTransform(RealTransform transform);
// The LOG scale's logarithms (one std::log10 a value by default):
void setSpectrumLogScale(LogScale scale);

// The BLACKM. estimate worked out in closed form instead of through its
// synthesis and second analysis: one transform a frame instead of three, the
// same values to rounding.
void setClosedFormEstimate(bool on);

void analyseFrame();
