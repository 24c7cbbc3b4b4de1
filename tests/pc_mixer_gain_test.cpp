/*
 * Checks how mixer register values become linear gains and how per-sample arithmetic applies those
 * gains. Volume registers are checked for 2 dB steps and gain registers for factors of 1 to 8. A
 * register array is built from the program's start-up values plus each case's writes and handed to
 * mixerPathGains, whose capture, voice and bypass gains are compared in decibels. Last,
 * capturedSample and outputSample get hand-built gains and must add and saturate at full scale
 * rather than wrap.
 */
#include "pc/mixer_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands for zero gain on the decibel scale; an expected value equal to it is checked for
// exactness instead of nearness.
constexpr double silent = -std::numeric_limits<double>::infinity();

double decibels(float gain) {
    // Zero is sent straight to silent rather than through log10; otherwise 20 log10, so 0.5 gives
    // about -6.02 dB and 4 about +12.04 dB.
    return gain == 0 ? silent : 20 * std::log10(gain);
}

struct VolumeCase {
    uint8_t registerValue;
    double expectedDb;
};

class VolumeRegister : public testing::TestWithParam<VolumeCase> {};

// The level sits in bits 7-3 and each step below 31 costs 2 dB: 0xD0 >> 3 is 26, and (26 - 31)
// times 2 gives -10 dB; level 0 is silence rather than -62 dB.
TEST_P(VolumeRegister, GivesItsLevelIn2DbSteps) {
    const double db = decibels(volumeGain(GetParam().registerValue));
    // EXPECT_NEAR cannot compare infinities, since their difference is not a number, so silence
    // needs an exact match.
    if (GetParam().expectedDb == silent) {
        EXPECT_EQ(db, silent);
    } else {
        EXPECT_NEAR(db, GetParam().expectedDb, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, VolumeRegister,
                         testing::Values(VolumeCase{0xF8, 0.0},   // level 31, the top
                                         VolumeCase{0xFF, 0.0},   // bits 2-0 are not the level
                                         VolumeCase{0xF0, -2.0},  // level 30
                                         VolumeCase{0xD0, -10.0}, // level 26, the master at start
                                         VolumeCase{0xB0, -18.0}, // level 22, InputGain's default
                                         VolumeCase{0x08, -60.0}, // level 1
                                         VolumeCase{0x07, silent} // level 0
                                         ));

// Only the top two bits count: 0xBF has 10 there and gives 4, while 0x3F, with its lower six bits
// set, still gives 1.
TEST(GainRegister, Bits7And6GiveTimes1To8) {
    for (auto [registerValue, factor] :
         {std::pair{0x00, 1}, {0x3F, 1}, {0x40, 2}, {0x80, 4}, {0xBF, 4}, {0xC0, 8}}) {
        EXPECT_EQ(gainFactor(static_cast<uint8_t>(registerValue)), factor)
            << "register value " << registerValue;
    }
}

// The register file as the program leaves it after its card start with the
// default settings: master 26, voice 31, line and microphone volume 22, line
// input, input gain x4, output gain x2, nothing straight to the output.
struct RegisterFile {
    // Indexed by register number; any register the constructor does not set reads 0.
    uint8_t values[mixerreg::last + 1] = {};
    RegisterFile() {
        // Left and right pairs share a value: 0x30/0x31 master, 0x32/0x33 voice, 0x38/0x39 line,
        // 0x3F/0x40 input gain, 0x41/0x42 output gain; 0x3A is the microphone, 0x3D the input
        // switches and 0x3C the output switches.
        for (auto [reg, value] : {std::pair{0x30, 0xD0},
                                  {0x31, 0xD0},
                                  {0x32, 0xF8},
                                  {0x33, 0xF8},
                                  {0x38, 0xB0},
                                  {0x39, 0xB0},
                                  {0x3A, 0xB0},
                                  {0x3D, 0x18},
                                  {0x3C, 0x00},
                                  {0x3F, 0x80},
                                  {0x40, 0x80},
                                  {0x41, 0x40},
                                  {0x42, 0x40}}) {
            values[reg] = static_cast<uint8_t>(value);
        }
    }
};

struct PathCase {
    std::string name;
    // Applied in order after the defaults, so a later write to the same register wins.
    std::vector<std::pair<uint8_t, uint8_t>> writes; // over the defaults
    // Expected gain of each path in dB; silent means the gain must be exactly zero.
    double captureDb, voiceDb, bypassDb;
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const PathCase& pathCase, std::ostream* out) {
    *out << pathCase.name;
}

class MixerPaths : public testing::TestWithParam<PathCase> {};

TEST_P(MixerPaths, GainsFollowTheRegisters) {
    RegisterFile registers;
    for (auto [reg, value] : GetParam().writes) {
        registers.values[reg] = value;
    }
    const MixerPathGains gains = mixerPathGains(registers.values);
    // A labelled table, so one loop checks all three paths and names the one that fails.
    const struct {
        const char* path;
        float gain;
        double expectedDb;
    } paths[] = {{"capture", gains.capture, GetParam().captureDb},
                 {"voice", gains.voice, GetParam().voiceDb},
                 {"bypass", gains.bypass, GetParam().bypassDb}};
    for (const auto& path : paths) {
        if (path.expectedDb == silent) {
            EXPECT_EQ(path.gain, 0.0f) << path.path;
        } else {
            EXPECT_NEAR(decibels(path.gain), path.expectedDb, 0.01) << path.path;
        }
    }
}

// x2, x4, x8 in dB.
const double times2 = 20 * std::log10(2.0);
const double times4 = 20 * std::log10(4.0);
const double times8 = 20 * std::log10(8.0);

// Worked defaults: capture is line -18 dB plus input gain x4 (+12.04), so -5.96 dB; voice is
// master -10 dB plus voice 0 dB plus output x2 (+6.02); bypass is silent because 0x3C routes
// nothing. Capture leaves the master out, while voice and bypass pass through it. Input switch
// 0x10 alone routes the line, 0x01 routes the microphone, and 0x66 sets neither 0x18 nor 0x01.
INSTANTIATE_TEST_SUITE_P(
    Registers, MixerPaths,
    testing::Values(
        PathCase{"ProgramDefaults", {}, -18 + times4, -10 + times2, silent},
        // The bypass as the program switches it: voice 0, line to the output, output gain x4.
        PathCase{"Bypass",
                 {{0x32, 0x00}, {0x3C, 0x18}, {0x41, 0x80}},
                 -18 + times4,
                 silent,
                 -18 - 10 + times4},
        PathCase{"LineLeftSwitchAlone",
                 {{0x3D, 0x10}, {0x3C, 0x10}},
                 -18 + times4,
                 -10 + times2,
                 -18 - 10 + times2},
        PathCase{"MicrophoneThroughItsOwnVolume",
                 {{0x3D, 0x01}, {0x3A, 0xF0}, {0x3C, 0x01}},
                 -2 + times4,
                 -10 + times2,
                 -2 - 10 + times2},
        // Both inputs carry the one host signal: their volumes add.
        PathCase{"LineAndMicrophoneTogether",
                 {{0x3D, 0x19}, {0x38, 0xF8}, {0x3A, 0xF8}, {0x3F, 0x00}},
                 times2,
                 -10 + times2,
                 silent},
        PathCase{"NoInputSwitchedIsSilence", {{0x3D, 0x66}}, silent, -10 + times2, silent},
        PathCase{
            "LineAtLevel0IsSilence", {{0x38, 0x00}, {0x3C, 0x18}}, silent, -10 + times2, silent},
        PathCase{"GainsAtTimes1", {{0x3F, 0x00}, {0x41, 0x00}, {0x30, 0xF8}}, -18, 0, silent},
        PathCase{"GainsAtTimes8", {{0x3F, 0xC0}, {0x41, 0xC0}}, -18 + times8, -10 + times8, silent},
        // Mono: the right channel's registers do not reach the sound.
        PathCase{
            "RightChannelRegistersIgnored",
            {{0x31, 0x00}, {0x33, 0x00}, {0x39, 0x00}, {0x3E, 0x00}, {0x40, 0xC0}, {0x42, 0xC0}},
            -18 + times4,
            -10 + times2,
            silent}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// Builds gains directly, so the sample functions are tested apart from any register decoding.
MixerPathGains pathGains(float capture, float voice, float bypass) {
    MixerPathGains gains;
    gains.capture = capture;
    gains.voice = voice;
    gains.bypass = bypass;
    return gains;
}

// The input times the capture gain is held to the 16-bit range: 20000 times 4 is 80000 and becomes
// 32767, and -80000 becomes -32768.
TEST(MixerSamples, CaptureSaturatesAtFullScaleInsteadOfWrapping) {
    struct {
        int16_t input;
        float gain;
        int16_t expected;
    } cases[] = {
        {-32768, 1.0f, -32768}, {32767, 1.0f, 32767},   {1000, 0.5f, 500},
        {20000, 4.0f, 32767},   {-20000, 4.0f, -32768}, {32767, 0.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capturedSample(c.input, pathGains(c.gain, 0, 0)), c.expected)
            << c.input << " x " << c.gain;
    }
}

// With the bypass gain at zero, the input of 12345 must not leak in, and a voice gain of 1 must
// return each of the 256 bytes unchanged.
TEST(MixerSamples, AtUnityTheDspSoundPassesUnchanged) {
    for (int voice = 0; voice <= 255; ++voice) {
        ASSERT_EQ(outputSample(static_cast<uint8_t>(voice), 12345, pathGains(0, 1, 0)), voice);
    }
}

// The DSP byte is centred on 0x80 and the input enters at 1/256 scale; the sum is held to
// -128..127 and recentred. Example: 0xA0 is +32, times 0.5 gives +16, and -8192 / 256 gives -32,
// so -16 yields 0x70.
TEST(MixerSamples, OutputMixesAndSaturatesAtFullScale) {
    struct {
        uint8_t voice;
        int16_t input;
        float voiceGain, bypassGain;
        uint8_t expected;
    } cases[] = {
        {0x80, 16384, 0, 1, 0xC0},    // the input alone, in 8-bit units
        {0x90, 4096, 1, 1, 0xA0},     // DSP +16 and input +16
        {0xA0, -8192, 0.5f, 1, 0x70}, // DSP +16 and input -32
        {0xFF, 0, 2, 0, 0xFF},        // +254 held at +127
        {0x00, 0, 2, 0, 0x00},        // -256 held at -128
        {0xC0, 16384, 1, 1, 0xFF},    // +64 and +64
        {0x40, -32768, 1, 1, 0x00},   // -64 and -128
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outputSample(c.voice, c.input, pathGains(0, c.voiceGain, c.bypassGain)),
                  c.expected)
            << "voice " << int{c.voice} << ", input " << c.input;
    }
}

} // namespace
