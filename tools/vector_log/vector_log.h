// The LOG scale's logarithms four at a time, by the C library's vector math
// (libmvec): within a few units in the last place of std::log10, many times
// faster. For tools that analyse whole files; the running program keeps the
// scalar log10.
#pragma once

// values[i] = log10(values[i] + 1) for count values (a LogScale, dsp/spectrum.h).
void vectorLogOfOnePlus(float* values, int count);
