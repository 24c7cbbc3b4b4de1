// The live audio path through the whole program: a 1000 Hz tone goes in as
// the card's capture through SDL's disk audio driver, the program filters it
// block by block, and what it plays comes out in the driver's output file.
// Both files run from the moment the program opens its audio, at the same
// pace, so a sample's place in each file tells when it went in and came out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/played_units.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"

namespace {

using namespace std::chrono_literals;

// Long enough for the program to be through its start-up, the second card
// start included, before the tone begins.
constexpr double silenceSeconds = 5.0;
constexpr double toneSeconds = 2.5;
constexpr int blockSamples = 1024;

// What the card's mixer does to the played sound at its start-up settings:
// voice volume at the top, master at level 26 (-10 dB), output gain x2.
double cardOutputGain() {
    return std::pow(10.0, (-10 + 20 * std::log10(2.0)) / 20);
}

struct PathCase {
    const char* name;
    const char* speedSwitch; // nullptr: the normal rate
    int rateHz;
    const char* buttonState;
    int designDelay; // [samples] a block of capture and one of playback, 512 more with B. PASS
    double toneHz = 1000.0;
};

std::string toneFile(int rateHz, double toneHz) {
    const int silence = static_cast<int>(silenceSeconds * rateHz);
    const int total = silence + static_cast<int>(toneSeconds * rateHz);
    std::string bytes(2 * static_cast<size_t>(total), '\0');
    for (int i = silence; i < total; ++i) {
        const double phase = 2 * std::numbers::pi * toneHz * (i - silence) / rateHz;
        const auto sample = static_cast<int16_t>(std::lround(8000 * std::sin(phase)));
        bytes[2 * i] = static_cast<char>(sample & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((sample >> 8) & 0xFF);
    }
    return bytes;
}

class AudioPath : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        display = std::make_unique<testx::VirtualDisplay>();
        ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
        testfiles::writeFile(dir / "quorlex.ini", std::string("Filter 700\r\nButtonState ") +
                                                      GetParam().buttonState + "\r\n");
        testfiles::writeFile(dir / "in.raw", toneFile(GetParam().rateHz, GetParam().toneHz));
    }

    // Runs the program until the whole input has been played, then ends it
    // with Escape; gives the played samples in the card's units. marginMs:
    // what QUORLEX_AUDIO_MARGIN_MS says (nullptr: unset); the terminal's
    // output goes to *terminal.
    std::vector<int> runProgram(const char* marginMs = nullptr, std::string* terminal = nullptr) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_BINARY;
        run.arguments = {"-q"};
        if (GetParam().speedSwitch) {
            run.arguments.push_back(GetParam().speedSwitch);
        }
        run.workingDirectory = dir.path().string();
        run.environment["DISPLAY"] = display->name();
        run.environment["WAYLAND_DISPLAY"] = std::nullopt;
        run.environment["SDL_VIDEODRIVER"] = std::nullopt;
        run.environment["SDL_AUDIODRIVER"] = "disk";
        run.environment["SDL_DISKAUDIOFILEIN"] = (dir / "in.raw").string();
        run.environment["SDL_DISKAUDIOFILE"] = (dir / "out.raw").string();
        run.environment["BLASTER"] = "A220 I5 D1 H5 T6";
        if (marginMs != nullptr) {
            run.environment["QUORLEX_AUDIO_MARGIN_MS"] = marginMs;
        }
        testprocess::RunningProgram program(run);
        EXPECT_TRUE(testx::findWindow(*display, "QUORLEX", 30s).has_value()) << "no window";
        const auto wanted = static_cast<std::uintmax_t>(
            (silenceSeconds + toneSeconds + 0.3) * GetParam().rateHz *
            testaudio::bytesPerPlayedSample);
        const auto limit = std::chrono::steady_clock::now() + 60s;
        std::error_code ignored;
        while (std::filesystem::file_size(dir / "out.raw", ignored) < wanted &&
               std::chrono::steady_clock::now() < limit && !program.hasEnded()) {
            std::this_thread::sleep_for(100ms);
        }
        testx::runX(*display, {"xdotool", "key", "Escape"});
        const testprocess::ProgramResult result = program.wait(30s);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
        if (terminal != nullptr) {
            *terminal = result.standardOutput;
        }
        return testaudio::cardUnitsFromFloats(testfiles::readFile(dir / "out.raw"));
    }

    testfiles::TempDir dir;
    std::unique_ptr<testx::VirtualDisplay> display;
};

// [samples] Where the tone starts in what was played; played.size() when it never does.
size_t toneStart(const std::vector<int>& played) {
    size_t toneOut = 0;
    while (toneOut < played.size() && std::abs(played[toneOut] - 128) < 16) {
        ++toneOut;
    }
    return toneOut;
}

int toneInSample(int rateHz) {
    return static_cast<int>(silenceSeconds * rateHz) + 1;
}

