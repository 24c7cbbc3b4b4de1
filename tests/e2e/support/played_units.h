// What SDL's disk audio driver wrote for the program's playback: the device
// takes 32-bit floats, resampled to its clock from the card's unsigned 8-bit
// samples. Header-only, for unit and whole-program tests alike.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace testaudio {

// The played samples in the card's 8-bit units (128 is silence), rounded to
// whole units.
inline std::vector<int> cardUnitsFromFloats(const std::string& bytes) {
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    std::vector<int> units;
    units.reserve(samples.size());
    for (float sample : samples) {
        units.push_back(static_cast<int>(std::lround(sample * 128.0f + 128.0f)));
    }
    return units;
}

// Bytes the driver writes per played sample.
inline constexpr std::size_t bytesPerPlayedSample = sizeof(float);

} // namespace testaudio
