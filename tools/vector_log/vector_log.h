// The LOG scale's logarithms four at a time, by the C library's vector math
// (libmvec): within a few units in the last place of std::log10, many times
// faster. For tools that analyse whole files; the running program keeps the
// scalar log10.
#pragma once

// values[i] = log10(values[i] + 1) for count values (a LogScale, dsp/spectrum.h).
void vectorLogOfOnePlus(float* values, int count);

#if defined(__x86_64__)
// The two ways vectorLogOfOnePlus chooses between: four values at a time
// (SSE, any x86-64 processor) and eight (AVX2, where the processor has it).
void vectorLogOfOnePlusBy4(float* values, int count);
void vectorLogOfOnePlusBy8(float* values, int count);
#endif
