// Waterfall colours by table lookup instead of a power function, for work
// that colours millions of pixels (whole files). The table is built from
// rampColourOfRatio itself, so every magnitude gets the colour
// rampColourIndex gives it.
#pragma once

#include <array>
#include <cstdint>

class RampColourTable {
public:
    // For the contrast exponent in force; the gain is read at each lookup.
    RampColourTable();

    // colours[p] = rampColourIndex(magnitudes[p], meanMagnitude) for count magnitudes.
    void coloursOf(const float* magnitudes, int count, float meanMagnitude, uint8_t* colours) const;

private:
    static constexpr uint32_t infinityBits = 0x7f800000;
    static constexpr int lastColour = 255;
    // A bucket is the ratios that share their exponent and top 7 mantissa
    // bits: under 1 % apart, so few colour boundaries fall inside one.
    static constexpr int bucketShift = 16;

    int colourOfRatio(float ratio) const;

    // thresholds_[c]: bit pattern of the smallest ratio whose colour is c or
    // above; the entry past the last colour is never reached.
    std::array<uint32_t, lastColour + 2> thresholds_{};
    // Colour of each bucket's smallest ratio.
    std::array<uint8_t, (infinityBits >> bucketShift) + 1> bucketColours_{};
    // The most colour boundaries inside one bucket.
    int boundariesPerBucket_ = 0;
};
