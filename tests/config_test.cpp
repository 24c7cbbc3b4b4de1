#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/command_line.h"
#include "e2e/support/files.h"
#include "e2e/support/wav_files.h"

namespace {

void resetSwitches() {
    sampleRate = 8192;
    rateIndex = 0;
    videoMode = 2;
    skipWelcome = 0;
    wavInputMode = 0;
}

void parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "quorlex");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    uint16_t sampleRate;
    int16_t rateIndex;
    int16_t videoMode;
    int16_t skipWelcome;
};

void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLine : public testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override { resetSwitches(); }
    void TearDown() override { resetSwitches(); }
};

TEST_P(CommandLine, SetsRateModeScreenAndQuietStart) {
    const SwitchCase& c = GetParam();
    parse(c.arguments);
    EXPECT_EQ(sampleRate, c.sampleRate);
    EXPECT_EQ(rateIndex, c.rateIndex);
    EXPECT_EQ(videoMode, c.videoMode);
    EXPECT_EQ(skipWelcome, c.skipWelcome);
    EXPECT_EQ(wavInputMode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    testing::Values(SwitchCase{"NoArguments", {}, 8192, 0, 2, 0},
                    SwitchCase{"Fast", {"-f"}, 24576, 2, 2, 0},
                    SwitchCase{"MediumWithSlash", {"/M"}, 16384, 1, 2, 0},
                    SwitchCase{"LastSpeedCounts", {"-f", "-m"}, 16384, 1, 2, 0},
                    SwitchCase{"OtherRateCancelsFast", {"-r16000", "-f"}, 16000, 0, 2, 0},
                    SwitchCase{"NormalRateKeepsFast", {"-r8192", "-f"}, 24576, 2, 2, 0},
                    SwitchCase{"FastBeforeRate", {"-f", "-r11025"}, 11025, 0, 2, 0},
                    SwitchCase{"RateWithSignAndBlanks", {"-R  +11025Hz"}, 11025, 0, 2, 0},
                    SwitchCase{"RateKeepsLow16Bits", {"-r73728", "-m"}, 16384, 1, 2, 0},
                    SwitchCase{"LowestRate", {"-r5000"}, 5000, 0, 2, 0},
                    SwitchCase{"HighestRate", {"-r44100"}, 44100, 0, 2, 0},
                    SwitchCase{"ScreenAboveRange", {"-v5"}, 8192, 0, 1, 0},
                    SwitchCase{"ScreenBelowRange", {"-v-1"}, 8192, 0, 1, 0},
                    SwitchCase{"ScreenWithoutNumber", {"-v"}, 8192, 0, 0, 0},
                    SwitchCase{"ScreenLargest", {"/V2"}, 8192, 0, 2, 0},
                    SwitchCase{"ScreenWraps16Bits", {"-v65537"}, 8192, 0, 1, 0},
                    SwitchCase{"Quiet", {"-q"}, 8192, 0, 2, 1},
                    SwitchCase{"OnlyTheFirstLetterCounts", {"-fq"}, 24576, 2, 2, 0}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

class CommandLineExit : public testing::TestWithParam<std::string> {};

TEST_P(CommandLineExit, EndsWithTheUsageCode) {
    resetSwitches();
    EXPECT_EXIT(parse({"-q", GetParam()}), testing::ExitedWithCode(99), "");
}

INSTANTIATE_TEST_SUITE_P(Switches, CommandLineExit,
                         testing::Values("-?", "/?", "-x", "-", "-r4999", "-r44101", "-r0",
                                         "-r-1"));

// A file's header sets the rate; the speed switches then act only on 8192 Hz.
class CommandLineWithFile : public testing::Test {
protected:
    void SetUp() override { resetSwitches(); }
    void TearDown() override { resetSwitches(); }

    void writeSilence(const std::string& name, uint32_t rateHz) {
        testfiles::writeFile(dir / name, testwav::file(rateHz, 16, std::string(16384, '\0')));
    }

    testfiles::TempDir dir;
    testfiles::WorkingDirectory inDir{dir.path()};
};

TEST_F(CommandLineWithFile, FastModeSpeedsUpAnEightKilohertzFile) {
    writeSilence("normal.wav", 8192);
    parse({"normal", "-f"});
    EXPECT_EQ(wavInputMode, 1);
    EXPECT_EQ(sampleRate, 24576);
    EXPECT_EQ(rateIndex, 2);
}

TEST_F(CommandLineWithFile, AnyOtherFileRateCancelsFastMode) {
    writeSilence("cd.wav", 11025);
    parse({"-f", "cd.wav"});
    EXPECT_EQ(sampleRate, 11025);
    EXPECT_EQ(rateIndex, 0);
}

TEST_F(CommandLineWithFile, TheLastFileAndLaterSwitchesDecideTheRate) {
    writeSilence("a.wav", 11025);
    writeSilence("b.wav", 16000);
    parse({"a.wav", "b.wav"});
    EXPECT_EQ(sampleRate, 16000);
    resetSwitches();
    parse({"a.wav", "-r8192", "-m"});
    EXPECT_EQ(sampleRate, 16384);
}

} // namespace
