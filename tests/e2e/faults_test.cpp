// The fault paths through the real binary: the card-configuration fault
// before the graphics start, termination requests and hang-ups while a
// recording runs, fault signals sent to the idle program in a terminal, and
// signals during a start-up notice. Every way out leaves a complete
// recording, a written settings file and the terminal as it was.
#include "e2e/support/fault_runs.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Faults, MissingBlasterStopsBeforeTheGraphicsAndKeepsTheSettings) {
    testfiles::TempDir directory;
    testprocess::ProgramRun run = faultruns::quorlexRun(directory.path());
    run.environment["BLASTER"] = std::nullopt;
    // No settings file and no quiet switch: had the graphics started, the
    // welcome notice would have come first.
    const testprocess::ProgramResult result = testprocess::runProgram(run);
    EXPECT_EQ(result.standardOutput, faultruns::notFoundNotice + faultruns::blasterMessage)
        << testprocess::describe(result);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    EXPECT_TRUE(std::filesystem::exists(directory / "quorlex.ini"));
}

uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
}

std::filesystem::path findRecording(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("qx") && name.ends_with(".wav")) {
            return entry.path();
        }
    }
    return {};
}

// The recording file appears with the first recorded block; a few more are
// let come. Empty when it never appeared.
std::filesystem::path waitForRecording(const std::filesystem::path& directory) {
    std::filesystem::path recording;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (recording.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        recording = findRecording(directory);
    }
    if (!recording.empty()) {
        std::this_thread::sleep_for(700ms);
    }
    return recording;
}

// Whole blocks of 16-bit samples, and both size fields of the header telling them.
void expectCompleteRecording(const std::filesystem::path& recording) {
    const std::string wav = testfiles::readFile(recording);
    ASSERT_GE(wav.size(), 44u + 2048u);
    EXPECT_EQ((wav.size() - 44) % 2048, 0u) << "whole blocks only";
    EXPECT_EQ(littleEndian32(wav, 40), wav.size() - 44) << "data size";
    EXPECT_EQ(littleEndian32(wav, 4), wav.size() - 8) << "RIFF size";
}

class SignalDuringRecording : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringRecording, ReportsTheLocationAndCompletesTheRecording) {
    testx::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    testfiles::TempDir directory;
    testprocess::ProgramRun run = faultruns::quorlexRun(directory.path());
    run.environment["DISPLAY"] = display.name();
    run.environment["WAYLAND_DISPLAY"] = std::nullopt;
    run.environment["SDL_VIDEODRIVER"] = std::nullopt;
    run.arguments = {"-q"};
    testprocess::RunningProgram program(run);

    ASSERT_TRUE(testx::findWindow(display, "QUORLEX", 30s)) << "no window appeared";
    ASSERT_EQ(testx::runX(display, {"xdotool", "key", "r"}), 0);
    const std::filesystem::path recording = waitForRecording(directory.path());
    ASSERT_FALSE(recording.empty()) << "recording never started";

    program.sendSignal(GetParam());
    const testprocess::ProgramResult result = program.wait(20s);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    EXPECT_TRUE(faultruns::endsWithGeneralFaultReport(result.standardOutput))
        << testprocess::describe(result);
    expectCompleteRecording(recording);
    EXPECT_TRUE(std::filesystem::exists(directory / "quorlex.ini"));
}

INSTANTIATE_TEST_SUITE_P(TerminationAndKeyboardInterrupt, SignalDuringRecording,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// --- in a real terminal ------------------------------------------------------------------------

// The terminal shows line ends as CR LF.
std::string withoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// A settings file with the buttons as the defaults have them. Each run turns
// ESTIM. off with its key (which takes SCALE back to LIN), a change that only
// the settings written at the end keep.
const std::string settingsAtStart = "ButtonState 101000001\r\nEMEPeriod 2\r\n";
const std::string estimatorTurnedOff = "ButtonState 000000001\r\n";

// QUORLEX -q in a terminal of its own, on display, in folder (with the
// settings file above); returns once its window is there.
std::unique_ptr<testprocess::RunningProgram> startInTerminal(const testx::VirtualDisplay& display,
                                                             const std::filesystem::path& folder) {
    testfiles::writeFile(folder / "quorlex.ini", settingsAtStart);
    testprocess::ProgramRun run = testx::quorlexOnDisplay(display, folder, {"-q"});
    run.environment["SDL_AUDIODRIVER"] = "dummy";
    run.inTerminal = true;
    auto program = std::make_unique<testprocess::RunningProgram>(run);
    if (!testx::findWindow(display, "QUORLEX", 30s)) {
        return nullptr;
    }
    return program;
}

// Presses keys on the window and gives the idle step time to take them
// (it looks at the keyboard every 50 ms at the latest).
void pressKeys(const testx::VirtualDisplay& display, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        testx::runX(display, {"xdotool", "key", key});
    }
    std::this_thread::sleep_for(500ms);
}

