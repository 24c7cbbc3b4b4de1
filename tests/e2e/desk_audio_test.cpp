// QUORLEX between a receiver and speakers on a real (private) PulseAudio
// server: the receiver's sound goes into one sink, the program captures its
// monitor and plays into another, and both are recorded side by side on the
// server's one clock.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/pulse_server.h"
#include "e2e/support/xdisplay.h"

namespace {

using namespace std::chrono_literals;
using testpulse::deskRateHz;

class DeskAudio : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "no PulseAudio server";
        ASSERT_TRUE(testpulse::setUpDesk(server));
        ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
    }

    // QUORLEX with every filter off at the normal rate (switches add others),
    // on the desk's default devices.
    std::unique_ptr<testprocess::RunningProgram> startQuorlex(
        const std::vector<std::string>& switches = {}, const char* buttonState = "000000000") {
        testfiles::writeFile(dir / "quorlex.ini",
                             std::string("ButtonState ") + buttonState + "\r\n");
        std::vector<std::string> arguments{"-q"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), arguments);
        server.addClientEnvironment(run);
        auto program = std::make_unique<testprocess::RunningProgram>(run);
        EXPECT_TRUE(testx::findWindow(display, "QUORLEX", 30s).has_value()) << "no window";
        return program;
    }

    void endQuorlex(testprocess::RunningProgram& program) {
        testx::runX(display, {"xdotool", "key", "Escape"});
        const testprocess::ProgramResult result = program.wait(30s);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }

    testpulse::PulseServer server;
    testx::VirtualDisplay display;
    testfiles::TempDir dir;
};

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
    const double levelDb = testpulse::toneLevelDb(out, from, count, deskRateHz, toneHz);
    std::printf("[ measured ] output tone %.2f Hz at %.1f dB\n", frequencyHz, levelDb);
    EXPECT_NEAR(frequencyHz, toneHz, 3.0);
    EXPECT_GT(levelDb, -20.0);
    for (double otherHz : {700.0, 1400.0, 2000.0}) {
        EXPECT_LT(testpulse::toneLevelDb(out, from, count, deskRateHz, otherHz), levelDb - 30.0)
            << otherHz << " Hz";
    }
}

} // namespace
