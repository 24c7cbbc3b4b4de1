// Whole runs of the real program on a private X display: start-up, the main
// loop on a WAV file or the card, Escape, and the orderly shutdown with its
// settings file and recording.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/display.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/wav_files.h"
#include "wav/wav_format.h"

namespace {

using namespace std::chrono_literals;

class WholeProgram : public testing::Test {
protected:
    // Runs the program until its window is up, does whileRunning, presses
    // Escape and waits for the end.
    testprocess::ProgramResult runUntilEscape(const std::vector<std::string>& arguments,
                                              const std::function<void()>& whileRunning = {}) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_BINARY;
        run.arguments = arguments;
        run.workingDirectory = dir.path().string();
        run.environment["DISPLAY"] = display.name();
        run.environment["BLASTER"] = "A220 I5 D1 H5";
        run.environment["SDL_AUDIODRIVER"] = "dummy";
        run.environment["SDL_VIDEODRIVER"] = std::nullopt;
        testprocess::RunningProgram program(run);
        window = display.waitForWindow(program.pid(), 30s);
        EXPECT_FALSE(window.empty()) << "no window appeared";
        if (!window.empty() && whileRunning) {
            whileRunning();
        }
        display.pressKeys("Escape");
        return program.wait(30s);
    }

    std::string windowSize() const {
        const testprocess::ProgramResult result =
            display.runClient("/usr/bin/xdotool", {"getwindowgeometry", window}, 10s);
        const size_t at = result.standardOutput.find("Geometry: ");
        return at == std::string::npos
                   ? result.standardOutput
                   : result.standardOutput.substr(at + 10,
                                                  result.standardOutput.find('\n', at) - at - 10);
    }

    void writeFile(const std::string& name, const std::string& bytes) {
        testfiles::writeFile(dir / name, bytes);
    }

    testprocess::VirtualDisplay display;
    testfiles::TempDir dir;
    std::string window;
};

// The current-version file that a user has edited: comments, odd widths,
// missing keywords, one keyword in capitals.
const std::string editedSettings = "My station: N0CALL, JN45\r\n"
                                   "LOWCUT 300\r\n"
                                   "HighCut     2700\r\n"
                                   "ButtonState 101000001\r\n"
                                   "EMEPeriod 2\r\n";

TEST_F(WholeProgram, EscapeEndsARunOnAFileAndTheSettingsAreRewrittenInPlace) {
    writeFile("quorlex.ini", editedSettings);
    writeFile("tone.wav", testwav::file(8192, 16, std::string(2 * 16384, '\0')));
    const testprocess::ProgramResult result = runUntilEscape({"tone"});
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    EXPECT_EQ(result.standardOutput, "") << testprocess::describe(result);
    EXPECT_EQ(testfiles::readFile(dir / "quorlex.ini"), "My station: N0CALL, JN45\r\n"
                                                        "LowCut 300\r\n"
                                                        "HighCut     2700\r\n"
                                                        "ButtonState 101000001\r\n"
                                                        "EMEPeriod 2\r\n");
}

TEST_F(WholeProgram, AFirstQuietRunShowsOnlyTheNotFoundNoticeAndWritesTheDefaults) {
    const testprocess::ProgramResult result = runUntilEscape({"-q"});
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    EXPECT_NE(result.standardOutput.find("The QUORLEX.INI file was not found in"),
              std::string::npos)
        << testprocess::describe(result);
    EXPECT_EQ(result.standardOutput.find("Welcome"), std::string::npos);
    const std::string settings = testfiles::readFile(dir / "quorlex.ini");
    EXPECT_EQ(settings.rfind(" ------------- Initialization file for QUORLEX", 0), 0u);
    EXPECT_NE(settings.find("\r\nLowCut                      50\r\n"), std::string::npos);
    size_t lineEnds = 0;
    for (size_t at = settings.find('\n'); at != std::string::npos;
         at = settings.find('\n', at + 1)) {
        EXPECT_EQ(settings[at - 1], '\r') << at;
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, 19u); // 9 of the header, 10 settings
}

TEST_F(WholeProgram, TheScreenSwitchSelectsTheWindowSize) {
    writeFile("quorlex.ini", editedSettings);
    for (const auto& [arguments, size] :
         {std::pair<std::vector<std::string>, std::string>{{"-v5"}, "800x600"},
          {{"-V0", "-r16000", "-f"}, "640x480"},
          {{}, "1024x768"}}) {
        std::string seen;
        const testprocess::ProgramResult result =
            runUntilEscape(arguments, [&] { seen = windowSize(); });
        EXPECT_EQ(seen, size);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
        EXPECT_EQ(result.standardOutput, "") << testprocess::describe(result);
    }
}

TEST_F(WholeProgram, TheRecordingKeyRecordsWholeBlocksWithCompleteSizes) {
    writeFile("quorlex.ini", editedSettings);
    const testprocess::ProgramResult result = runUntilEscape({"-m"}, [&] {
        display.pressKeys("r");
        std::this_thread::sleep_for(1500ms);
    });
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    std::vector<std::filesystem::path> recordings;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("qx", 0) == 0) {
            recordings.push_back(entry.path());
        }
    }
    ASSERT_EQ(recordings.size(), 1u);
    const std::string file = testfiles::readFile(recordings[0]);
    ASSERT_GE(file.size(), 44u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    const uint32_t dataSize = getLittleEndian32(bytes + wavDataSizeOffset);
    EXPECT_EQ(dataSize, file.size() - 44);
    EXPECT_GT(dataSize, 0u);
    EXPECT_EQ(dataSize % 2048, 0u);
    EXPECT_EQ(getLittleEndian32(bytes + wavRiffSizeOffset), dataSize + 36);
    EXPECT_EQ(getLittleEndian32(bytes + 24), 16384u);
}

} // namespace
