#include "display/ramp_table.h"

#include <algorithm>
#include <bit>

#include "display/geometry.h"
#include "display/waterfall.h"

namespace {

int colourOfBits(uint32_t bits) {
    return rampColourOfRatio(std::bit_cast<float>(bits));
}

// Magnitudes coloured per run: their ratios first (a loop the compiler can
// vectorise), then the lookups.
constexpr int runLength = 128;

} // namespace

RampColourTable::RampColourTable() {
    // The colour rises with the ratio: each threshold is found by bisection
    // over the bit patterns from 0 to infinity.
    for (int colour = rampFirstColour; colour <= lastColour; ++colour) {
        uint32_t low = 0;
        uint32_t high = infinityBits + 1; // past infinity: a colour never reached
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            if (colourOfBits(middle) >= colour) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        thresholds_[colour] = low;
    }
    thresholds_[lastColour + 1] = UINT32_MAX;

    int colour = colourOfBits(0);
    for (uint32_t bucket = 0; bucket < bucketColours_.size(); ++bucket) {
        const uint32_t first = bucket << bucketShift;
        while (first >= thresholds_[colour + 1]) {
            ++colour;
        }
        bucketColours_[bucket] = static_cast<uint8_t>(colour);
        const uint32_t last = std::min(first + ((1u << bucketShift) - 1), infinityBits);
        int lastColourInBucket = colour;
        while (last >= thresholds_[lastColourInBucket + 1]) {
            ++lastColourInBucket;
        }
        boundariesPerBucket_ = std::max(boundariesPerBucket_, lastColourInBucket - colour);
    }
}

int RampColourTable::colourOfRatio(float ratio) const {
    const auto bits = std::bit_cast<uint32_t>(ratio);
    if (bits > infinityBits) {
        return rampColourOfRatio(ratio); // negative or not a number: as computed
    }
    // Non-negative floats order as their bit patterns do. A fixed number of
    // steps without branches: which of them move on cannot be predicted.
    int colour = bucketColours_[bits >> bucketShift];
    for (int step = 0; step < boundariesPerBucket_; ++step) {
        colour += bits >= thresholds_[colour + 1] ? 1 : 0;
    }
    return colour;
}

void RampColourTable::coloursOf(const float* magnitudes, int count, float meanMagnitude,
                                uint8_t* colours) const {
    if (!(meanMagnitude > 0.0f)) {
        std::fill(colours, colours + count, static_cast<uint8_t>(rampFirstColour));
        return;
    }
    float ratios[runLength];
    for (int start = 0; start < count; start += runLength) {
        const int length = std::min(runLength, count - start);
        for (int i = 0; i < length; ++i) {
            ratios[i] = rampRatio(magnitudes[start + i], meanMagnitude);
        }
        for (int i = 0; i < length; ++i) {
            colours[start + i] = static_cast<uint8_t>(colourOfRatio(ratios[i]));
        }
    }
}
