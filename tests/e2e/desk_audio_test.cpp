// QUORLEX between a receiver and speakers on a real (private) PulseAudio
// server: the receiver's sound goes into one sink, the program captures its
// monitor and plays into another, and both are recorded side by side on the
// server's one clock.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <iterator>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/support/desk.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/pulse_server.h"
#include "e2e/support/xdisplay.h"

namespace {

using namespace std::chrono_literals;
using testdesk::DeskAudio;
using testpulse::deskRateHz;

TEST_F(DeskAudio, AToneInComesOutAtItsFrequency) {
    constexpr double toneHz = 1000.0;
    constexpr int toneSeconds = 8;
    auto program = startQuorlex();
    testpulse::Recording desk(server, "desk.monitor", deskRateHz, 2);
    auto player = testpulse::startPlaying(
        server, "receiver", testpulse::sine(toneHz, 0.25, deskRateHz, toneSeconds * deskRateHz),
        deskRateHz);
    player->wait(std::chrono::seconds(toneSeconds + 10));
    const std::vector<int16_t> recorded = desk.stop();
    endQuorlex(*program);

    const std::vector<int16_t> in = testpulse::channel(recorded, 2, 0);
    const std::vector<int16_t> out = testpulse::channel(recorded, 2, 1);
    const std::vector<size_t> toneIn = testpulse::clickOnsets(in, 1000, deskRateHz);
    ASSERT_FALSE(toneIn.empty()) << "the tone never reached the receiver sink";
    // The last 2.5 s of the tone, well after the program's start-up.
    const size_t from = toneIn.front() + static_cast<size_t>(5 * deskRateHz);
    const size_t count = static_cast<size_t>(2.5 * deskRateHz);
    ASSERT_LE(from + count, out.size()) << "the recording ended early";

    const double frequencyHz = testpulse::toneFrequencyHz(out, from, count, deskRateHz);
    // The level over a tenth of a second: the playback follows the speakers'
    // clock, so the tone may sit a fraction of a hertz off, which a window of
    // 2.5 s would already count against it.
    const double levelDb =
        testpulse::toneLevelDb(out, from, deskRateHz / 10, deskRateHz, toneHz);
    std::printf("[ measured ] output tone %.2f Hz at %.1f dB\n", frequencyHz, levelDb);
    EXPECT_NEAR(frequencyHz, toneHz, 3.0);
    EXPECT_GT(levelDb, -20.0);
    for (double otherHz : {700.0, 1400.0, 2000.0}) {
        EXPECT_LT(testpulse::toneLevelDb(out, from, deskRateHz / 10, deskRateHz, otherHz),
                  levelDb - 30.0)
            << otherHz << " Hz";
    }
}

// A second receiver and a second pair of speakers beside the desk: the
// variables pick them by a part of their names, in any case, and the
// tone goes from the one to the other instead of through the defaults.
TEST_F(DeskAudio, NamedDevicesAreUsedInsteadOfTheDefaults) {
    constexpr double toneHz = 700.0;
    ASSERT_GE(server.addNullSink("rig", "Rig Line", 1), 0);
    ASSERT_GE(server.addSourceFrom("rig_in", "USB Rig Audio", "rig.monitor"), 0);
    ASSERT_GE(server.addNullSink("headphones", "Desk Headphones", 1), 0);
    testfiles::writeFile(dir / "quorlex.ini", "ButtonState 000000000\r\n");
    testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), {"-q"});
    server.addClientEnvironment(run);
    run.environment["QUORLEX_CAPTURE_DEVICE"] = "usb RIG";
    run.environment["QUORLEX_PLAYBACK_DEVICE"] = "HEADPHONES";
    testprocess::RunningProgram program(run);
    ASSERT_TRUE(testx::findWindow(display, "QUORLEX", 30s).has_value()) << "no window";

    testpulse::Recording headphones(server, "headphones.monitor", deskRateHz, 1);
    testpulse::Recording speakers(server, "desk.monitor", deskRateHz, 2);
    auto player = testpulse::startPlaying(
        server, "rig", testpulse::sine(toneHz, 0.25, deskRateHz, 6 * deskRateHz), deskRateHz);
    player->wait(20s);
    const std::vector<int16_t> heard = headphones.stop();
    const std::vector<int16_t> desk = speakers.stop();
    endQuorlex(program);

    // The last two seconds of the tone, long after the program's start.
    const size_t count = 2 * deskRateHz;
    ASSERT_GT(heard.size(), count + deskRateHz / 2);
    const size_t from = heard.size() - count - deskRateHz / 2;
    const double levelDb = testpulse::toneLevelDb(heard, from, deskRateHz / 10, deskRateHz, toneHz);
    std::printf("[ measured ] headphones: %.1f dB at %.0f Hz\n", levelDb, toneHz);
    EXPECT_GT(levelDb, -20.0);
    // Nothing reached the default speakers.
    const std::vector<int16_t> defaultOut = testpulse::channel(desk, 2, 1);
    EXPECT_TRUE(std::all_of(defaultOut.begin(), defaultOut.end(),
                            [](int16_t s) { return std::abs(s) < 64; }));
}

