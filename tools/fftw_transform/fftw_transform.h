// The real transforms of a spectrum frame done by FFTW in single precision:
// the same arguments, packed layout and scaling as computeRealFft, several
// times faster, with rounding errors of about 1e-6 of the largest bin instead
// of the extended-precision arithmetic's. For tools that analyse whole files;
// the running program keeps its own transform.
#pragma once

#include <cstdint>

// Makes the FFTW plans for frames of pointCount samples, once per process;
// false when FFTW cannot plan them.
bool prepareFftwTransform(uint16_t pointCount);

// computeRealFft (dsp/fft.h) with the analysis (sign -1, direction 1) and the
// synthesis (sign +1, direction 0) of the prepared size done by FFTW; any
// other call is passed on to computeRealFft itself.
void fftwRealTransform(uint16_t pointCount, int16_t sign, float* data, float scale,
                       int16_t direction);
