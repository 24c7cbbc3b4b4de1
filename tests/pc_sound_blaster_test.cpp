#include "pc/host_audio.h"
#include "pc/sound_blaster.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace testcard;

using Clock = std::chrono::steady_clock;

int64_t millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(SoundBlasterDsp, AnswersItsResetWithAa) {
    outportb(base + 0x6, 1);
    outportb(base + 0x6, 0);
    EXPECT_EQ(inportb(base + 0xE) & 0x80, 0x80);
    EXPECT_EQ(inportb(base + 0xA), 0xAA);
    EXPECT_EQ(inportb(base + 0xE) & 0x80, 0x00);
    EXPECT_EQ(inportb(base + 0xC) & 0x80, 0x00) << "always ready for a byte";
}

TEST(SoundBlasterDsp, ReportsVersion4) {
    resetDsp();
    writeDsp(0xE1);
    EXPECT_EQ(inportb(base + 0xA), 4);
    EXPECT_EQ(inportb(base + 0xA), 5);
    EXPECT_EQ(inportb(base + 0xE) & 0x80, 0x00);
}

TEST(SoundBlasterDsp, NothingAnswersBesideTheCard) {
    EXPECT_EQ(inportb(0x240 + 0xE), 0xFF);
    EXPECT_EQ(inportb(0x240 + 0xA), 0xFF);
}

TEST(SoundBlasterMixer, KeepsItsRegistersAndResetsThemOnRegister0) {
    writeMixer(0x00, 0);
    EXPECT_EQ(readMixer(0x30), 0xC0);
    EXPECT_EQ(readMixer(0x3C), 0x1F);
    EXPECT_EQ(readMixer(0x3D), 0x15);
    EXPECT_EQ(readMixer(0x44), 0x80);
    EXPECT_EQ(readMixer(0x22), 0xCC);
    writeMixer(0x30, 0x12);
    writeMixer(0x47, 0x34);
    EXPECT_EQ(readMixer(0x30), 0x12);
    EXPECT_EQ(readMixer(0x47), 0x34);
    EXPECT_EQ(inportb(base + 0x4), 0x47) << "the index reads back";
    writeMixer(0x00, 0);
    EXPECT_EQ(readMixer(0x30), 0xC0);
    EXPECT_EQ(readMixer(0x47), 0x80);
}

TEST(SoundBlasterMixer, InterruptStatusIsReadOnly) {
    resetDsp();
    writeMixer(0x82, 0xFF);
    EXPECT_EQ(readMixer(0x82), 0x00);
}

// The card running full duplex with the counting handler on its line, paced
// by the clock: no host audio, whose devices would set a pace of their own.
class SoundBlasterTransferTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        rings = allocateRings(blockSamples);
        ASSERT_TRUE(rings.playback && rings.capture);
        previous = hookCard(countingHandler);
    }
    void TearDown() override {
        unhookCard(previous);
        setCardBlockGate(nullptr);
        freeRings(rings);
        closeHostAudio();
    }
    void start(uint16_t rateHz) {
        startCalled = Clock::now();
        startFullDuplex(rateHz, blockSamples, rings);
        started = Clock::now();
    }
    // Blocks the card should have finished by now, give or take a round and a
    // host stall of 100 ms.
    int64_t blocksDueLow(uint16_t rateHz) const {
        return (millisecondsSince(started) - 130) * rateHz / 1000 / blockSamples;
    }
    int64_t blocksDueHigh(uint16_t rateHz) const {
        return millisecondsSince(startCalled) * rateHz / 1000 / blockSamples + 1;
    }

    static constexpr uint16_t blockSamples = 512;
    Rings rings{};
    InterruptHandler previous = nullptr;
    Clock::time_point startCalled;
    Clock::time_point started;
};

TEST_F(SoundBlasterTransferTest, InterruptsOncePerBlockInEachDirection) {
    start(32000);
    std::this_thread::sleep_for(400ms);
    const int playback = playbackInterrupts;
    const int capture = captureInterrupts;
    EXPECT_GE(playback, blocksDueLow(32000));
    EXPECT_GE(capture, blocksDueLow(32000));
    EXPECT_LE(playback, blocksDueHigh(32000));
    EXPECT_LE(capture, blocksDueHigh(32000));
}

TEST_F(SoundBlasterTransferTest, LeavingAutoInitialiseEndsAfterTheBlock) {
    start(32000);
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 2; }));
    writeDsp(0xD9);
    const int atExit = captureInterrupts;
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(captureInterrupts, atExit + 1);
    const int playback = playbackInterrupts;
    EXPECT_TRUE(waitFor([&] { return playbackInterrupts > playback + 2; }))
        << "the other direction runs on";
}

