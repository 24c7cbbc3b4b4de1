// The whole program disturbed while it runs: its input file deleted or cut
// short, the process stopped and continued, a storm of keys and clicks. It
// must go on at the right pace and end normally.
//
// The block flow is read from outside through the recording: while recording
// is on, every block the program takes is appended to the file, so the file's
// growth over a stretch of time is the number of blocks taken.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/fake_input.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/pulse_server.h"
#include "e2e/support/xdisplay.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int blockSamples = 1024;
constexpr int blockBytes = 2 * blockSamples;
constexpr int maxX = 1023; // the default 1024 x 768 window

class Disturbances : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(display.ok()) << "Xvfb could not be started"; }

    // QUORLEX with every function on, recording from the first block on, the
    // card's input at its usual level (a missing InputGain line reads as 0).
    void start(const std::vector<std::string>& switches, const testpulse::PulseServer* server) {
        testfiles::writeFile(dir / "quorlex.ini",
                             "ButtonState 111111111\r\nInputGain 22\r\nEMEPeriod 1\r\n");
        std::vector<std::string> arguments{"-q"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), arguments);
        run.environment["SDL_AUDIODRIVER"] = "dummy";
        if (server != nullptr) {
            server->addClientEnvironment(run);
        }
        program = std::make_unique<testprocess::RunningProgram>(run);
        const auto id = testx::findWindow(display, "QUORLEX", 30s);
        ASSERT_TRUE(id.has_value())
            << "no QUORLEX window: " << testprocess::describe(program->wait(1s));
        window = *id;
        ASSERT_EQ(testx::runX(display, {"xdotool", "key", "r"}), 0);
        const auto end = Clock::now() + 20s;
        while (recording.empty() && Clock::now() < end) {
            std::this_thread::sleep_for(100ms);
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                if (entry.path().filename().string().starts_with("qx")) {
                    recording = entry.path();
                }
            }
        }
        ASSERT_FALSE(recording.empty()) << "recording never started";
    }

    // Blocks taken per second over the next stretch.
    double blocksPerSecond(std::chrono::milliseconds stretch) {
        const auto before = std::filesystem::file_size(recording);
        const auto startedAt = Clock::now();
        std::this_thread::sleep_for(stretch);
        const auto after = std::filesystem::file_size(recording);
        const std::chrono::duration<double> elapsed = Clock::now() - startedAt;
        return static_cast<double>(after - before) / blockBytes / elapsed.count();
    }

    testprocess::ProgramResult endWithEscape() {
        testx::runX(display, {"xdotool", "key", "Escape"});
        return program->wait(30s);
    }

    testx::VirtualDisplay display;
    testfiles::TempDir dir;
    std::unique_ptr<testprocess::RunningProgram> program;
    std::string window;
    std::filesystem::path recording;
};

// A file made by quorlex-gen: CW in noise at rateHz.
std::filesystem::path makeInputFile(const std::filesystem::path& folder, int rateHz, int seconds) {
    testprocess::ProgramRun gen;
    gen.binary = QUORLEX_GEN_BINARY;
    const std::filesystem::path file = folder / "cw.wav";
    gen.arguments = {"--cw",       "700",
                     "--snr",      "10",
                     "--rate",     std::to_string(rateHz),
                     "--seconds",  std::to_string(seconds),
                     file.string()};
    const testprocess::ProgramResult result = testprocess::runProgram(gen);
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    return file;
}

enum class InputFault { deleted, truncatedToHalf };

class InputFileFault : public Disturbances, public testing::WithParamInterface<InputFault> {};

TEST_P(InputFileFault, TheProgramPlaysOnAndEndsNormally) {
    constexpr int rateHz = 16384;
    const std::filesystem::path input = makeInputFile(dir.path(), rateHz, 6);
    // A relative name: a leading '/' would make it a switch.
    ASSERT_NO_FATAL_FAILURE(start({input.filename().string()}, nullptr));
    std::this_thread::sleep_for(1s);
    if (GetParam() == InputFault::deleted) {
        std::filesystem::remove(input);
    } else {
        std::filesystem::resize_file(input, std::filesystem::file_size(input) / 2);
    }
    // Long enough to pass the old end of the file: the loop starts over.
    std::this_thread::sleep_for(3s);
    const double rate = blocksPerSecond(2s);
    EXPECT_GT(rate, 0.8 * rateHz / blockSamples) << "the block flow stalled";
    EXPECT_FALSE(program->hasEnded());
    const testprocess::ProgramResult result = endWithEscape();
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
}

INSTANTIATE_TEST_SUITE_P(WhilePlaying, InputFileFault,
                         testing::Values(InputFault::deleted, InputFault::truncatedToHalf),
                         [](const testing::TestParamInfo<InputFault>& info) {
                             return std::string(
                                 info.param == InputFault::deleted ? "Deleted" : "TruncatedToHalf");
                         });

