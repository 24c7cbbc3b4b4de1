// A recording under the faults an operator meets: the program killed
// outright, a disk that fills up, a folder that cannot be written. In each
// the program says what happened, goes on, and what it had recorded is a
// WAV file whose header matches its data.
//
// The full and read-only folders are mounts in a mount namespace of the
// program's own (unshare), so no test leaves a mount behind; the test sees
// them through /proc/<pid>/cwd while the program runs.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/xdisplay.h"
#include "wav/wav_format.h"

namespace {

using namespace std::chrono_literals;

std::filesystem::path findRecording(const std::filesystem::path& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("qx") && name.ends_with(".wav")) {
            return entry.path();
        }
    }
    return {};
}

std::filesystem::path waitForRecording(const std::filesystem::path& directory) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    std::filesystem::path recording;
    while (recording.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        recording = findRecording(directory);
    }
    return recording;
}

struct WavSizes {
    size_t fileBytes;
    uint32_t riffSize;
    uint32_t dataSize;
};

WavSizes readSizes(const std::filesystem::path& path) {
    const std::string file = testfiles::readFile(path);
    if (file.size() < wavHeaderBytes) {
        return {file.size(), 0, 0};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    return {file.size(), getLittleEndian32(bytes + wavRiffSizeOffset),
            getLittleEndian32(bytes + wavDataSizeOffset)};
}

class RecordingFaults : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(display.ok()) << "Xvfb could not be started"; }

    // The program in folder with a mount made first in its own mount
    // namespace (mountScript: shell commands on "$D", the folder), or
    // plainly when mountScript is empty. It records from its window's start.
    std::unique_ptr<testprocess::RunningProgram> startRecording(const std::string& mountScript,
                                                                const std::string& rateSwitch) {
        testprocess::ProgramRun run =
            testx::quorlexOnDisplay(display, folder.path(), {"-q", rateSwitch});
        run.environment["SDL_AUDIODRIVER"] = "dummy";
        run.timeLimit = 60s;
        if (!mountScript.empty()) {
            run.environment["D"] = folder.path().string();
            run.arguments.insert(run.arguments.begin(),
                                 {"--mount", "--map-root-user", "--propagation", "private", "sh",
                                  "-c", mountScript + " && cd \"$D\" && exec \"$0\" \"$@\"",
                                  run.binary});
            run.binary = testx::findProgram("unshare");
        }
        auto program = std::make_unique<testprocess::RunningProgram>(run);
        const auto window = testx::findWindow(display, "QUORLEX", 30s);
        EXPECT_TRUE(window.has_value()) << "no QUORLEX window";
        EXPECT_EQ(testx::runX(display, {"xdotool", "key", "r"}), 0);
        return program;
    }

    testprocess::ProgramResult endWithEscape(testprocess::RunningProgram& program) {
        testx::runX(display, {"xdotool", "key", "Escape"});
        return program.wait(30s);
    }

    testx::VirtualDisplay display;
    testfiles::TempDir folder;
};

// kill -9 reaches no clean-up at all: the header must already describe the
// audio, all but the last seconds of it.
TEST_F(RecordingFaults, AHardStopLeavesAPlayableFileWithAllButTheLastSeconds) {
    auto program = startRecording("", "-m");
    const std::filesystem::path recording = waitForRecording(folder.path());
    ASSERT_FALSE(recording.empty()) << "recording never started";
    std::this_thread::sleep_for(12s);
    program->sendSignal(SIGKILL);
    const testprocess::ProgramResult result = program->wait(10s);
    EXPECT_EQ(result.signal, SIGKILL) << testprocess::describe(result);

    const WavSizes sizes = readSizes(recording);
    constexpr uint32_t bytesPerSecond = 16384 * 2;
    EXPECT_GE(sizes.dataSize, 8 * bytesPerSecond);
    EXPECT_LE(sizes.dataSize + wavHeaderBytes, sizes.fileBytes) << "header claims absent data";
    EXPECT_EQ(sizes.riffSize, sizes.dataSize + 36);
    EXPECT_EQ(sizes.dataSize % 2048, 0u);
}

TEST_F(RecordingFaults, AFullDiskStopsTheRecordingWithAMessageAndAValidFile) {
    // 128 KiB: about 2.5 s of the fast mode's 48 KiB/s.
    auto program = startRecording("mount -t tmpfs -o size=128k quorlex-full \"$D\"", "-f");
    const std::filesystem::path cwd = "/proc/" + std::to_string(program->pid()) + "/cwd";
    const std::filesystem::path recording = waitForRecording(cwd);
    ASSERT_FALSE(recording.empty()) << "recording never started";

    // The file stops growing once the disk is full.
    std::optional<WavSizes> settled;
    const auto end = std::chrono::steady_clock::now() + 20s;
    size_t lastBytes = 0;
    while (!settled && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1s);
        const WavSizes sizes = readSizes(recording);
        if (sizes.fileBytes == lastBytes && sizes.fileBytes > wavHeaderBytes) {
            settled = sizes;
        }
        lastBytes = sizes.fileBytes;
    }
    ASSERT_TRUE(settled) << "the recording never stopped growing";
    EXPECT_GE(settled->dataSize, 64u * 1024u);
    EXPECT_EQ(settled->dataSize + wavHeaderBytes, settled->fileBytes);
    EXPECT_EQ(settled->riffSize, settled->dataSize + 36);
    EXPECT_EQ(settled->dataSize % 2048, 0u) << "whole blocks only";

    EXPECT_FALSE(program->hasEnded()) << "the program must go on";
    const testprocess::ProgramResult result = endWithEscape(*program);
    EXPECT_NE(result.standardError.find("Recording stopped: qx"), std::string::npos)
        << testprocess::describe(result);
    EXPECT_NE(result.standardError.find("No space left on device"), std::string::npos)
        << testprocess::describe(result);
    EXPECT_FALSE(result.timedOut) << testprocess::describe(result);
    EXPECT_EQ(result.signal, 0) << testprocess::describe(result);
}

TEST_F(RecordingFaults, AReadOnlyFolderIsToldAndTheProgramGoesOn) {
    testfiles::writeFile(folder / "quorlex.ini", "LowCut 300\n");
    auto program =
        startRecording("mount --bind \"$D\" \"$D\" && mount -o remount,bind,ro \"$D\"", "-m");
    std::this_thread::sleep_for(2s);
    EXPECT_FALSE(program->hasEnded()) << "the program must go on";
    const testprocess::ProgramResult result = endWithEscape(*program);
    EXPECT_TRUE(findRecording(folder.path()).empty());
    EXPECT_NE(result.standardError.find("Recording stopped: qx"), std::string::npos)
        << testprocess::describe(result);
    EXPECT_NE(result.standardError.find("Read-only file system"), std::string::npos)
        << testprocess::describe(result);
    EXPECT_FALSE(result.timedOut) << testprocess::describe(result);
    EXPECT_EQ(result.signal, 0) << testprocess::describe(result);
}

} // namespace
