// Whole runs of the real program on a private X display, for what the
// command line, the settings file and the recording leave behind: the window
// size the screen switch chose, a user's edited settings file after the
// in-place rewrite, and a recording with its header completed at the end.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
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

class WholeRun : public testing::Test {
protected:
    void SetUp() override {
        display = std::make_unique<testx::VirtualDisplay>();
        ASSERT_TRUE(display->ok()) << "Xvfb could not be started";
        testfiles::writeFile(dir / "quorlex.ini", editedSettings);
    }

    // Runs the program until its window is up, does whileRunning, presses
    // Escape and waits for the end.
    testprocess::ProgramResult runUntilEscape(const std::vector<std::string>& arguments,
                                              const std::function<void()>& whileRunning = {}) {
        testprocess::ProgramRun run = testx::quorlexOnDisplay(*display, dir.path(), arguments);
        run.environment["SDL_AUDIODRIVER"] = "dummy";
        testprocess::RunningProgram program(run);
        const auto id = testx::findWindow(*display, "QUORLEX", 30s);
        EXPECT_TRUE(id.has_value()) << "no QUORLEX window";
        if (id) {
            window = *id;
            if (whileRunning) {
                whileRunning();
            }
        }
        testx::runX(*display, {"xdotool", "key", "Escape"});
        return program.wait(30s);
    }

    std::string windowSize() const {
        std::string output;
        testx::runX(*display, {"xdotool", "getwindowgeometry", window}, &output);
        const size_t at = output.find("Geometry: ");
        return at == std::string::npos ? output
                                       : output.substr(at + 10, output.find('\n', at) - at - 10);
    }

    // A current file as a user may have edited it: a comment, a keyword in
    // capitals, odd widths, keywords left out.
    static constexpr const char* editedSettings = "My station: N0CALL, JN45\r\n"
                                                  "LOWCUT 300\r\n"
                                                  "HighCut     2700\r\n"
                                                  "ButtonState 101000001\r\n"
                                                  "EMEPeriod 2\r\n";

    testfiles::TempDir dir;
    std::unique_ptr<testx::VirtualDisplay> display;
    std::string window;
};

TEST_F(WholeRun, TheSettingsFileKeepsItsLinesWhereTheyWere) {
    const testprocess::ProgramResult result = runUntilEscape({});
    EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    EXPECT_EQ(result.standardOutput, "") << testprocess::describe(result);
    EXPECT_EQ(testfiles::readFile(dir / "quorlex.ini"), "My station: N0CALL, JN45\r\n"
                                                        "LowCut 300\r\n"
                                                        "HighCut     2700\r\n"
                                                        "ButtonState 101000001\r\n"
                                                        "EMEPeriod 2\r\n");
}

TEST_F(WholeRun, TheScreenSwitchSelectsTheWindowSize) {
    for (const auto& [arguments, size] :
         {std::pair<std::vector<std::string>, std::string>{{"-v5"}, "800x600"},
          {{"-V0", "-r16000", "-f"}, "640x480"},
          {{}, "1024x768"}}) {
        std::string seen;
        const testprocess::ProgramResult result =
            runUntilEscape(arguments, [&] { seen = windowSize(); });
        EXPECT_EQ(seen, size);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }
}

TEST_F(WholeRun, TheRecordingKeyRecordsWholeBlocksWithCompleteSizes) {
    const testprocess::ProgramResult result = runUntilEscape({"-m"}, [&] {
        testx::runX(*display, {"xdotool", "key", "r"});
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
    EXPECT_EQ(getLittleEndian32(bytes + 24), 16384u); // the medium speed mode's rate
}

} // namespace