struct StopCase {
    const char* name;
    int rateHz;
    std::vector<std::string> switches;
};

void PrintTo(const StopCase& stopCase, std::ostream* out) {
    *out << stopCase.name;
}

class StopAndContinue : public Disturbances, public testing::WithParamInterface<StopCase> {};

// Stopped and continued twice, for 1 s and for 5 s, with a tone through a
// real sound server: within 2 s of each continue blocks come at the rate
// again and the sound has no gaps.
TEST_P(StopAndContinue, WithinTwoSecondsThePaceAndTheSoundComeBack) {
    const StopCase& stopCase = GetParam();
    testpulse::PulseServer server;
    ASSERT_TRUE(server.ok()) << "no PulseAudio server";
    ASSERT_TRUE(testpulse::setUpDesk(server));
    ASSERT_NO_FATAL_FAILURE(start(stopCase.switches, &server));
    testpulse::Recording desk(server, "desk.monitor", testpulse::deskRateHz, 2);
    // The receiver's tone, longer than the test; it ends with the test.
    const auto player = testpulse::startPlaying(
        server, "receiver", testpulse::sine(1000.0, 0.25, testpulse::deskRateHz, 25 * 48000),
        testpulse::deskRateHz);
    std::this_thread::sleep_for(2s);

    struct Cycle {
        std::chrono::milliseconds stopped;
        Clock::time_point stoppedAt, continuedAt, checkedUntil;
    };
    std::vector<Cycle> cycles;
    const double expectedBlocksPerSecond = static_cast<double>(stopCase.rateHz) / blockSamples;
    for (const std::chrono::milliseconds stopped : {1000ms, 5000ms}) {
        Cycle cycle{stopped, Clock::now(), {}, {}};
        program->sendSignal(SIGSTOP);
        std::this_thread::sleep_for(stopped);
        program->sendSignal(SIGCONT);
        cycle.continuedAt = Clock::now();
        std::this_thread::sleep_for(2s);
        EXPECT_NEAR(blocksPerSecond(3s), expectedBlocksPerSecond, 0.1 * expectedBlocksPerSecond)
            << "after a stop of " << stopped.count() << " ms";
        cycle.checkedUntil = Clock::now();
        cycles.push_back(cycle);
    }
    const std::vector<int16_t> out = testpulse::channel(desk.stop(), 2, 1);

    // The sound in 10 ms pieces. The recording starts a moment after the test
    // started it; the stop's own silence (from the moment the process stopped,
    // after what the server still held) places the test's times in it.
    constexpr size_t piece = testpulse::deskRateHz / 100;
    constexpr int silentBelow = 500;
    const std::vector<testpulse::Silence> all =
        testpulse::silences(out, 0, out.size(), piece, silentBelow);
    // Past the silence before the sound first came through.
    size_t searchFrom = !all.empty() && all.front().start == 0 ? all.front().length : 0;
    for (const Cycle& cycle : cycles) {
        const double stopSamples =
            std::chrono::duration<double>(cycle.stopped).count() * testpulse::deskRateHz;
        const auto stopSilence = std::find_if(all.begin(), all.end(), [&](const auto& silence) {
            return silence.start >= searchFrom && silence.length >= 0.8 * stopSamples;
        });
        ASSERT_NE(stopSilence, all.end())
            << "the stop of " << cycle.stopped.count() << " ms is not heard";
        const auto sampleAt = [&](Clock::time_point t) {
            return stopSilence->start +
                   static_cast<size_t>(std::chrono::duration<double>(t - cycle.stoppedAt).count() *
                                       testpulse::deskRateHz);
        };
        // The times are placed by where the stop's silence starts: after all
        // the sound server held when the process stopped, which is the
        // playback margin and up to a block more. The next stop's silence may
        // therefore start up to that much earlier than its time would say:
        // the window ends that much before.
        const size_t from = sampleAt(cycle.continuedAt + 2s);
        const size_t to = std::min(sampleAt(cycle.checkedUntil - 200ms), out.size());
        ASSERT_GT(to, from + testpulse::deskRateHz) << "the recording of the sound is too short";
        // A stuck card shows as gaps of 60 ms and more, several times a
        // second; a loaded host drops a piece now and then also without a stop.
        size_t longest = 0;
        size_t silent = 0;
        std::string gapList; // [ms after the continue]:[ms long]
        for (const testpulse::Silence& gap :
             testpulse::silences(out, from, to, piece, silentBelow)) {
            longest = std::max(longest, gap.length);
            silent += gap.length;
            gapList += " " +
                       std::to_string(2000 + (gap.start - from) * 1000 / testpulse::deskRateHz) +
                       ":" + std::to_string(gap.length * 1000 / testpulse::deskRateHz);
        }
        EXPECT_LT(longest, 15 * piece) << "after a stop of " << cycle.stopped.count()
                                       << " ms, gaps (ms after the continue:ms):" << gapList;
        EXPECT_LE(silent, (to - from) / 30)
            << silent * 1000 / testpulse::deskRateHz << " ms silent of "
            << (to - from) * 1000 / testpulse::deskRateHz << " ms after a stop of "
            << cycle.stopped.count() << " ms, gaps (ms after the continue:ms):" << gapList;
        searchFrom = stopSilence->start + stopSilence->length;
    }
    const testprocess::ProgramResult result = endWithEscape();
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
}