TEST_F(SoundBlasterTransferTest, APausedTransferWaitsForItsContinue) {
    start(32000);
    ASSERT_TRUE(waitFor([] { return playbackInterrupts >= 1; }));
    writeDsp(0xD0);
    const int paused = playbackInterrupts;
    std::this_thread::sleep_for(150ms);
    EXPECT_LE(playbackInterrupts, paused + 1);
    writeDsp(0xD4);
    EXPECT_TRUE(waitFor([&] { return playbackInterrupts > paused + 2; }));
}

TEST_F(SoundBlasterTransferTest, AMaskedChannelStallsItsDirection) {
    start(32000);
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 1; }));
    outportb(0xD4, 1 | 4);
    const int masked = captureInterrupts;
    std::this_thread::sleep_for(150ms);
    EXPECT_LE(captureInterrupts, masked + 1);
}

// A main loop of the test's own: the handler marks a block pending, the test
// takes it; an interrupt that finds one pending is an overrun.
std::atomic<bool> blockPending{false};
std::atomic<int> blocksHandedOver{0};
std::atomic<int> overruns{0};
Clock::time_point handedOverAt[2]; // the first two blocks
void mainLoopHandler() {
    const uint8_t status = readMixer(0x82);
    if (status & 1) {
        inportb(base + 0xE);
    }
    if (status & 2) {
        if (blockPending) {
            ++overruns;
        }
        blockPending = true;
        if (blocksHandedOver < 2) {
            handedOverAt[blocksHandedOver] = Clock::now();
        }
        ++blocksHandedOver;
        inportb(base + 0xF);
    }
    outportb(0x20, 0x20);
}
bool previousBlockTaken() {
    return !blockPending;
}

class SoundBlasterGateTest : public SoundBlasterTransferTest {
protected:
    void SetUp() override {
        SoundBlasterTransferTest::SetUp();
        setVector(vector, mainLoopHandler);
        blockPending = false;
        blocksHandedOver = 0;
        overruns = 0;
        setCardBlockGate(previousBlockTaken);
    }
    static constexpr uint16_t rateHz = 16384;
};

TEST_F(SoundBlasterGateTest, ABlockNotTakenHoldsTheNextBackForAWhileOnly) {
    start(rateHz);
    ASSERT_TRUE(waitFor([] { return blocksHandedOver >= 2; }));
    // Held until 400 ms of samples lay beyond its end; then it comes as an overrun.
    EXPECT_GE(handedOverAt[1] - handedOverAt[0], 400ms);
    EXPECT_GE(overruns, 1);
}

