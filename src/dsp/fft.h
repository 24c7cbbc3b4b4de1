// In-place radix-4 FFTs on 32-bit floats with extended-precision twiddles.
#pragma once

#include <cstdint>

// X[k] = scale * sum x[n] e^(s 2 pi i n k / N), s = -1 only when sign is -1.
// pointCount is a power of two from 4 to 8192; element j lies at j * stride.
void computeComplexFft(uint16_t pointCount, int16_t sign, float* re, float* im, float scale,
                       int16_t stride);
// Real transform of pointCount samples (8 to 8192) in a packed buffer of
// pointCount + 2 floats, bin k at positions 2k, 2k + 1; direction nonzero is
// analysis, 0 synthesis (which leaves positions pointCount and pointCount + 1
// as they were).
void computeRealFft(uint16_t pointCount, int16_t sign, float* data, float scale, int16_t direction);

// The only trigonometric data of the transforms: cos and -sin of pi / 2^(i+2).
// Every other twiddle factor is made from these by rotation.
struct TwiddleSeed {
    long double cosine;
    long double negSine;
};
constexpr int twiddleSeedCount = 11;
extern const TwiddleSeed twiddleSeeds[twiddleSeedCount];