struct MissingDeviceCase {
    const char* variable;
    const char* value;
    const char* listedDevice; // one that the message lists as existing
};

class MissingDevice : public DeskAudio, public testing::WithParamInterface<MissingDeviceCase> {};

// A name that matches no device ends the start, before the window opens, with
// a message that names the variable, the value and the devices there are;
// the settings are written as at any end.
TEST_P(MissingDevice, EndsWithTheMessageAndExitCodeOne) {
    ASSERT_GE(server.addSourceFrom("rig_in", "USB Rig Audio", "receiver.monitor"), 0);
    testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), {"-q"});
    server.addClientEnvironment(run);
    run.environment[GetParam().variable] = GetParam().value;
    run.timeLimit = 30s;
    const testprocess::ProgramResult result = testprocess::runProgram(run);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    const std::string& said = result.standardOutput;
    EXPECT_NE(said.find(GetParam().variable), std::string::npos) << said;
    EXPECT_NE(said.find(std::string("\"") + GetParam().value + "\""), std::string::npos) << said;
    EXPECT_NE(said.find(GetParam().listedDevice), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(dir / "quorlex.ini")) << "settings written";
}

INSTANTIATE_TEST_SUITE_P(
    CaptureAndPlayback, MissingDevice,
    testing::Values(MissingDeviceCase{"QUORLEX_CAPTURE_DEVICE", "FT-991A", "USB Rig Audio"},
                    MissingDeviceCase{"QUORLEX_PLAYBACK_DEVICE", "no such speakers", "Speakers"}),
    [](const testing::TestParamInfo<MissingDeviceCase>& info) {
        return std::string(info.param.variable).find("CAPTURE") != std::string::npos ? "Capture"
                                                                                      : "Playback";
    });

// The desktop's sound server restarts while the program runs: it goes on
// meanwhile, and once the server and its devices are back, the receiver's
// tone is heard at the speakers again within two seconds.
TEST_F(DeskAudio, AfterTheSoundServerRestartsTheSoundComesBackWithinTwoSeconds) {
    constexpr double toneHz = 1000.0;
    auto program = startQuorlex();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(server.restart()) << "the server did not start again";
    ASSERT_TRUE(testpulse::setUpDesk(server));

    testpulse::Recording desk(server, "desk.monitor", deskRateHz, 2);
    auto player = testpulse::startPlaying(
        server, "receiver", testpulse::sine(toneHz, 0.25, deskRateHz, 5 * deskRateHz),
        deskRateHz);
    player->wait(20s);
    const std::vector<int16_t> recorded = desk.stop();
    EXPECT_FALSE(program->hasEnded()) << "the program ended with the server";
    endQuorlex(*program);

    const std::vector<size_t> toneIn =
        testpulse::clickOnsets(testpulse::channel(recorded, 2, 0), 1000, deskRateHz);
    const std::vector<size_t> toneOut =
        testpulse::clickOnsets(testpulse::channel(recorded, 2, 1), 1000, deskRateHz);
    ASSERT_FALSE(toneIn.empty()) << "the tone never reached the receiver";
    ASSERT_FALSE(toneOut.empty()) << "the sound did not come back";
    const double backAfterSeconds =
        static_cast<double>(toneOut.front() - std::min(toneOut.front(), toneIn.front())) /
        deskRateHz;
    std::printf("[ measured ] the tone came out %.2f s after it went in\n", backAfterSeconds);
    EXPECT_LE(backAfterSeconds, 2.0);
}

