// 48000 Hz, the rate of most recordings made on a current computer, from a
// WAV file and from the rate switch: the program runs at it, and its
// waterfall advances one column per spectrum frame of 4096 samples, counted
// on screenshots taken 20 s apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"
#include "wav/wav_format.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rateHz = 48000;
constexpr double columnsPerSecond = rateHz / 4096.0;
constexpr double measureSeconds = 20.0;

// 1024 x 768: the waterfall's first column and its lowest row (200 Hz).
constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;
constexpr int firstColumnX = 100;
constexpr int lastColumnX = screenWidth - 1 - 100;
constexpr int lowestRowY = 697 + 40;
constexpr testx::Rgb background = {3, 43, 91};

// The row of 1500 Hz, where noise paints every column.
int noiseRowY() {
    return lowestRowY - static_cast<int>((1500.0 - 200.0) / (rateHz / 4096.0));
}

struct RateCase {
    const char* name;
    std::vector<std::string> arguments;
    bool liveInput; // the noise comes through the card's capture, not from the file
};

class HighRate : public testing::TestWithParam<RateCase> {
protected:
    void SetUp() override {
        display = std::make_unique<testx::VirtualDisplay>();
        ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
        testprocess::ProgramRun gen;
        gen.binary = QUORLEX_GEN_BINARY;
        gen.arguments = {"--tone",    "1000",   "--snr",
                         "0",         "--rate", "48000",
                         "--seconds", "40",     (dir / "noise.wav").string()};
        const testprocess::ProgramResult made = testprocess::runProgram(gen);
        ASSERT_EQ(made.exitCode, 0) << testprocess::describe(made);
        const std::string wav = testfiles::readFile(dir / "noise.wav");
        testfiles::writeFile(dir / "capture.raw",
                             GetParam().liveInput ? wav.substr(wavHeaderBytes) : "");
        // DENOISER, B. PASS and CW PEAK on (Filter 1000, the tone's); the
        // card's input at its usual level (a missing InputGain line reads as 0).
        testfiles::writeFile(dir / "quorlex.ini",
                             "ButtonState 101111001\r\nInputGain 22\r\nEMEPeriod 2\r\n");
    }

    struct Count {
        int columns;
        Clock::time_point at; // the middle of the screenshot
    };

    // Painted waterfall columns on a screenshot of the whole screen.
    std::optional<Count> countColumns() {
        const Clock::time_point before = Clock::now();
        const auto image = testx::captureWindow(*display, window, dir.path());
        const Clock::time_point after = Clock::now();
        if (!image || image->width != screenWidth || image->height != screenHeight) {
            return std::nullopt;
        }
        int columns = 0;
        while (firstColumnX + columns < lastColumnX &&
               image->at(firstColumnX + columns, noiseRowY()) != background) {
            ++columns;
        }
        return Count{columns, before + (after - before) / 2};
    }

    testfiles::TempDir dir;
    std::unique_ptr<testx::VirtualDisplay> display;
    std::string window;
};

TEST_P(HighRate, WaterfallAdvancesOneColumnPer4096Samples) {
    testprocess::ProgramRun run =
        testx::quorlexOnDisplay(*display, dir.path(), GetParam().arguments);
    run.environment["SDL_AUDIODRIVER"] = "disk";
    run.environment["SDL_DISKAUDIOFILEIN"] = (dir / "capture.raw").string();
    run.environment["SDL_DISKAUDIOFILE"] = (dir / "playback.raw").string();
    run.timeLimit = 90s;
    testprocess::RunningProgram program(run);
    const auto id = testx::findWindow(*display, "QUORLEX", 30s);
    ASSERT_TRUE(id.has_value()) << "no QUORLEX window";
    window = *id;

    // The first count once a few columns stand, so that the start-up is over.
    std::optional<Count> first;
    const Clock::time_point limit = Clock::now() + 20s;
    while ((!first || first->columns < 16) && Clock::now() < limit) {
        std::this_thread::sleep_for(200ms);
        first = countColumns();
    }
    ASSERT_TRUE(first && first->columns >= 16) << "the waterfall does not advance";
    std::this_thread::sleep_until(first->at + std::chrono::duration<double>(measureSeconds));
    const std::optional<Count> second = countColumns();
    ASSERT_TRUE(second.has_value()) << "no screenshot of the whole screen";

    const double seconds = std::chrono::duration<double>(second->at - first->at).count();
    const double measured = (second->columns - first->columns) / seconds;
    std::printf("[ measured ] %s: %d columns in %.2f s, %.3f a second (%.3f expected)\n",
                GetParam().name, second->columns - first->columns, seconds, measured,
                columnsPerSecond);
    RecordProperty("columnsPerSecond", std::to_string(measured));
    ASSERT_LT(second->columns, lastColumnX - firstColumnX) << "the waterfall wrapped";
    // 44100 Hz would give 10.77 columns a second, 8 % fewer. The tolerance
    // takes the disk driver's pacing in whole milliseconds and a host stall.
    EXPECT_NEAR(measured, columnsPerSecond, 0.04 * columnsPerSecond);

    testx::runX(*display, {"xdotool", "key", "Escape"});
    const testprocess::ProgramResult result = program.wait(30s);
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);

    // The filtered tone was played: the second before the last swings around
    // 128 (the very end may already be the closing silence). At 48000 Hz the
    // CW peak set to 1000 Hz resonates well below it, so the tone is weak.
    const std::string played = testfiles::readFile(dir / "playback.raw");
    ASSERT_GT(played.size(), static_cast<size_t>(2 * rateHz));
    const auto [lowest, highest] =
        std::minmax_element(played.end() - 2 * rateHz, played.end() - rateHz, [](char a, char b) {
            return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
        });
    EXPECT_GE(static_cast<uint8_t>(*highest) - static_cast<uint8_t>(*lowest), 16)
        << "no filtered sound played";
}

INSTANTIATE_TEST_SUITE_P(At48000Hz, HighRate,
                         testing::Values(RateCase{"48000 Hz WAV file", {"noise.wav"}, false},
                                         RateCase{"-r48000", {"-r48000"}, true}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return info.param.liveInput ? std::string("RateSwitch")
                                                         : std::string("WavFile");
                         });

} // namespace
