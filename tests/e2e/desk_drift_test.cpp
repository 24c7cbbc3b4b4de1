// A long run at the desk: the rig's sound card on a clock of its own, 0.1 %
// fast against the speakers', for over two minutes (QUORLEX_DESK_SECONDS
// runs it longer). Run by scripts/desk-drift.sh; the suite leaves it out.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/desk.h"
#include "e2e/support/pulse_server.h"

namespace {

using namespace std::chrono_literals;
using testdesk::DeskAudio;
using testpulse::deskRateHz;

// The silences of samples[from, end) that last at least shortestMs, found
// in pieces of 1 ms: where each starts and how long it lasts [ms].
std::vector<std::pair<size_t, int>> pauses(const std::vector<int16_t>& samples, size_t from,
                                           int threshold, int shortestMs) {
    constexpr size_t pieceSamples = deskRateHz / 1000;
    std::vector<std::pair<size_t, int>> found;
    for (const testpulse::Silence& silence :
         testpulse::silences(samples, from, samples.size(), pieceSamples, threshold)) {
        const auto lengthMs = static_cast<int>(silence.length / pieceSamples);
        // One that reaches the end may have been cut short.
        if (lengthMs >= shortestMs && silence.start + silence.length < samples.size()) {
            found.emplace_back(silence.start, lengthMs);
        }
    }
    return found;
}

// The rig's sound card runs 0.1 % fast against the speakers' clock, for over
// two minutes at the fast rate. It sends a steady tone, broken by a pause of
// 30 ms every two seconds of its own clock: the pauses come out as they
// went in, with no other gap among them, and keep their delay, so that
// nothing was skipped and no delay piled up.
TEST_F(DeskAudio, ARigClockFasterThanTheSpeakersKeepsTheSoundWholeAndItsDelay) {
    constexpr double speed = 1.001;
    constexpr int pausePeriodSamples = 2 * deskRateHz;
    constexpr int pauseMs = 30;
    // QUORLEX_DESK_SECONDS runs it longer, e.g. ten minutes (600) to count dropouts.
    const auto runTime = std::max(130s, std::chrono::seconds(std::atoi(
                                            std::getenv("QUORLEX_DESK_SECONDS") != nullptr
                                                ? std::getenv("QUORLEX_DESK_SECONDS")
                                                : "0")));
    std::vector<int16_t> pattern = testpulse::sine(1000.0, 0.25, deskRateHz, pausePeriodSamples);
    std::fill(pattern.begin(), pattern.begin() + pauseMs * deskRateHz / 1000, int16_t{0});
    const std::filesystem::path fifo = dir / "rig.fifo";
    ASSERT_GE(server.addPipeSource("fastrig", "Fast Rig", fifo, deskRateHz), 0);
    ASSERT_TRUE(server.setDefaultSource("fastrig"));
    testpulse::PipeFeeder rig(fifo, pattern, deskRateHz, speed);
    ASSERT_TRUE(rig.ok());

    auto program = startQuorlex({"-f"});
    // What the rig sends, on its clock, and what the speakers get, on theirs.
    testpulse::Recording sent(server, "fastrig", deskRateHz, 1);
    testpulse::Recording desk(server, "desk.monitor", deskRateHz, 2);
    std::this_thread::sleep_for(runTime);
    const std::vector<int16_t> in = sent.stop();
    const std::vector<int16_t> out = testpulse::channel(desk.stop(), 2, 1);
    endQuorlex(*program);

    // From 10 s on, when the start-up has settled: two minutes of pauses or more.
    const size_t from = 10 * deskRateHz;
    const size_t wanted = from + static_cast<size_t>(runTime.count() - 20) * deskRateHz;
    ASSERT_GT(in.size(), wanted) << "the rig's recording ended early";
    ASSERT_GT(out.size(), wanted) << "the speakers' recording ended early";
    // Stretches from 5 ms on count: a pause, or a gap.
    constexpr int shortestGapMs = 5;
    const std::vector<std::pair<size_t, int>> pausesIn = pauses(in, 0, 2000, shortestGapMs);
    const int outPeak = std::abs(*std::max_element(
        out.begin() + from, out.end(), [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }));
    ASSERT_GT(outPeak, 500) << "the tone did not come through";
    const std::vector<std::pair<size_t, int>> pausesOut =
        pauses(out, from, outPeak / 4, shortestGapMs);
    ASSERT_GE(pausesOut.size(), 50u) << "the pauses did not come through";

    // Each pause that comes out belongs to the last one sent before it (the
    // recordings start within a few tenths of a second of each other, the
    // delay is far below the two seconds between pauses); its delay is the
    // difference, give or take the recordings' offset. The two recordings
    // run on the two clocks, so those delays grow or shrink steadily at the
    // rate the clocks differ (the null sink runs a few hundred parts per
    // million off the clock that paces the rig): the delay drift is what
    // departs from that straight line: a skipped block, a gap, a delay that
    // grows or shrinks with the queue.
    std::vector<double> atSeconds, delaysMs;
    int shortest = pauseMs, longest = pauseMs;
    for (const auto& [start, lengthMs] : pausesOut) {
        const auto after = std::upper_bound(
            pausesIn.begin(), pausesIn.end(), std::pair<size_t, int>{start, INT32_MAX});
        ASSERT_NE(after, pausesIn.begin()) << "a pause came out before any was sent";
        atSeconds.push_back(static_cast<double>(start) / deskRateHz);
        delaysMs.push_back(1000.0 * static_cast<double>(start - std::prev(after)->first) /
                           deskRateHz);
        shortest = std::min(shortest, lengthMs);
        longest = std::max(longest, lengthMs);
    }
    const auto [slope, offsetMs] = testpulse::straightLine(atSeconds, delaysMs);
    double lowestMs = 0, highestMs = 0;
    for (size_t k = 0; k < delaysMs.size(); ++k) {
        const double departureMs = delaysMs[k] - (offsetMs + slope * atSeconds[k]);
        lowestMs = std::min(lowestMs, departureMs);
        highestMs = std::max(highestMs, departureMs);
    }
    const auto dropouts = std::count_if(pausesOut.begin(), pausesOut.end(), [](const auto& pause) {
        return std::abs(pause.second - pauseMs) > 5;
    });
    std::printf("[ measured ] %zu pauses of %d to %d ms (%td not as sent) in %.0f s; the clocks "
                "%.0f ppm apart; delay drift %.1f to %.1f ms\n",
                pausesOut.size(), shortest, longest, dropouts,
                static_cast<double>(out.size() - from) / deskRateHz, slope * 1000.0, lowestMs,
                highestMs);
    // A gap of 5 ms or more would be a pause of its own, or lengthen one.
    EXPECT_LE(pausesOut.size(), pausesIn.size());
    EXPECT_GE(shortest, pauseMs - 5);
    EXPECT_LE(longest, pauseMs + 5);
    EXPECT_LT(highestMs - lowestMs, 10.0);
    // The recordings' clocks differ by the rig's 0.1 % less the null sink's
    // own few hundred parts per million.
    EXPECT_NEAR(slope * 1000.0, -(speed - 1.0) * 1e6, 500.0);
}

} // namespace
