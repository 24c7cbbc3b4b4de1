/*
 * Checks the card's mixer traffic through index port 0x224 and data port 0x225. It covers the
 * values startAudio writes, including the gain and source taken from inputGainReg and
 * inputSourceReg, and the restore of the saved registers on stopAudio. It also checks that
 * main-loop readMixer and writeMixer calls never interleave with the interrupt handler's own index
 * selection. MixerTest saves and restores the two input globals around each test, since the cases
 * overwrite them.
 */
#include "audio/card.h"
#include "audio/mixer.h"
#include "config/settings.h"
#include "frame/pipeline.h"
#include "pc/sound_blaster.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

constexpr uint16_t indexPort = 0x224;
constexpr uint16_t dataPort = 0x225;

// Register and value pairs written through the mixer's two ports, in order.
Writes mixerWrites(const PortRecorder& recorder) {
    Writes pairs;
    // Stays -1 until the first index write, so data written before any selection is dropped. A
    // selection stays in force for later data writes: index 0x30 then data 0xD0 and 0xD1 gives
    // (0x30, 0xD0) and (0x30, 0xD1).
    int selected = -1;
    for (auto [port, value] : recorder.writes(false)) {
        if (port == indexPort) {
            selected = value;
        } else if (port == dataPort && selected >= 0) {
            pairs.emplace_back(selected, value);
        }
    }
    return pairs;
}

class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        setSoundCardResources({});
        // Both globals are saved here, because the start test writes its own values into them.
        savedGain = inputGainReg;
        savedSource = inputSourceReg;
    }
    void TearDown() override {
        stopAudio();
        eventFlags = 0;
        inputGainReg = savedGain;
        inputSourceReg = savedSource;
    }
    uint8_t savedGain = 0;
    uint8_t savedSource = 0;
};

struct InputCase {
    uint8_t gain;
    uint8_t source;
};

class MixerStartTest : public MixerTest, public testing::WithParamInterface<InputCase> {};

TEST_P(MixerStartTest, WritesTheProgramsSettingsInOrder) {
    inputGainReg = GetParam().gain;
    inputSourceReg = GetParam().source;
    PortRecorder recorder;
    startAudio(1024, 8192);
    const uint8_t gain = GetParam().gain;
    // The same order as the card test's start sequence. Only 0x38 to 0x3A take the gain, and only
    // 0x3D takes the source.
    const Writes expected = {{0x00, 0x00}, {0x30, 0xD0}, {0x31, 0xD0},
                             {0x32, 0xF8}, {0x33, 0xF8}, {0x38, gain},
                             {0x39, gain}, {0x3A, gain}, {0x3D, GetParam().source},
                             {0x3E, 0x00}, {0x3C, 0x00}, {0x3F, 0x80},
                             {0x40, 0x80}, {0x41, 0x40}, {0x42, 0x40},
                             {0x43, 0x00}, {0x44, 0x80}, {0x45, 0x80},
                             {0x46, 0x80}, {0x47, 0x80}};
    EXPECT_EQ(mixerWrites(recorder), expected);
}

INSTANTIATE_TEST_SUITE_P(LineAndMic, MixerStartTest,
                         testing::Values(InputCase{176, 24}, // InputGain 22, line
                                         InputCase{176, 1},  // microphone
                                         InputCase{0, 24}));

TEST_F(MixerTest, AStopPutsBackThe30RegistersAsTheyWereBeforeTheStart) {
    // Register 0 is written first, as the start does. Then each saved register gets a distinct
    // value, 0x11 + 3 * i, so the first gets 0x11 and the thirtieth 0x68.
    outportb(indexPort, 0x00);
    outportb(dataPort, 0x00);
    for (int i = 0; i < savedMixerCount; ++i) {
        outportb(indexPort, savedMixerRegisters[i]);
        outportb(dataPort, static_cast<uint8_t>(0x11 + 3 * i));
    }
    startAudio(1024, 8192);
    // Shows the start really changed 0x30, so the restore has something to undo.
    EXPECT_EQ(readMixer(0x30), 0xD0);
    // Created after the start, so only the stop's writes are compared.
    PortRecorder recorder;
    stopAudio();
    Writes expected;
    // The restore is expected in savedMixerRegisters order.
    for (int i = 0; i < savedMixerCount; ++i) {
        expected.emplace_back(savedMixerRegisters[i], static_cast<uint8_t>(0x11 + 3 * i));
    }
    EXPECT_EQ(mixerWrites(recorder), expected);
    for (int i = 0; i < savedMixerCount; ++i) {
        EXPECT_EQ(readMixer(savedMixerRegisters[i]), 0x11 + 3 * i)
            << "register " << int{savedMixerRegisters[i]};
    }
}

// The handler selects register 0x82 through the same index port many times a
// second here; a read from the main loop must never see that selection.
TEST_F(MixerTest, MainLoopAccessesAndTheHandlerNeverInterleave) {
    // 32-sample blocks at 32000 Hz.
    startAudio(32, 32000); // a thousand interrupts a second
    int wrong = 0;
    int reads = 0;
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        // Taking each block keeps the card interrupting, instead of holding a block back.
        eventFlags.fetch_and(static_cast<uint16_t>(~blockReady));
        // The start set 0x30 to 0xD0, so any other value means the read went to the register the
        // handler had selected.
        wrong += readMixer(0x30) != 0xD0;
        writeMixer(0x31, 0xC8);
        ++reads;
    }
    EXPECT_EQ(wrong, 0) << "of " << reads;
    // The last write must still have reached register 0x31.
    EXPECT_EQ(readMixer(0x31), 0xC8);
}

} // namespace
