// The card's mixer as the user hears it, with QUORLEX between a receiver and
// speakers on a private PulseAudio server: the Ctrl bypass routes the
// receiver straight to the speakers, the Up and Down keys move the master
// volume, and InputGain sets the captured level. The receiver's sound and the
// speakers' are recorded side by side on the server's one clock, so every
// level is measured against the receiver's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/pulse_server.h"
#include "e2e/support/xdisplay.h"
#include "wav/wav_format.h"

namespace {

using namespace std::chrono_literals;
using testpulse::deskRateHz;

constexpr double receiverAmplitude = 0.25; // of full scale
constexpr int receiverSeconds = 60;        // longer than any test
constexpr int rateHz = 8192;               // the program's normal rate
constexpr int blockSamples = 1024;

struct Levels {
    double receiverDb = -200;
    double speakersDb = -200;
};

class CardMixer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "no PulseAudio server";
        ASSERT_TRUE(testpulse::setUpDesk(server));
        ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
    }

    // QUORLEX at 8192 Hz on the desk's default devices with the given
    // buttons, band-pass limits and input level; the receiver sends a steady
    // tone at toneHz from then on.
    void start(double toneHz, const std::string& buttonState, int inputGainLevel = 22) {
        const std::pair<const char*, std::string> settings[] = {
            {"Longitude", "-9.574"}, {"Latitude", "45.495"},
            {"Filter", "700"},       {"LowCut", "300"},
            {"HighCut", "1200"},     {"ButtonState", buttonState},
            {"ScrollAmount", "200"}, {"InputGain", std::to_string(inputGainLevel)},
            {"InputSource", "Line"}, {"EMEPeriod", "2"}};
        std::string text;
        for (const auto& [key, value] : settings) {
            text += std::string(key) + " " + value + "\r\n";
        }
        testfiles::writeFile(dir / "quorlex.ini", text);
        testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), {"-q"});
        server.addClientEnvironment(run);
        program = std::make_unique<testprocess::RunningProgram>(run);
        const auto id = testx::findWindow(display, "QUORLEX", 30s);
        ASSERT_TRUE(id.has_value()) << "no window";
        receiver = testpulse::startPlaying(
            server, "receiver",
            testpulse::sine(toneHz, receiverAmplitude, deskRateHz, receiverSeconds * deskRateHz),
            deskRateHz);
        this->toneHz = toneHz;
        // The program's second card start and the host queues behind it.
        std::this_thread::sleep_for(1500ms);
    }

    void end() {
        testx::runX(display, {"xdotool", "key", "Escape"});
        const testprocess::ProgramResult result = program->wait(30s);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }

    void pressKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> command = {"xdotool", "key", "--delay", "100"};
        command.insert(command.end(), keys.begin(), keys.end());
        ASSERT_EQ(testx::runX(display, command), 0);
    }

    // The tone's level at the receiver and at the speakers in a recording
    // started after the sound has settled.
    // settle: the filter's two blocks and the host queues; after a switch
    // between handing blocks over ahead and as they play, the playback's
    // control starts afresh, and may hold the pitch up to 0.3 % off for a few
    // seconds, which the tone's narrow measurement would count as level.
    Levels measure(std::chrono::milliseconds settle = 700ms) {
        std::this_thread::sleep_for(settle);
        const std::vector<int16_t> recorded = recordDesk(1.0);
        return {steadyLevelDb(testpulse::channel(recorded, 2, 0), deskRateHz),
                steadyLevelDb(testpulse::channel(recorded, 2, 1), deskRateHz)};
    }

    // The desk (receiver left, speakers right) for at least minimumSeconds.
    // The recorder may take a while to start on a loaded machine: a take that
    // came out short is made again, longer.
    std::vector<int16_t> recordDesk(double minimumSeconds) {
        const auto wanted = static_cast<size_t>(2 * minimumSeconds * deskRateHz);
        std::vector<int16_t> recorded;
        for (double seconds = minimumSeconds + 0.5; seconds < 4 * minimumSeconds + 2;
             seconds *= 2) {
            testpulse::Recording desk(server, "desk.monitor", deskRateHz, 2);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            recorded = desk.stop();
            if (recorded.size() >= wanted) {
                break;
            }
        }
        return recorded;
    }

    // The receiver's steady tone gives way to bursts of it (100 ms on, 400 ms
    // off); gives the median time from a burst's start at the receiver to its
    // start at the speakers, where only the bypass lets the tone through.
    double measureDelayMs() {
        const int period = deskRateHz / 2;
        std::vector<int16_t> bursts =
            testpulse::sine(toneHz, receiverAmplitude, deskRateHz, receiverSeconds * 2 * period);
        for (size_t i = 0; i < bursts.size(); ++i) {
            if (i % period >= static_cast<size_t>(period / 5)) {
                bursts[i] = 0;
            }
        }
        receiver = testpulse::startPlaying(server, "receiver", bursts, deskRateHz);
        const std::vector<int16_t> recorded = recordDesk(2.5);
        const size_t quiet = static_cast<size_t>(period / 2);
        const std::vector<size_t> in =
            testpulse::clickOnsets(testpulse::channel(recorded, 2, 0), 2000, quiet);
        const std::vector<size_t> out =
            testpulse::clickOnsets(testpulse::channel(recorded, 2, 1), 300, quiet);
        std::vector<double> delaysMs;
        for (size_t start : in) {
            const auto heard = std::lower_bound(out.begin(), out.end(), start);
            if (heard != out.end() && *heard < start + period) {
                delaysMs.push_back(1000.0 * static_cast<double>(*heard - start) / deskRateHz);
            }
        }
        if (delaysMs.size() < 3) {
            ADD_FAILURE() << delaysMs.size() << " bursts heard of " << in.size();
            return -1;
        }
        std::sort(delaysMs.begin(), delaysMs.end());
        return delaysMs[delaysMs.size() / 2];
    }

    // The median of the tone's level in windows of 100 ms over the last
    // second: a short gap in the sound does not move it.
    double steadyLevelDb(const std::vector<int16_t>& samples, int rateHz) const {
        const size_t window = static_cast<size_t>(rateHz / 10);
        if (samples.size() < 10 * window) {
            ADD_FAILURE() << "a recording of " << samples.size() << " samples only";
            return -200;
        }
        std::vector<double> levels;
        for (size_t from = samples.size() - 10 * window; from < samples.size(); from += window) {
            levels.push_back(testpulse::toneLevelDb(samples, from, window, rateHz, toneHz));
        }
        std::sort(levels.begin(), levels.end());
        return (levels[4] + levels[5]) / 2;
    }

    testpulse::PulseServer server;
    testx::VirtualDisplay display;
    testfiles::TempDir dir;
    std::unique_ptr<testprocess::RunningProgram> program;
    std::unique_ptr<testprocess::RunningProgram> receiver;
    double toneHz = 0;
};

