// The fault paths through the real binary: the card-configuration fault
// before the graphics start, and termination requests while a recording runs.
// Every way out leaves a complete recording and a written settings file.
#include "e2e/support/fault_runs.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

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

    // The recording file appears with the first recorded block; let a few more come.
    std::filesystem::path recording;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (recording.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        recording = findRecording(directory.path());
    }
    ASSERT_FALSE(recording.empty()) << "recording never started";
    std::this_thread::sleep_for(700ms);

    program.sendSignal(GetParam());
    const testprocess::ProgramResult result = program.wait(20s);
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    EXPECT_TRUE(faultruns::endsWithGeneralFaultReport(result.standardOutput))
        << testprocess::describe(result);

    const std::string wav = testfiles::readFile(recording);
    ASSERT_GE(wav.size(), 44u + 2048u);
    EXPECT_EQ((wav.size() - 44) % 2048, 0u) << "whole blocks only";
    EXPECT_EQ(littleEndian32(wav, 40), wav.size() - 44) << "data size";
    EXPECT_EQ(littleEndian32(wav, 4), wav.size() - 8) << "RIFF size";
    EXPECT_TRUE(std::filesystem::exists(directory / "quorlex.ini"));
}

INSTANTIATE_TEST_SUITE_P(TerminationAndKeyboardInterrupt, SignalDuringRecording,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
