#include "pc/adaptive_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t rateHz = 8192;
constexpr uint32_t blockSamples = 1024;
// The host's buffers: half a block, and a set point of one buffer and 30 ms.
constexpr uint32_t deviceBuffer = blockSamples / 2;
constexpr double setPointSeconds = static_cast<double>(deviceBuffer) / rateHz + 0.030;
constexpr int64_t nsPerSecond = 1'000'000'000;

struct ClockCase {
    const char* name;
    double deviceSpeed; // the playback device's clock against the card's
};

std::string clockCaseName(const testing::TestParamInfo<ClockCase>& info) {
    const double ppm = (info.param.deviceSpeed - 1.0) * 1e6;
    return (ppm < 0 ? "Slow" : "Fast") +
           std::to_string(static_cast<int>(std::lround(std::abs(ppm)))) + "ppm";
}

// What the device received, and how the queue's lead went, over a simulated run.
struct SimulatedRun {
    std::vector<float> played;
    double leadLowest = 1e9, leadHighest = -1e9; // [s] after the first settling
    double leadAtEnd = 0;
};

// The card hands over a block every blockSamples / rateHz seconds of its
// clock; the device asks for deviceBuffer samples every deviceBuffer /
// (rateHz * speed) seconds of its own.
SimulatedRun simulate(AdaptivePlayback& playback, double deviceSpeed, double seconds, double settleSeconds,
             int64_t jitterNs = 0) {
    playback.configure(rateHz, setPointSeconds);
    const double blockNs = 1e9 * blockSamples / rateHz;
    const double fillNs = 1e9 * deviceBuffer / (rateHz * deviceSpeed);
    std::vector<uint8_t> block(blockSamples);
    SimulatedRun run;
    uint64_t sample = 0; // of a 300 Hz tone, in the card's samples
    int blocks = 0, fills = 0;
    int64_t nextBlockNs = 0, nextFillNs = static_cast<int64_t>(fillNs / 3);
    const auto endNs = static_cast<int64_t>(seconds * nsPerSecond);
    float buffer[deviceBuffer];
    while (std::min(nextBlockNs, nextFillNs) < endNs) {
        if (nextBlockNs <= nextFillNs) {
            for (uint8_t& s : block) {
                s = static_cast<uint8_t>(std::lround(
                    128 + 100 * std::sin(2 * std::numbers::pi * 300.0 * sample++ / rateHz)));
            }
            playback.handOver(block.data(), blockSamples, nextBlockNs);
            nextBlockNs = static_cast<int64_t>(++blocks * blockNs);
        } else {
            // A callback that comes late by up to jitterNs, in a fixed pattern.
            const int64_t nowNs = nextFillNs + (fills % 7) * jitterNs / 6;
            const double lead = playback.leadSeconds(nowNs);
            playback.fill(buffer, deviceBuffer, nowNs);
            run.played.insert(run.played.end(), buffer, buffer + deviceBuffer);
            if (nowNs > settleSeconds * nsPerSecond) {
                run.leadLowest = std::min(run.leadLowest, lead);
                run.leadHighest = std::max(run.leadHighest, lead);
            }
            run.leadAtEnd = lead;
            nextFillNs = static_cast<int64_t>((++fills + 1.0 / 3) * fillNs);
        }
    }
    return run;
}

class AdaptivePlaybackClocks : public testing::TestWithParam<ClockCase> {};