TEST_F(SoundBlasterGateTest, BlocksDueTogetherAfterAStallComeOneByOne) {
    start(rateHz);
    ASSERT_TRUE(waitFor([] { return blocksHandedOver == 1; }));
    blockPending = false;
    disableInterrupts(); // the device thread stands still, as in a host stall
    std::this_thread::sleep_for(300ms);
    enableInterrupts();
    const auto caughtUpBy = Clock::now() + 600ms;
    while (Clock::now() < caughtUpBy) {
        if (blockPending) {
            blockPending = false;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(overruns, 0);
    EXPECT_GE(blocksHandedOver, blocksDueLow(rateHz)) << "no block lost";
    EXPECT_LE(blocksHandedOver, blocksDueHigh(rateHz));
}

// The mixer acting on the sound the card moves: a square wave of +-30000 comes
// in through SDL's disk driver, the playback ring holds a steady +64, and the
// registers set in between decide what lands in the capture ring and what is
// played. The square's steps are 32 samples apart, so that the playback's
// resampling leaves its plateaus at their values.
struct MixerCase {
    std::string name;
    std::vector<std::pair<uint8_t, uint8_t>> registers;
    double captureDb; // input to capture ring
    double voiceDb;   // playback ring to output
    double bypassDb;  // input to output; -100: not routed
};

void PrintTo(const MixerCase& mixerCase, std::ostream* out) {
    *out << mixerCase.name;
}

class SoundBlasterMixerTest : public SoundBlasterTransferTest,
                              public testing::WithParamInterface<MixerCase> {
protected:
    static constexpr uint16_t rateHz = 16000;
    static constexpr int inputAmplitude = 30000;
    static constexpr uint8_t voiceByte = 0x80 + 64;
};

double linear(double db) {
    return db <= -100 ? 0.0 : std::pow(10.0, db / 20);
}

TEST_P(SoundBlasterMixerTest, RegistersActOnCaptureAndPlayback) {
    std::vector<int16_t> square(rateHz * 10);
    for (size_t i = 0; i < square.size(); ++i) {
        square[i] = static_cast<int16_t>(i / 32 % 2 == 0 ? inputAmplitude : -inputAmplitude);
    }
    DiskAudio host(square);
    writeMixer(0x00, 0);
    for (auto [reg, value] : GetParam().registers) {
        writeMixer(reg, value);
    }
    std::fill(rings.playback, rings.playback + 2 * blockSamples, voiceByte);
    start(rateHz);
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 3 && playbackInterrupts >= 16; }));
    disableInterrupts();
    const std::set<int> captured(rings.capture, rings.capture + 2 * blockSamples);
    enableInterrupts();
    closeHostAudio();

    auto saturate = [](double value, double low, double high) {
        return static_cast<int>(std::clamp(std::round(value), low, high));
    };
    const double capture = inputAmplitude * linear(GetParam().captureDb);
    EXPECT_EQ(captured,
              (std::set<int>{saturate(-capture, -32768, 32767), saturate(capture, -32768, 32767)}));

    const double voice = 64 * linear(GetParam().voiceDb);
    const double bypass = inputAmplitude / 256.0 * linear(GetParam().bypassDb);
    const std::set<int> expected{128 + saturate(voice - bypass, -128, 127),
                                 128 + saturate(voice + bypass, -128, 127)};
    const std::vector<int> played = host.played();
    const auto firstSound =
        std::find_if(played.begin(), played.end(), [](int unit) { return unit != 0x80; });
    ASSERT_NE(firstSound, played.end()) << "nothing but silence played";
    // Each value heard for a stretch of the square's plateaus is one of the
    // expected two; steps, and the host's silence, come between them.
    std::map<int, int64_t> heard;
    for (auto unit = firstSound; unit != played.end(); ++unit) {
        ++heard[*unit];
    }
    const auto soundCount = static_cast<int64_t>(played.end() - firstSound);
    std::set<int> plateaus;
    for (auto [unit, count] : heard) {
        if (count > soundCount / 8 && unit != 0x80) {
            plateaus.insert(unit);
        }
    }
    EXPECT_EQ(plateaus, expected) << "values heard for long: " << testing::PrintToString(heard);
    EXPECT_GE(
        std::count_if(firstSound, played.end(), [&](int unit) { return expected.count(unit) > 0; }),
        4 * blockSamples);
}

constexpr double times2Db = 6.0206;
constexpr double times4Db = 12.0412;
constexpr double times8Db = 18.0618;
constexpr double notRouted = -100;

INSTANTIATE_TEST_SUITE_P(Registers, SoundBlasterMixerTest,
                         testing::Values(
                             // The program's start: line at level 22, input gain x4, master 26,
                             // voice 31, output gain x2, nothing straight to the output.
                             MixerCase{"ProgramDefaults",
                                       {{0x30, 0xD0},
                                        {0x32, 0xF8},
                                        {0x38, 0xB0},
                                        {0x3A, 0xB0},
                                        {0x3D, 0x18},
                                        {0x3C, 0x00},
                                        {0x3F, 0x80},
                                        {0x41, 0x40}},
                                       -18 + times4Db,
                                       -10 + times2Db,
                                       notRouted},
                             // The bypass: voice off, the line to the output, output gain x4.
                             MixerCase{"LineStraightToTheOutput",
                                       {{0x30, 0xD0},
                                        {0x32, 0x00},
                                        {0x38, 0xB0},
                                        {0x3D, 0x18},
                                        {0x3C, 0x18},
                                        {0x3F, 0x80},
                                        {0x41, 0x80}},
                                       -18 + times4Db,
                                       notRouted,
                                       -18 - 10 + times4Db},
                             // Microphone at the top with every gain at x8: full scale both ways.
                             MixerCase{"MicrophoneAtTimes8Saturates",
                                       {{0x30, 0xF8},
                                        {0x32, 0xF8},
                                        {0x38, 0x00},
                                        {0x3A, 0xF8},
                                        {0x3D, 0x01},
                                        {0x3C, 0x01},
                                        {0x3F, 0xC0},
                                        {0x41, 0xC0}},
                                       times8Db,
                                       times8Db,
                                       times8Db}),
                         [](const testing::TestParamInfo<MixerCase>& info) {
                             return info.param.name;
                         });

} // namespace