// Sent to the idle program over and over: a fault may land anywhere in its
// event wait, and each must end the same way.
constexpr int runsPerSignal = 20;

class FaultSignalToTheIdleProgram : public ::testing::TestWithParam<int> {};

TEST_P(FaultSignalToTheIdleProgram, EndsWithItsReportAKeyWaitAndTheSettingsEveryTime) {
    const int signal = GetParam();
    testx::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    for (int run = 1; run <= runsPerSignal; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        testfiles::TempDir folder;
        const auto program = startInTerminal(display, folder.path());
        ASSERT_TRUE(program) << "no window appeared";
        pressKeys(display, {"e"});

        program->sendSignal(signal);
        ASSERT_TRUE(program->waitForTerminalOutput("(press Enter to continue)", 20s))
            << program->terminalOutput();
        std::this_thread::sleep_for(200ms);
        ASSERT_FALSE(program->hasEnded()) << "no key wait: " << program->terminalOutput();
        const std::string shown = withoutCarriageReturns(program->terminalOutput());
        EXPECT_TRUE(signal == SIGFPE ? faultruns::endsWithFloatingPointFaultReport(shown)
                                     : faultruns::endsWithGeneralFaultReport(shown))
            << shown;

        program->type("\r");
        const testprocess::ProgramResult result = program->wait(20s);
        ASSERT_EQ(result.exitCode, 1) << testprocess::describe(result);
        ASSERT_EQ(result.standardOutput.find("X Error"), std::string::npos)
            << result.standardOutput;
        const std::string settings = testfiles::readFile(folder / "quorlex.ini");
        ASSERT_NE(settings.find(estimatorTurnedOff), std::string::npos) << settings;
    }
}

INSTANTIATE_TEST_SUITE_P(FaultSignals, FaultSignalToTheIdleProgram,
                         ::testing::Values(SIGFPE, SIGABRT, SIGILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A hang-up is told by a signal, or by the terminal closing under the program.
enum class HangUp { signal, terminalClosed };

class HangUpDuringRecording : public ::testing::TestWithParam<HangUp> {};

TEST_P(HangUpDuringRecording, EndsWithoutAKeyCompletesTheRecordingAndKeepsTheSettings) {
    testx::VirtualDisplay display;
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    testfiles::TempDir folder;
    const auto program = startInTerminal(display, folder.path());
    ASSERT_TRUE(program) << "no window appeared";
    pressKeys(display, {"e", "r"});
    const std::filesystem::path recording = waitForRecording(folder.path());
    ASSERT_FALSE(recording.empty()) << "recording never started";

    if (GetParam() == HangUp::signal) {
        program->sendSignal(SIGHUP);
    } else {
        program->closeTerminal();
    }
    // No key is ever typed.
    const testprocess::ProgramResult result = program->wait(20s);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    if (GetParam() == HangUp::signal) {
        EXPECT_TRUE(
            faultruns::endsWithGeneralFaultReport(withoutCarriageReturns(result.standardOutput)))
            << result.standardOutput;
    }
    expectCompleteRecording(recording);
    const std::string settings = testfiles::readFile(folder / "quorlex.ini");
    EXPECT_NE(settings.find(estimatorTurnedOff), std::string::npos) << settings;
}

INSTANTIATE_TEST_SUITE_P(SignalAndClosedTerminal, HangUpDuringRecording,
                         ::testing::Values(HangUp::signal, HangUp::terminalClosed),
                         [](const ::testing::TestParamInfo<HangUp>& info) {
                             return std::string(info.param == HangUp::signal ? "SIGHUP"
                                                                             : "TerminalClosed");
                         });

// Before the fault handlers are installed, the signals end the program by
// their standard action, after the notice has given the terminal back.
TEST(SignalDuringANotice, EndsByTheSignalAndLeavesTheTerminalAsItWas) {
    for (const int signal : {SIGABRT, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        testfiles::TempDir folder; // no settings file: its notice waits for Enter
        testprocess::ProgramRun run = faultruns::quorlexRun(folder.path());
        run.inTerminal = true;
        testprocess::RunningProgram program(run);
        ASSERT_TRUE(program.waitForTerminalOutput("ENTER", 20s)) << program.terminalOutput();
        ASSERT_NE(program.terminalSettings(), program.terminalSettingsAtStart())
            << "the notice holds the terminal raw";

        program.sendSignal(signal);
        const testprocess::ProgramResult result = program.wait(20s);
        EXPECT_EQ(result.signal, signal) << testprocess::describe(result);
        EXPECT_EQ(program.terminalSettings(), program.terminalSettingsAtStart());
    }
}

} // namespace
