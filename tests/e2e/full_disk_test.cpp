// The settings file on a full disk: the program runs in a folder on a small
// tmpfs that is filled to the last page before the end writes quorlex.ini.
// A failed write must say so and leave the previous file whole, or no file.
#include "e2e/support/fault_runs.h"
#include "e2e/support/files.h"
#include "e2e/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

class FullDisk : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs for the full disk (" << std::strerror(errno)
                         << "; it needs root)";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount2(disk.c_str(), MNT_DETACH);
        }
    }

    // Takes every page left on the disk.
    void fillDisk() {
        const int handle = open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(handle, 0);
        const std::string page(4096, 'x');
        while (write(handle, page.data(), page.size()) > 0) {
        }
        close(handle);
    }

    std::vector<std::string> namesOnDisk() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A quiet run that reaches its main loop and is then ended by a
    // termination request, which writes the settings.
    testprocess::ProgramResult runAndEnd() {
        testprocess::ProgramRun run = faultruns::quorlexRun(disk);
        run.arguments = {"-q"};
        run.environment["SDL_VIDEODRIVER"] = "offscreen";
        testprocess::RunningProgram program(run);
        std::this_thread::sleep_for(3s);
        EXPECT_FALSE(program.hasEnded()) << "the program should still be running";
        program.sendSignal(SIGTERM);
        return program.wait(20s);
    }

    testfiles::TempDir dir;
    std::filesystem::path disk = dir / "disk";
    bool mounted = false;
};

constexpr const char* unableMessage = "\nUnable to write to QUORLEX.INI\n";

TEST_F(FullDisk, WithoutASettingsFileNothingIsLeftAndTheFailureIsTold) {
    fillDisk();
    const testprocess::ProgramResult result = runAndEnd();
    EXPECT_NE(result.standardOutput.find(unableMessage), std::string::npos)
        << testprocess::describe(result);
    EXPECT_EQ(namesOnDisk(), std::vector<std::string>{"filler"}) << "no empty or partial file";
}

TEST_F(FullDisk, AnExistingFileStaysByteForByte) {
    // LowCut 3000 with HighCut 3020 falls back to 50 and 4000, so the
    // rewrite would change the file.
    const std::string before = "Station N0CALL, the comments stay\r\n"
                               "LowCut       3000\r\n"
                               "HighCut      3020\r\n"
                               "ButtonState  000000000\r\n"
                               "EMEPeriod    2\r\n";
    testfiles::writeFile(disk / "quorlex.ini", before);
    fillDisk();
    const testprocess::ProgramResult result = runAndEnd();
    EXPECT_NE(result.standardOutput.find(unableMessage), std::string::npos)
        << testprocess::describe(result);
    EXPECT_EQ(testfiles::readFile(disk / "quorlex.ini"), before);
    EXPECT_EQ(namesOnDisk(), (std::vector<std::string>{"filler", "quorlex.ini"}));

    // With room again, the same end writes the new values whole.
    std::filesystem::remove(disk / "filler");
    const testprocess::ProgramResult again = runAndEnd();
    EXPECT_EQ(again.standardOutput.find(unableMessage), std::string::npos)
        << testprocess::describe(again);
    EXPECT_EQ(testfiles::readFile(disk / "quorlex.ini"), "Station N0CALL, the comments stay\r\n"
                                                         "LowCut         50\r\n"
                                                         "HighCut      4000\r\n"
                                                         "ButtonState  000000000\r\n"
                                                         "EMEPeriod    2\r\n");
}

} // namespace