INSTANTIATE_TEST_SUITE_P(AtTheRates, StopAndContinue,
                         testing::Values(StopCase{"Fast", 24576, {"-f"}},
                                         StopCase{"Slow", 8192, {}}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// 200 keys and 200 clicks on buttons and the waterfall in 10 s, one of each
// every 50 ms, the rate keys among them and the quick "+ + - - +" at the end,
// on a real sound server (whose device changes are what a rate change waits
// for). The block flow is watched all along: rate changes must not freeze it.
TEST_F(Disturbances, AStormOfKeysAndClicksLeavesItRunningAtTheLastRate) {
    testpulse::PulseServer server;
    ASSERT_TRUE(server.ok()) << "no PulseAudio server";
    ASSERT_TRUE(testpulse::setUpDesk(server));
    ASSERT_NO_FATAL_FAILURE(start({}, &server));
    testx::FakeInput input(display);
    ASSERT_TRUE(input.ok()) << "no XTEST on the display";
    const std::vector<std::string> keys = {"b",  "c",    "d",     "e",    "l",    "m",
                                           "s",  "t",    "p",     "z",    "plus", "minus",
                                           "Up", "Down", "Prior", "Next", "Right"};
    const std::vector<std::string> quickRateKeys = {"plus", "plus", "minus", "minus", "plus"};
    constexpr int rateOfIndex[] = {8192, 16384, 24576};
    constexpr int pairs = 200;
    constexpr auto pairEvery = 50ms;
    int rateIndex = 0;
    uint32_t random = 12345;
    auto lastGrowthAt = Clock::now();
    auto lastSize = std::filesystem::file_size(recording);
    Clock::duration longestStill{};
    const auto watchBlockFlow = [&] {
        const auto size = std::filesystem::file_size(recording);
        const auto now = Clock::now();
        longestStill = std::max(longestStill, now - lastGrowthAt);
        if (size != lastSize) {
            lastSize = size;
            lastGrowthAt = now;
        }
    };
    const auto stormStart = Clock::now();
    for (int i = 0; i < pairs; ++i) {
        random = random * 1103515245 + 12345;
        const int choice = static_cast<int>((random >> 16) % 32);
        const bool onButton = choice < 16;
        const int x = onButton ? maxX - 55 : 150 + (choice * 37) % 650;
        const int y = onButton ? 45 + 60 * (choice % 9) + 17 : 100 + (choice * 53) % 500;
        const size_t quickFrom = pairs - quickRateKeys.size();
        const std::string& key = i < static_cast<int>(quickFrom) ? keys[(random >> 8) % keys.size()]
                                                                 : quickRateKeys[i - quickFrom];
        if (key == "plus") {
            rateIndex = std::min(rateIndex + 1, 2);
        } else if (key == "minus") {
            rateIndex = std::max(rateIndex - 1, 0);
        }
        std::this_thread::sleep_until(stormStart + i * pairEvery);
        ASSERT_TRUE(input.clickInWindow(window, x, y));
        ASSERT_TRUE(input.key(key)) << key;
        watchBlockFlow();
    }
    const auto lastKeyAt = Clock::now();
    const std::chrono::duration<double> stormSeconds = lastKeyAt - stormStart;
    std::printf("[ measured ] %d keys and %d clicks in %.1f s\n", pairs, pairs,
                stormSeconds.count());

    while (Clock::now() < lastKeyAt + 1s) {
        std::this_thread::sleep_for(20ms);
        watchBlockFlow();
    }
    ASSERT_FALSE(program->hasEnded());
    // Blocks come at least every 125 ms; a rate change costs the reopening of
    // both sound devices (~300 ms here), a loaded host ~100 ms more. A freeze
    // stands for seconds.
    EXPECT_LT(std::chrono::duration<double>(longestStill).count(), 1.5)
        << "the block flow stood still";
    const double expected = static_cast<double>(rateOfIndex[rateIndex]) / blockSamples;
    EXPECT_NEAR(blocksPerSecond(2s), expected, 0.1 * expected) << "rate index " << rateIndex;

    const auto settingsBefore = std::filesystem::last_write_time(dir / "quorlex.ini");
    std::this_thread::sleep_for(10ms);
    const testprocess::ProgramResult result = endWithEscape();
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    EXPECT_GT(std::filesystem::last_write_time(dir / "quorlex.ini"), settingsBefore)
        << "settings not written on Escape";
    EXPECT_NE(testfiles::readFile(dir / "quorlex.ini").find("ButtonState"), std::string::npos);
}

} // namespace