// Short 1 kHz bursts every clickPeriod after lead-in seconds of silence.
std::vector<int16_t> clickTrain(double leadInSeconds, int clicks, double periodSeconds) {
    const int burstSamples = deskRateHz / 100;
    const std::vector<int16_t> burst = testpulse::sine(1000.0, 0.5, deskRateHz, burstSamples);
    std::vector<int16_t> samples(
        static_cast<size_t>((leadInSeconds + clicks * periodSeconds) * deskRateHz), 0);
    for (int click = 0; click < clicks; ++click) {
        const auto at = static_cast<size_t>((leadInSeconds + click * periodSeconds) * deskRateHz);
        std::copy(burst.begin(), burst.end(), samples.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return samples;
}

// [ms] The delay of each click from the receiver to the speakers, in a
// recording of the desk: input on the left, output on the right.
std::vector<double> clickDelaysMs(const std::vector<int16_t>& recorded) {
    const std::vector<int16_t> in = testpulse::channel(recorded, 2, 0);
    const std::vector<int16_t> out = testpulse::channel(recorded, 2, 1);
    // Half a second of quiet separates clicks; the output's level is the
    // program's own, so its threshold follows its loudest sample.
    const size_t quiet = deskRateHz / 2;
    const int outPeak = out.empty() ? 0 : std::abs(*std::max_element(
                                              out.begin(), out.end(), [](int16_t a, int16_t b) {
                                                  return std::abs(a) < std::abs(b);
                                              }));
    const std::vector<size_t> ins = testpulse::clickOnsets(in, 3000, quiet);
    const std::vector<size_t> outs = testpulse::clickOnsets(out, std::max(outPeak / 5, 100), quiet);
    std::vector<double> delays;
    for (size_t input : ins) {
        const auto output = std::lower_bound(outs.begin(), outs.end(), input);
        if (output != outs.end()) {
            delays.push_back(1000.0 * static_cast<double>(*output - input) / deskRateHz);
        }
    }
    return delays;
}

// [ms] What the host may add to the card's own delay of two blocks.
constexpr double hostShareMs = 30.0;
constexpr int delayClicks = 6;

// Measures the delay of clicks through the desk.
class ClickDelay : public DeskAudio {
protected:
    // [ms] The delay of each click but the first (which may still meet the
    // start-up's queues) through the program started with switches and environment.
    std::vector<double> measureDelaysMs(
        const std::vector<std::string>& switches,
        const std::vector<std::pair<std::string, std::string>>& environment) {
        auto program = startQuorlex(switches, "000000000", environment);
        testpulse::Recording recording(server, "desk.monitor", deskRateHz, 2);
        auto player = testpulse::startPlaying(server, "receiver",
                                              clickTrain(12.0, delayClicks, 0.77), deskRateHz);
        player->wait(30s);
        std::this_thread::sleep_for(500ms);
        const std::vector<int16_t> recorded = recording.stop();
        endQuorlex(*program);
        std::vector<double> delays = clickDelaysMs(recorded);
        EXPECT_EQ(delays.size(), static_cast<size_t>(delayClicks)) << "every click comes out once";
        if (!delays.empty()) {
            delays.erase(delays.begin());
        }
        return delays;
    }
};

void printDelays(const char* what, double designMs, const std::vector<double>& delays) {
    std::printf("[ measured ] %s: design %.1f ms, delays", what, designMs);
    for (double delay : delays) {
        std::printf(" %.1f", delay);
    }
    std::printf(" ms\n");
}

struct DelayCase {
    const char* name;
    std::vector<std::string> switches;
    int rateHz;
};

class DeskDelay : public ClickDelay, public testing::WithParamInterface<DelayCase> {};

TEST_P(DeskDelay, ClicksComeOutAfterTheDesignedDelayAndLittleMore) {
    const DelayCase& param = GetParam();
    const std::vector<double> delays = measureDelaysMs(param.switches, {});
    ASSERT_EQ(delays.size(), static_cast<size_t>(delayClicks - 1));
    const double designMs = 2.0 * 1024 * 1000 / param.rateHz;
    printDelays(param.name, designMs, delays);
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_LE(delays[i], designMs + hostShareMs) << "click " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NormalAndFastRate, DeskDelay,
    testing::Values(DelayCase{"8192 Hz", {}, 8192}, DelayCase{"24576 Hz", {"-f"}, 24576}),
    [](const testing::TestParamInfo<DelayCase>& info) {
        return "Rate" + std::to_string(info.param.rateHz);
    });

// A margin set in QUORLEX_AUDIO_MARGIN_MS adds to the delay what it adds to
// the margin, no more and no less.
TEST_F(ClickDelay, AWiderMarginAddsItsMillisecondsToTheDelay) {
    constexpr int narrowMs = 20;
    constexpr int wideMs = 120;
    const std::vector<double> narrow =
        measureDelaysMs({}, {{"QUORLEX_AUDIO_MARGIN_MS", std::to_string(narrowMs)}});
    const std::vector<double> wide =
        measureDelaysMs({}, {{"QUORLEX_AUDIO_MARGIN_MS", std::to_string(wideMs)}});
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(wide.empty());
    const double designMs = 2.0 * 1024 * 1000 / 8192;
    printDelays("8192 Hz with a margin of 20 ms", designMs, narrow);
    printDelays("8192 Hz with a margin of 120 ms", designMs, wide);
    const double narrowMeanMs = std::accumulate(narrow.begin(), narrow.end(), 0.0) / narrow.size();
    for (double delay : wide) {
        EXPECT_NEAR(delay - narrowMeanMs, wideMs - narrowMs, 15.0);
    }
}

} // namespace
