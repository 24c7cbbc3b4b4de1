#include "pc/mixer_gain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int levelShift = 3;
constexpr int topLevel = 31;
constexpr double dbPerLevel = 2.0;
constexpr int gainShift = 6;

// Switch bits of 0x3C and 0x3D.
constexpr uint8_t lineSwitches = 0x18; // line left, line right
constexpr uint8_t microphoneSwitch = 0x01;

const std::array<float, topLevel + 1>& levelGains() {
    static const std::array<float, topLevel + 1> gains = [] {
        std::array<float, topLevel + 1> table{};
        for (int level = 1; level <= topLevel; ++level) {
            table[level] =
                static_cast<float>(std::pow(10.0, -(topLevel - level) * dbPerLevel / 20.0));
        }
        return table;
    }();
    return gains;
}

// The host's one input reaches a mixer through the line volume, the microphone
// volume or both, as the switches say. Line left and right carry the same
// mono signal; either switch lets it in, once.
float inputGain(uint8_t switches, const uint8_t (&registers)[mixerreg::last + 1]) {
    float gain = 0;
    if (switches & lineSwitches) {
        gain += volumeGain(registers[mixerreg::lineLeft]);
    }
    if (switches & microphoneSwitch) {
        gain += volumeGain(registers[mixerreg::microphone]);
    }
    return gain;
}

} // namespace

float volumeGain(uint8_t registerValue) {
    return levelGains()[registerValue >> levelShift];
}

int gainFactor(uint8_t registerValue) {
    return 1 << (registerValue >> gainShift);
}

MixerPathGains mixerPathGains(const uint8_t (&registers)[mixerreg::last + 1]) {
    const float output = volumeGain(registers[mixerreg::masterLeft]) *
                         static_cast<float>(gainFactor(registers[mixerreg::outputGainLeft]));
    MixerPathGains gains;
    gains.capture = inputGain(registers[mixerreg::leftInputSwitches], registers) *
                    static_cast<float>(gainFactor(registers[mixerreg::inputGainLeft]));
    gains.voice = volumeGain(registers[mixerreg::voiceLeft]) * output;
    gains.bypass = inputGain(registers[mixerreg::outputSwitches], registers) * output;
    return gains;
}

int16_t capturedSample(int16_t input, const MixerPathGains& gains) {
    const float scaled = std::round(static_cast<float>(input) * gains.capture);
    return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

uint8_t outputSample(uint8_t voice, int16_t input, const MixerPathGains& gains) {
    // Mixed in 16-bit units: the DSP's 8-bit sample is the top byte of one.
    constexpr float eightBitStep = 256.0f;
    const float voice16 = static_cast<float>(voice - 0x80) * eightBitStep;
    const float mixed = voice16 * gains.voice + static_cast<float>(input) * gains.bypass;
    const float out = std::clamp(std::round(mixed / eightBitStep), -128.0f, 127.0f);
    return static_cast<uint8_t>(static_cast<int>(out) + 0x80);
}
