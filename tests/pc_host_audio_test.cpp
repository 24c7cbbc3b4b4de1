/*
 * Runs the emulated card in full duplex against SDL host audio and checks the data path both ways.
 * Samples a DiskAudio host supplies must reach the capture ring, and bytes in the playback ring
 * must reach the host. With no working driver, the card must still be paced by the clock.
 * halfTrackingHandler acknowledges each interrupt and records which capture half was just filled.
 */
#include "pc/host_audio.h"
#include "pc/sound_blaster.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace testcard;

constexpr uint16_t rateHz = 16000;
constexpr uint16_t blockSamples = 512;

// Which capture half was filled last, as a handler following the card sees it.
std::atomic<int> filledHalf{-1};
void halfTrackingHandler() {
    // Bit 0 of mixer register 0x82 flags the 8-bit playback interrupt and bit 1 the 16-bit capture
    // one; reading the matching port acknowledges it, and the write to 0x20 ends the interrupt at
    // the PIC.
    const uint8_t status = readMixer(0x82);
    if (status & 1) {
        ++playbackInterrupts;
        inportb(base + 0xE);
    }
    if (status & 2) {
        // Halves alternate from the first interrupt on, which fills half 0.
        filledHalf = captureInterrupts++ % 2;
        inportb(base + 0xF);
    }
    outportb(0x20, 0x20);
}

// The card in full duplex with SDL's audio driver named by the test.
class HostAudioTest : public testing::Test {
protected:
    void SetUp() override {
        rings = allocateRings(blockSamples);
        ASSERT_TRUE(rings.playback && rings.capture);
        filledHalf = -1;
    }
    void TearDown() override {
        if (previous) {
            unhookCard(previous);
        }
        closeHostAudio();
        freeRings(rings);
    }
    void start() {
        previous = hookCard(halfTrackingHandler);
        setMixerToUnity();
        startFullDuplex(rateHz, blockSamples, rings);
    }

    Rings rings{};
    InterruptHandler previous = nullptr;
};

TEST_F(HostAudioTest, CapturedSamplesReachTheRingUnchanged) {
    std::vector<int16_t> ramp(rateHz * 10);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<int16_t>(1000 + i);
    }
    DiskAudio host(ramp);
    start();
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 3; }));
    // Interrupts stay off while reading, so the device thread cannot refill the half midway.
    disableInterrupts();
    const int16_t* half = rings.capture + filledHalf * blockSamples;
    int steps = 0;
    for (int i = 1; i < blockSamples; ++i) {
        // The int16_t cast keeps the step at 1 where the ramp wraps from 32767 to -32768.
        steps += static_cast<int16_t>(half[i] - half[i - 1]) == 1;
    }
    const int16_t first = half[0];
    enableInterrupts();
    EXPECT_EQ(steps, blockSamples - 1) << "one unbroken stretch of the ramp";
    EXPECT_GE(first, 1000);
}

TEST_F(HostAudioTest, PlayedSamplesReachTheHost) {
    DiskAudio host(std::vector<int16_t>(rateHz, 0));
    std::fill(rings.playback, rings.playback + 2 * blockSamples, uint8_t{0x33});
    start();
    ASSERT_TRUE(waitFor([] { return playbackInterrupts >= 8; }));
    closeHostAudio();
    const std::vector<int> units = host.played();
    const auto firstPlayed = std::find(units.begin(), units.end(), 0x33);
    ASSERT_NE(firstPlayed, units.end());
    // Silence until the queue leads by its set point, then the resampler's
    // few samples of transition into the sound.
    EXPECT_LE(std::count_if(units.begin(), firstPlayed, [](int unit) { return unit != 0x80; }), 32);
    EXPECT_GE(std::count(firstPlayed, units.end(), 0x33), 4 * blockSamples);
}

TEST_F(HostAudioTest, WithoutHostAudioTheClockPacesTheCard) {
    // A driver name SDL cannot open leaves the card without host audio.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    start();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 10; }));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Ten blocks of 512 samples at 16000 Hz take 320 ms, so at least 300 ms must pass.
    EXPECT_GE(elapsed, 10 * blockSamples * 1000ms / rateHz - 20ms);
    disableInterrupts();
    const bool silent = std::all_of(rings.capture, rings.capture + 2 * blockSamples,
                                    [](int16_t s) { return s == 0; });
    enableInterrupts();
    EXPECT_TRUE(silent);
}

} // namespace
