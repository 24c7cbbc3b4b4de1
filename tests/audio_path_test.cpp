// The live audio path end to end, with the main loop's own steps but without
// the graphics: a tone file goes in through SDL's disk driver as the card's
// capture, each block is taken, filed and filtered as the loop does it, and
// the played bytes come out in the disk driver's output file.
#include "audio/card.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "dsp/filter_chain.h"
#include "e2e/support/files.h"
#include "frame/pipeline.h"
#include "pc/host_audio.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace {

using namespace std::chrono_literals;

struct PathCase {
    const char* name;
    uint16_t rateHz;
    bool bandPass;
    int designDelay; // [samples] a block of capture and one of playback, 512 more with B. PASS
};

constexpr double toneHz = 1000.0;
constexpr double silenceSeconds = 0.5;
constexpr double toneSeconds = 2.5;

std::string toneFile(uint16_t rateHz) {
    const int silence = static_cast<int>(silenceSeconds * rateHz);
    const int total = silence + static_cast<int>(toneSeconds * rateHz);
    std::string bytes(2 * total, '\0');
    for (int i = silence; i < total; ++i) {
        const double phase = 2 * std::numbers::pi * toneHz * (i - silence) / rateHz;
        const auto sample = static_cast<int16_t>(std::lround(8000 * std::sin(phase)));
        bytes[2 * i] = static_cast<char>(sample & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((sample >> 8) & 0xFF);
    }
    return bytes;
}

// The main loop's block steps; frames are only marked done.
void runLoopFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (eventFlags.load() & blockReady) {
            takeBlock();
            eventFlags.fetch_and(static_cast<uint16_t>(~blockReady));
            assembleFrame();
            filterBlock();
        }
        eventFlags.fetch_and(static_cast<uint16_t>(~frameReady));
        std::this_thread::sleep_for(1ms);
    }
}

class AudioPathTest : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        testfiles::writeFile(directory / "in.raw", toneFile(GetParam().rateHz));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", (directory / "in.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", (directory / "out.raw").c_str(), 1);
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        ASSERT_TRUE(allocateBuffers());
        sampleRate = GetParam().rateHz;
        computeRateQuantities();
        denoiserOn = 0;
        cwPeakOn = 0;
        bandPassOn = GetParam().bandPass;
        lowCutHz = 50;
        highCutHz = 4000;
    }
    void TearDown() override {
        stopAudio();
        closeHostAudio();
        eventFlags = 0;
    }
    testfiles::TempDir directory;
};

TEST_P(AudioPathTest, ATonePlaysBackAfterTheDesignedDelay) {
    const int rate = GetParam().rateHz;
    startAudio(1024, GetParam().rateHz);
    runLoopFor(
        std::chrono::milliseconds(static_cast<int>((silenceSeconds + toneSeconds) * 1000 + 300)));
    stopAudio();
    closeHostAudio(); // the disk driver's file is complete once the device is closed
    const std::string played = testfiles::readFile(directory / "out.raw");
    auto level = [&played](size_t i) { return static_cast<uint8_t>(played[i]); };

    // The tone's first sample sits at the end of the silence in both files:
    // the disk driver starts both at the same moment and paces both alike.
    const int toneIn = static_cast<int>(silenceSeconds * rate) + 1;
    size_t toneOut = 0;
    while (toneOut < played.size() && std::abs(level(toneOut) - 128) < 16) {
        ++toneOut;
    }
    ASSERT_LT(toneOut, played.size()) << "no tone played";
    const int delay = static_cast<int>(toneOut) - toneIn;
    std::printf("[ measured ] %s: delay %d samples, design %d (host queues %d)\n", GetParam().name,
                delay, GetParam().designDelay, delay - GetParam().designDelay);
    RecordProperty("delaySamples", delay);
    EXPECT_GE(delay, GetParam().designDelay);
    // The host's share: a capture buffer, the playback cushion and the
    // rounding to whole buffers, about 100 ms; more after a host stall.
    EXPECT_LE(delay, GetParam().designDelay + rate / 4);

    // One second of steady tone, a quarter second in. A gap would show as a
    // run of silence (128); one may come from a host stall, more may not.
    const size_t from = toneOut + rate / 4;
    ASSERT_LE(from + rate, played.size());
    int lowest = 255;
    int highest = 0;
    int gaps = 0;
    int flat = 0;
    long periodSum = 0;
    int periods = 0;
    size_t lastCrossing = 0;
    for (size_t i = from; i < from + rate; ++i) {
        lowest = std::min<int>(lowest, level(i));
        highest = std::max<int>(highest, level(i));
        flat = level(i) == 128 ? flat + 1 : 0;
        gaps += flat == 3;
        if (level(i - 1) < 128 && level(i) >= 128) {
            const size_t period = i - lastCrossing;
            if (lastCrossing != 0 && period < 2 * rate / toneHz) {
                periodSum += static_cast<long>(period);
                ++periods;
            }
            lastCrossing = i;
        }
    }
    EXPECT_LE(gaps, 1);
    ASSERT_GT(periods, 0);
    EXPECT_NEAR(rate * periods / static_cast<double>(periodSum), toneHz, 5.0);
    if (!GetParam().bandPass) {
        // The normaliser's level, 128 +- 63.5.
        EXPECT_GE(lowest, 65);
        EXPECT_LE(highest, 192);
        EXPECT_LE(lowest, 70);
        EXPECT_GE(highest, 186);
    }
}

INSTANTIATE_TEST_SUITE_P(FiltersOffAndBandPass, AudioPathTest,
                         testing::Values(PathCase{"8192 Hz, every filter off", 8192, false, 2048},
                                         PathCase{"16384 Hz, B. PASS on", 16384, true, 2048 + 512}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return info.param.bandPass ? std::string("BandPass")
                                                        : std::string("FiltersOff");
                         });

} // namespace