TEST_P(AudioPath, TheTonePlaysBackAfterTheDesignedDelay) {
    const std::vector<int> played = runProgram();
    const int rate = GetParam().rateHz;
    const double toneHz = GetParam().toneHz;
    auto level = [&played](size_t i) { return played[i]; };

    const size_t toneOut = toneStart(played);
    ASSERT_LT(toneOut, played.size()) << "no tone played";
    const int delay = static_cast<int>(toneOut) - toneInSample(rate);
    std::printf("[ measured ] %s: delay %d samples, design %d, host queues %d\n", GetParam().name,
                delay, GetParam().designDelay, delay - GetParam().designDelay);
    RecordProperty("delaySamples", delay);
    // The host gets each block as soon as the program has written it, a block
    // before the card plays it, and its queue leads by half a block and a
    // little more: with a driver that adds no delay of its own, the sound
    // comes out earlier than on the card. The disk driver's files run on the
    // devices' own clocks (its playback 0.8 % fast, in whole milliseconds
    // per buffer) from the moment each opened, so the place of a sample in
    // them differs from the delay a listener hears by up to a capture
    // buffer, a block, either way (measured: from 1218 samples early to 787
    // late against the card's figure). The delay a listener hears, through
    // a sound server, is held to the card's plus 30 ms in desk_audio_test.
    EXPECT_GE(delay, GetParam().designDelay - 2 * blockSamples);
    EXPECT_LE(delay, GetParam().designDelay + blockSamples + rate * 30 / 1000);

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
    // The disk driver waits whole milliseconds per buffer: its playback
    // clock runs up to 0.8 % fast against its capture (62 ms for 62.5 ms),
    // and the resampling follows that clock, as it would a sound card's.
    EXPECT_NEAR(rate * periods / static_cast<double>(periodSum), toneHz, 0.012 * toneHz);
    if (std::string(GetParam().buttonState) == "000000000") {
        // Every filter off: the normaliser's level, 128 +- 63.5, through the
        // card's mixer: 128 +- 40.
        const double peak = 63.5 * cardOutputGain();
        EXPECT_GE(lowest, std::lround(128 - peak) - 1);
        EXPECT_LE(highest, std::lround(128 + peak) + 1);
        EXPECT_LE(lowest, std::lround(128 - peak) + 4);
        EXPECT_GE(highest, std::lround(128 + peak) - 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FiltersOffAndBandPass, AudioPath,
    testing::Values(PathCase{"8192 Hz, every filter off", nullptr, 8192, "000000000", 2048},
                    PathCase{"16384 Hz, B. PASS on", "-m", 16384, "000010000", 2048 + 512}),
    [](const testing::TestParamInfo<PathCase>& info) {
        return info.param.speedSwitch ? std::string("BandPass") : std::string("FiltersOff");
    });

// A margin for the playback queue that is no number of milliseconds is told
// on the terminal, and the sound plays with the default one.
class Margin : public AudioPath {};

TEST_P(Margin, AMarginThatIsNoNumberIsToldAndTheDefaultUsed) {
    std::string terminal;
    const std::vector<int> played = runProgram("lots", &terminal);
    EXPECT_NE(terminal.find("QUORLEX_AUDIO_MARGIN_MS=lots is not a number of milliseconds"),
              std::string::npos)
        << terminal;
    EXPECT_LT(toneStart(played), played.size()) << "no tone played";
}

INSTANTIATE_TEST_SUITE_P(AtTheNormalRate, Margin,
                         testing::Values(PathCase{"8192 Hz, every filter off", nullptr, 8192,
                                                  "000000000", 2048}));

// A tone at the CW peak's resonance comes out of it far beyond full scale;
// played as bytes it must stay a clipped tone, never wrap into noise.
class LoudTone : public AudioPath {};

TEST_P(LoudTone, BeyondFullScaleThePlayedBytesSaturate) {
    const std::vector<int> played = runProgram();
    const int rate = GetParam().rateHz;
    const size_t toneIn = static_cast<size_t>(silenceSeconds * rate);
    const size_t toneEnd = toneIn + static_cast<size_t>(toneSeconds * rate);
    ASSERT_GE(played.size(), toneEnd + rate / 4) << "too little played";
    int largestStep = 0;
    int lowest = 255;
    int highest = 0;
    for (size_t i = toneIn; i < toneEnd + rate / 4; ++i) {
        const int now = played[i];
        largestStep = std::max(largestStep, std::abs(now - played[i - 1]));
        lowest = std::min(lowest, now);
        highest = std::max(highest, now);
    }
    std::printf("[ measured ] %s: bytes %d to %d, largest step %d\n", GetParam().name, lowest,
                highest, largestStep);
    // Bytes held at 0 and 255, as the card's mixer passes them (47 and 208).
    EXPECT_LE(lowest, std::lround(128 - 128 * cardOutputGain()) + 2) << "not at full scale";
    EXPECT_GE(highest, std::lround(128 + 127 * cardOutputGain()) - 2) << "not at full scale";
    EXPECT_LE(largestStep, 128);
}

// Filter 700 at 24576 Hz: the resonator peaks near 590 Hz with a gain of
// about 2.8, so the normalised tone (0.5) comes out near 1.4.
INSTANTIATE_TEST_SUITE_P(CwPeakAtItsResonance, LoudTone,
                         testing::Values(PathCase{"24576 Hz, CW PEAK on, Filter 700", "-f", 24576,
                                                  "000001000", 2048, 590.5}),
                         [](const testing::TestParamInfo<PathCase>&) {
                             return std::string("Saturates");
                         });

} // namespace
