// How the CT1745 mixer's registers act on the sound: pure functions of the
// register values, in the chip's own units. The virtual card applies them to
// every sample it moves (sound_blaster.cpp).
//
// The card's capture and playback are mono; they run through the left
// channel's registers (the driver writes left and right alike). The host
// gives one capture stream, which is both the line and the microphone input:
// the same signal, each with its own volume register.
//
//   capture:  input --+-- line volume 0x38 --[0x3D bits 4,3]--+-- input gain 0x3F --> ADC
//                     +-- mic volume 0x3A ---[0x3D bit 0]-----+
//
//   playback: DSP ------ voice volume 0x32 -------------------+
//             input --+- line volume 0x38 --[0x3C bits 4,3]--+-- master 0x30 -- output gain 0x41
//             --> DAC
//                     +- mic volume 0x3A ---[0x3C bit 0]-----+
//
// The output gain sits after the output mixer, so it acts on the whole mix,
// the line routed straight through included.
#pragma once

#include <cstdint>

// The mixer's register numbers the sound passes through.
namespace mixerreg {
constexpr uint8_t masterLeft = 0x30;
constexpr uint8_t voiceLeft = 0x32;
constexpr uint8_t lineLeft = 0x38;
constexpr uint8_t microphone = 0x3A;
constexpr uint8_t outputSwitches = 0x3C;
constexpr uint8_t leftInputSwitches = 0x3D;
constexpr uint8_t inputGainLeft = 0x3F;
constexpr uint8_t outputGainLeft = 0x41;
constexpr uint8_t last = 0x47;
} // namespace mixerreg

// [linear] A volume register: the level in bits 7-3; level 31 passes the
// sound unchanged, each level below takes 2 dB off, level 0 is silent.
float volumeGain(uint8_t registerValue);
// [times] An input or output gain register: bits 7-6 give x1, x2, x4 or x8.
int gainFactor(uint8_t registerValue);

// [linear] The gains of the card's paths, from registers 0x00 to 0x47.
struct MixerPathGains {
    float capture = 0; // host input -> captured sample
    float voice = 0;   // DSP playback -> output
    float bypass = 0;  // host input -> output, straight through the output mixer
};
MixerPathGains mixerPathGains(const uint8_t (&registers)[mixerreg::last + 1]);

// The captured sample, saturated at 16-bit full scale.
int16_t capturedSample(int16_t input, const MixerPathGains& gains);
// The output: the DSP's unsigned 8-bit sample mixed with the host input
// (signed 16-bit), saturated at 8-bit full scale.
uint8_t outputSample(uint8_t voice, int16_t input, const MixerPathGains& gains);