// Two clocks apart by up to a quarter percent: after the control has settled,
// the lead stays near its set point, nothing runs dry and nothing is skipped.
TEST_P(AdaptivePlaybackClocks, TheLeadHoldsItsSetPointWithoutGapsOrSkips) {
    AdaptivePlayback playback;
    const SimulatedRun run = simulate(playback, GetParam().deviceSpeed, 300.0, 60.0, 3'000'000);
    std::printf("[ measured ] %s: lead %.1f to %.1f ms after settling, factor %.5f\n",
                GetParam().name, 1e3 * run.leadLowest, 1e3 * run.leadHighest,
                playback.consumptionFactor());
    EXPECT_EQ(playback.underruns(), 0u);
    EXPECT_EQ(playback.skippedSamples(), 0u);
    EXPECT_NEAR(run.leadLowest, setPointSeconds, 0.010);
    EXPECT_NEAR(run.leadHighest, setPointSeconds, 0.010);
    // The control has learnt the clocks' difference: a faster device gets
    // fewer of the card's samples per sample it plays.
    EXPECT_NEAR(playback.consumptionFactor(), 1.0 / GetParam().deviceSpeed, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(DeviceFasterAndSlower, AdaptivePlaybackClocks,
                         testing::Values(ClockCase{"same clock", 1.0},
                                         ClockCase{"device 0.1 % fast", 1.001},
                                         ClockCase{"device 0.1 % slow", 0.999},
                                         ClockCase{"device 0.25 % fast", 1.0025},
                                         ClockCase{"device 0.25 % slow", 0.9975}),
                         clockCaseName);

} // namespace

namespace {

// Written straight to a sound server that holds all it is given: the server
// plays at its own clock's pace, deviceSpeed against the card's, from
// idleAtStartSeconds on, and stops where the sound runs out; the program
// hands each block over late by up to jitterNs, and stalls for stallSeconds
// from stallAtSeconds on. Each hand-over, the server's holding before it is
// what the control steers; a server that ran dry shows as holding nothing.
struct ServerRun {
    double heldLowest = 1e9, heldHighest = -1e9; // [s] before hand-overs, after settling
    uint64_t written = 0;                        // samples
    int drops = 0;
};

ServerRun simulateServer(AdaptivePlayback& playback, double deviceSpeed, double seconds,
                         double settleSeconds, int64_t jitterNs = 0, double idleAtStartSeconds = 0,
                         double stallAtSeconds = 0, double stallSeconds = 0) {
    constexpr double margin = 0.030;
    playback.configure(rateHz, margin);
    const double blockNs = 1e9 * blockSamples / rateHz;
    std::vector<uint8_t> block(blockSamples, 128);
    std::vector<float> out(blockSamples * 4);
    ServerRun run;
    double played = 0; // samples the server has played
    double lastNs = 0;
    for (int blocks = 0; blocks * blockNs < seconds * nsPerSecond; ++blocks) {
        auto nowNs = static_cast<int64_t>(blocks * blockNs + (blocks % 7) * jitterNs / 6);
        // The blocks that fall due while the program stalls come at once after it.
        const double stallEndNs = (stallAtSeconds + stallSeconds) * nsPerSecond;
        if (nowNs >= stallAtSeconds * nsPerSecond && nowNs < stallEndNs) {
            nowNs = static_cast<int64_t>(stallEndNs);
        }
        // The server plays until now, from its start on, as far as it has sound.
        const double playingFromNs = std::max(lastNs, idleAtStartSeconds * nsPerSecond);
        if (nowNs > playingFromNs) {
            played += (nowNs - playingFromNs) / 1e9 * rateHz * deviceSpeed;
        }
        played = std::min(played, static_cast<double>(run.written));
        lastNs = static_cast<double>(nowNs);
        const double held = (static_cast<double>(run.written) - played) / rateHz;
        if (nowNs > settleSeconds * nsPerSecond) {
            run.heldLowest = std::min(run.heldLowest, held);
            run.heldHighest = std::max(run.heldHighest, held);
        }
        playback.handOver(block.data(), blockSamples, nowNs);
        const AdaptivePlayback::Taken taken = playback.takeAll(
            out.data(), static_cast<uint32_t>(out.size()), run.written == 0 ? std::nullopt : std::optional(held), nowNs);
        if (taken.dropHeld) {
            ++run.drops;
            played = static_cast<double>(run.written);
        }
        run.written += taken.samples;
    }
    return run;
}

class PushedPlaybackClocks : public testing::TestWithParam<ClockCase> {};

// Two clocks apart by up to a quarter percent, the program's blocks up to
// 15 ms late: after the control has settled, the server holds the margin
// before each block that comes on time, never runs dry, and nothing is
// dropped.
TEST_P(PushedPlaybackClocks, TheServerHoldsTheMarginWithoutGapsOrDrops) {
    AdaptivePlayback playback;
    const ServerRun run = simulateServer(playback, GetParam().deviceSpeed, 300.0, 60.0, 15'000'000);
    std::printf("[ measured ] %s: held %.1f to %.1f ms before blocks, factor %.5f\n",
                GetParam().name, 1e3 * run.heldLowest, 1e3 * run.heldHighest,
                playback.consumptionFactor());
    EXPECT_EQ(playback.underruns(), 0u);
    EXPECT_EQ(run.drops, 0);
    // The margin before a block on time, less by its lateness before a late one.
    EXPECT_NEAR(run.heldHighest, 0.030, 0.003);
    EXPECT_NEAR(run.heldLowest, 0.030 - 0.015, 0.003);
    EXPECT_NEAR(playback.consumptionFactor(), 1.0 / GetParam().deviceSpeed, 0.0005);
}

INSTANTIATE_TEST_SUITE_P(DeviceFasterAndSlower, PushedPlaybackClocks,
                         testing::Values(ClockCase{"same clock", 1.0},
                                         ClockCase{"device 0.1 % fast", 1.001},
                                         ClockCase{"device 0.25 % slow", 0.9975}),
                         clockCaseName);

struct UpsetCase {
    const char* name;
    double idleAtStartSeconds;
    double stallAtSeconds, stallSeconds;
    uint64_t underruns;
    int drops;
};

class PushedPlaybackUpsets : public testing::TestWithParam<UpsetCase> {};

// A server that starts playing late holds far too much, and drops it once. A
// program that stalls longer than the margin lets the server run dry once:
// the sound starts again with the margin ahead, and what then comes sooner
// than the schedule it starts (the blocks held back, or the next one after a
// late one) is dropped once. Either way the server holds the margin again
// within seconds.
TEST_P(PushedPlaybackUpsets, TheServerHoldsTheMarginAgain) {
    const UpsetCase& param = GetParam();
    AdaptivePlayback playback;
    const ServerRun run = simulateServer(playback, 1.0, 60.0, 30.0, 0, param.idleAtStartSeconds,
                                         param.stallAtSeconds, param.stallSeconds);
    EXPECT_EQ(playback.underruns(), param.underruns);
    EXPECT_EQ(run.drops, param.drops);
    EXPECT_NEAR(run.heldLowest, 0.030, 0.003);
    EXPECT_NEAR(run.heldHighest, 0.030, 0.003);
}

INSTANTIATE_TEST_SUITE_P(
    LateStartAndStalls, PushedPlaybackUpsets,
    testing::Values(UpsetCase{"ServerStartsHalfASecondLate", 0.5, 0, 0, 0, 1},
                    UpsetCase{"ProgramStalls40ms", 0, 10.0, 0.040, 1, 1},
                    UpsetCase{"ProgramStallsHalfASecond", 0, 10.0, 0.5, 1, 1}),
    [](const testing::TestParamInfo<UpsetCase>& info) { return std::string(info.param.name); });

} // namespace