// Decibels of the mixer's settings.
constexpr double lineLevel22Db = -18;
constexpr double masterLevel26Db = -10;
constexpr double times4Db = 12.04;

// The bypass switches at each release of Ctrl: press and release turn it on,
// the next press and release turn it off.
TEST_F(CardMixer, CtrlBypassLetsAToneOutsideThePassBandThroughAndTakesItAway) {
    start(2000, "000010000"); // B. PASS alone, 300 to 1200 Hz
    const Levels filtered = measure();
    pressKeys({"ctrl"});
    const Levels bypassed = measure(4s);
    const double bypassDelayMs = measureDelayMs();
    pressKeys({"ctrl"});
    const Levels filteredAgain = measure();
    end();

    std::printf("[ measured ] bypass delay %.1f ms\n", bypassDelayMs);
    // The receiver goes straight out, beside the program's blocks: only the
    // host's own delay lies in its way, a capture block (the host's capture
    // comes a block at a time) and the playback queue's lead, within what the
    // filtered sound takes.
    EXPECT_GT(bypassDelayMs, 0.0);
    EXPECT_LT(bypassDelayMs, 2 * 1000.0 * blockSamples / rateHz + 30.0);
    std::printf("[ measured ] 2000 Hz at the receiver %.1f dB; at the speakers %.1f dB "
                "filtered, %.1f dB bypassed, %.1f dB filtered again\n",
                bypassed.receiverDb, filtered.speakersDb, bypassed.speakersDb,
                filteredAgain.speakersDb);
    ASSERT_NEAR(bypassed.receiverDb, -12.0, 1.0) << "the receiver's tone";
    // Line volume, master volume, and the output gain the bypass sets.
    EXPECT_NEAR(bypassed.speakersDb - bypassed.receiverDb,
                lineLevel22Db + masterLevel26Db + times4Db, 2.0);
    EXPECT_LT(filtered.speakersDb, bypassed.speakersDb - 20);
    EXPECT_LT(filteredAgain.speakersDb, bypassed.speakersDb - 20);
}

// Ten steps of 2 dB down from master level 26, then ten up again to 26
// (below the top level 31, so no step is lost to the limit).
TEST_F(CardMixer, TenPressesOfDownLowerTheOutputBy20DbAndTenOfUpRestoreIt) {
    start(700, "000000000");
    const Levels before = measure();
    pressKeys(std::vector<std::string>(10, "Down"));
    const Levels lowered = measure();
    pressKeys(std::vector<std::string>(10, "Up"));
    const Levels restored = measure();
    end();

    std::printf("[ measured ] 700 Hz at the speakers: %.1f dB, after 10 x Down %.1f dB, "
                "after 10 x Up %.1f dB\n",
                before.speakersDb, lowered.speakersDb, restored.speakersDb);
    EXPECT_NEAR(lowered.speakersDb - before.speakersDb, -20.0, 2.0);
    EXPECT_NEAR(restored.speakersDb - before.speakersDb, 0.0, 1.0);
}

// The recording holds the card's capture, after the line volume (InputGain)
// and the input gain x4.
TEST_F(CardMixer, InputGainSetsTheRecordedLevel) {
    constexpr int inputGainLevel = 16; // -30 dB
    start(700, "000000000", inputGainLevel);
    const Levels receiver = measure();
    pressKeys({"r"});
    std::this_thread::sleep_for(2000ms);
    end();

    std::filesystem::path recording;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("qx") && name.ends_with(".wav")) {
            recording = entry.path();
        }
    }
    ASSERT_FALSE(recording.empty()) << "no recording";
    const std::string bytes = testfiles::readFile(recording);
    ASSERT_GT(bytes.size(), size_t{wavHeaderBytes});
    std::vector<int16_t> samples((bytes.size() - wavHeaderBytes) / 2);
    std::memcpy(samples.data(), bytes.data() + wavHeaderBytes, samples.size() * 2);
    const double recordedDb = steadyLevelDb(samples, rateHz);
    std::printf("[ measured ] 700 Hz at the receiver %.1f dB, recorded at InputGain %d: %.1f dB\n",
                receiver.receiverDb, inputGainLevel, recordedDb);
    EXPECT_NEAR(recordedDb - receiver.receiverDb, -2.0 * (31 - inputGainLevel) + times4Db, 1.5);
}

} // namespace
