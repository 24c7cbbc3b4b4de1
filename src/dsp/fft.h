// In-place radix-4 FFTs on 32-bit floats with extended-precision twiddles.
#pragma once

#include <cstdint>

// X[k] = scale * sum x[n] e^(s 2 pi i n k / N), s = -1 only when sign is -1.
void computeComplexFft(uint16_t pointCount, int16_t sign, float* re, float* im, float scale,
                       int16_t stride);
// Real transform of pointCount samples in a packed buffer of pointCount + 2
// floats; direction nonzero is analysis, 0 synthesis.
void computeRealFft(uint16_t pointCount, int16_t sign, float* data, float scale, int16_t direction);
