/*
 * Tests the command-line parser and the settings-file reader and writer by setting their global
 * switches and settings directly, running the parser or reader, and checking the globals
 * afterward. The switches are process-wide globals shared by every test, so each fixture resets
 * them both before and after a test. File-based cases run in a temporary folder that is also the
 * working directory, so relative names such as normal.wav and the settings file resolve there.
 * Settings tests point standard input at /dev/null and capture standard output, so the notices
 * printed by readSettings and writeSettings can be checked.
 */
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/command_line.h"
#include "config/settings.h"
#include "e2e/support/files.h"
#include "e2e/support/wav_files.h"

namespace {

// Restores the switch globals to the values that a run with no arguments leaves, as the
// NoArguments case shows: 8192 Hz, index 0, screen 2, the welcome shown, and no WAV input.
void resetSwitches() {
    sampleRate = 8192;
    rateIndex = 0;
    videoMode = 2;
    skipWelcome = 0;
    wavInputMode = 0;
}

// Builds a C-style argv from the strings, with the program name first so that real arguments start
// at index 1. The vector is taken by value, so the char pointers taken from data() stay valid for
// the whole call. argc counts the name but not the closing null.
void parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "quorlex");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// One parser case: the arguments, and the sampleRate, rateIndex, videoMode and skipWelcome they
// should leave; name labels the generated test.
struct SwitchCase {
    const char* name;
    std::vector<std::string> arguments;
    uint16_t sampleRate;
    int16_t rateIndex;
    int16_t videoMode;
    int16_t skipWelcome;
};

// gtest calls this to print a failing case, so the case is shown by its name instead of as raw
// bytes.
void PrintTo(const SwitchCase& c, std::ostream* out) {
    *out << c.name;
}

// The reset in TearDown keeps a switch set by one case from leaking into later cases and suites.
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
    // No case names a file, so WAV input must stay off.
    EXPECT_EQ(wavInputMode, 0);
}

// -f gives 24576 Hz at index 2, -m gives 16384 Hz at index 1, and the last speed switch wins. A
// speed switch changes the rate only while it is 8192: -r16000 -f keeps 16000 at index 0, and -f
// -r11025 drops back to index 0. -r73728 keeps only the low 16 bits of 73728, which is 8192, so -m
// then doubles it. Screen numbers outside 0..2 become 1, a bare -v gives 0, and 65537 wraps to 1.
// Only the first letter counts, so -fq is fast but not quiet.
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
                    SwitchCase{"HighestRate", {"-r48000"}, 48000, 0, 2, 0},
                    SwitchCase{"ScreenAboveRange", {"-v5"}, 8192, 0, 1, 0},
                    SwitchCase{"ScreenBelowRange", {"-v-1"}, 8192, 0, 1, 0},
                    SwitchCase{"ScreenWithoutNumber", {"-v"}, 8192, 0, 0, 0},
                    SwitchCase{"ScreenLargest", {"/V2"}, 8192, 0, 2, 0},
                    SwitchCase{"ScreenWraps16Bits", {"-v65537"}, 8192, 0, 1, 0},
                    SwitchCase{"Quiet", {"-q"}, 8192, 0, 2, 1},
                    SwitchCase{"OnlyTheFirstLetterCounts", {"-fq"}, 24576, 2, 2, 0}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Each of these arguments must end the process with code 99: a help request, an unknown letter, a
// bare dash, or a rate outside 5000..48000 Hz, the bounds the LowestRate and HighestRate cases
// accept.
class CommandLineExit : public testing::TestWithParam<std::string> {};

TEST_P(CommandLineExit, EndsWithTheUsageCode) {
    resetSwitches();
    // EXPECT_EXIT runs the parse in a child process, so the exit does not end the test run, and
    // the empty pattern accepts any error output. The valid -q before the bad argument shows that
    // an earlier switch does not prevent the exit.
    EXPECT_EXIT(parse({"-q", GetParam()}), testing::ExitedWithCode(99), "");
}

INSTANTIATE_TEST_SUITE_P(Switches, CommandLineExit,
                         testing::Values("-?", "/?", "-x", "-", "-r4999", "-r48001", "-r0",
                                         "-r-1"));

// A file's header sets the rate; the speed switches then act only on 8192 Hz.
class CommandLineWithFile : public testing::Test {
protected:
    void SetUp() override { resetSwitches(); }
    void TearDown() override { resetSwitches(); }

    // Writes a WAV file for rateHz, with 16384 zero bytes of data, into the test folder; the
    // parser takes the rate from its header.
    void writeSilence(const std::string& name, uint32_t rateHz) {
        testfiles::writeFile(dir / name, testwav::file(rateHz, 16, std::string(16384, '\0')));
    }

    testfiles::TempDir dir;
    // Members are built in declaration order, so dir exists before inDir uses its path, and inDir
    // is destroyed before dir.
    testfiles::WorkingDirectory inDir{dir.path()};
};

TEST_F(CommandLineWithFile, FastModeSpeedsUpAnEightKilohertzFile) {
    writeSilence("normal.wav", 8192);
    // The name has no .wav and the file is still found; the -f after it triples 8192 to 24576, at
    // index 2.
    parse({"normal", "-f"});
    EXPECT_EQ(wavInputMode, 1);
    EXPECT_EQ(sampleRate, 24576);
    EXPECT_EQ(rateIndex, 2);
}

TEST_F(CommandLineWithFile, AnyOtherFileRateCancelsFastMode) {
    writeSilence("cd.wav", 11025);
    // The 11025 Hz header read after -f replaces the fast rate and resets the index to 0.
    parse({"-f", "cd.wav"});
    EXPECT_EQ(sampleRate, 11025);
    EXPECT_EQ(rateIndex, 0);
}

TEST_F(CommandLineWithFile, TheLastFileAndLaterSwitchesDecideTheRate) {
    writeSilence("a.wav", 11025);
    writeSilence("b.wav", 16000);
    // With two files, the header of the later one decides.
    parse({"a.wav", "b.wav"});
    EXPECT_EQ(sampleRate, 16000);
    resetSwitches();
    // The -r8192 after the file restores the normal rate, so the -m that follows can double it to
    // 16384.
    parse({"a.wav", "-r8192", "-m"});
    EXPECT_EQ(sampleRate, 16384);
}

// An argument that begins with '/' is a file when it is the absolute path of
// an existing file, and a switch otherwise. "{dir}" in an argument stands for
// the test's folder, which holds normal.wav (8192 Hz) and cd.wav (11025 Hz).
struct SlashCase {
    // name labels the generated test; the other fields are what the parse should leave, with
    // wavInputMode 1 when a file was taken.
    const char* name;
    std::vector<std::string> arguments;
    int16_t wavInputMode;
    uint16_t sampleRate;
    int16_t rateIndex;
    int16_t skipWelcome;
};

void PrintTo(const SlashCase& c, std::ostream* out) {
    *out << c.name;
}

// Both test files exist before each case, so a {dir} path can name either of them.
class SlashArguments : public CommandLineWithFile, public testing::WithParamInterface<SlashCase> {
protected:
    void SetUp() override {
        CommandLineWithFile::SetUp();
        writeSilence("normal.wav", 8192);
        writeSilence("cd.wav", 11025);
    }

    // Replaces the first {dir} in each argument with the temporary folder's path; 5 is the length
    // of "{dir}". The copy leaves the case's own arguments unchanged.
    std::vector<std::string> withFolder(std::vector<std::string> arguments) const {
        for (std::string& argument : arguments) {
            if (const size_t at = argument.find("{dir}"); at != std::string::npos) {
                argument.replace(at, 5, dir.path().string());
            }
        }
        return arguments;
    }
};

TEST_P(SlashArguments, AreFilesWhenTheyNameOne) {
    const SlashCase& c = GetParam();
    parse(withFolder(c.arguments));
    EXPECT_EQ(wavInputMode, c.wavInputMode);
    EXPECT_EQ(sampleRate, c.sampleRate);
    EXPECT_EQ(rateIndex, c.rateIndex);
    EXPECT_EQ(skipWelcome, c.skipWelcome);
}

// An absolute path is taken with or without .wav. /f and /M stay switches and combine with a file
// as -f and -m do. /q and /v0 name no file, so no WAV input is set.
INSTANTIATE_TEST_SUITE_P(
    PathsAndSwitches, SlashArguments,
    testing::Values(SlashCase{"AbsolutePath", {"{dir}/cd.wav"}, 1, 11025, 0, 0},
                    SlashCase{"AbsolutePathWithoutExtension", {"{dir}/cd"}, 1, 11025, 0, 0},
                    SlashCase{"FastSwitchThenPath", {"/f", "{dir}/normal.wav"}, 1, 24576, 2, 0},
                    SlashCase{"PathThenMediumSwitch", {"{dir}/normal", "/M"}, 1, 16384, 1, 0},
                    SlashCase{"QuietSwitch", {"/q"}, 0, 8192, 0, 1},
                    SlashCase{"ScreenSwitchIsNoFile", {"/v0"}, 0, 8192, 0, 0}),
    [](const testing::TestParamInfo<SlashCase>& info) { return std::string(info.param.name); });

// Reuses the SlashArguments set-up, so the folder and both files exist; only each case's arguments
// are used.
class SlashArgumentExit : public SlashArguments {};

// Neither an existing file nor a known switch letter: the usage text.
TEST_P(SlashArgumentExit, EndsWithTheUsageCode) {
    const std::vector<std::string> arguments = withFolder(GetParam().arguments);
    // The path is built before the exit check, and only the parse runs in the child process.
    EXPECT_EXIT(parse(arguments), testing::ExitedWithCode(99), "");
}

// The Folder case shows that a directory, even one that exists, is not taken as a file.
INSTANTIATE_TEST_SUITE_P(NoFileNoSwitch, SlashArgumentExit,
                         testing::Values(SlashCase{"UnknownLetter", {"/zap"}, 0, 0, 0, 0},
                                         SlashCase{"MissingFile", {"{dir}/gone.wav"}, 0, 0, 0, 0},
                                         SlashCase{"Folder", {"{dir}"}, 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<SlashCase>& info) {
                             return std::string(info.param.name);
                         });

// The settings file in a fresh working directory, with the standard input
// at its end so that a notice never waits for a key.
class Settings : public testing::Test {
protected:
    // Keeps a copy of the real standard input, then points descriptor 0 at /dev/null so that any
    // wait for a key sees end of input at once. The temporary descriptor is closed because dup2
    // already holds it. scrambleSettings runs after the reset, so each test starts from values
    // that no file produces.
    void SetUp() override {
        savedInput = dup(STDIN_FILENO);
        const int empty = open("/dev/null", O_RDONLY);
        dup2(empty, STDIN_FILENO);
        close(empty);
        resetSwitches();
        scrambleSettings();
    }
    void TearDown() override {
        // Puts the saved standard input back and releases the copy, undoing SetUp.
        dup2(savedInput, STDIN_FILENO);
        close(savedInput);
        resetSwitches();
    }

    // Values no file gives, so that a test sees which ones were set.
    static void scrambleSettings() {
        longitudeDeg = latitudeDeg = 99.0;
        filterHz = 1.0f;
        lowCutHz = highCutHz = scrollAmountHz = emePeriodMin = -7;
        // Bounded by sizeof, so the text fits the buffer and stays terminated.
        std::snprintf(buttonState, sizeof buttonState, "xxxxxxxxx");
        inputGainReg = inputSourceReg = 77;
    }

    // readSettings with what it printed (the notices).
    std::string readAndCapture() {
        testing::internal::CaptureStdout();
        readSettings();
        // Flushes so that text readSettings left in stdout's buffer reaches the capture before it
        // is collected.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::string writeAndCapture() {
        testing::internal::CaptureStdout();
        writeSettings();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // The settings file sits in the test folder; readSettings and writeSettings reach it through
    // the working directory.
    std::string iniFile() { return testfiles::readFile(dir / "quorlex.ini"); }
    void writeIni(const std::string& text) { testfiles::writeFile(dir / "quorlex.ini", text); }

    // -1 until SetUp saves the real standard input.
    int savedInput = -1;
    testfiles::TempDir dir;
    testfiles::WorkingDirectory inDir{dir.path()};
};

// The comment block at the top of a written file, in CR LF form. None of its lines begins with a
// keyword, so reading skips them.
const std::string headerLines =
    " ------------- Initialization file for QUORLEX ----------------\r\n"
    "  Rows not beginning with a keyword will be treated as comments\r\n"
    " --------------------------------------------------------------\r\n\r\n"
    "   The Longitude value must be negative East of Greenwich.\r\n"
    "   The Latitude  value must be negative South of the Equator\r\n\r\n"
    "                   Put here your callsign\r\n\r\n";

// The defaults as written. Each line is 30 characters before CR LF, with the keyword padded on the
// right and the value on the left, a layout that currentFileWith relies on.
const std::string defaultSettingLines = "Longitude               -9.574\r\n"
                                        "Latitude                45.495\r\n"
                                        "Filter                    1000\r\n"
                                        "LowCut                      50\r\n"
                                        "HighCut                   4000\r\n"
                                        "ButtonState          101000001\r\n"
                                        "ScrollAmount               200\r\n"
                                        "InputGain                   22\r\n"
                                        "InputSource               Line\r\n"
                                        "EMEPeriod                    2\r\n";

// A current file: every keyword, with the given lines appended (a later
// line of the same keyword wins).
std::string currentFile(const std::string& extraLines = "") {
    return headerLines + defaultSettingLines + extraLines;
}

TEST_F(Settings, NoFileGivesTheDefaultsAndTheNotice) {
    const std::string shown = readAndCapture();
    EXPECT_NE(shown.find("The QUORLEX.INI file was not found in"), std::string::npos) << shown;
    EXPECT_DOUBLE_EQ(longitudeDeg, -9.574);
    EXPECT_DOUBLE_EQ(latitudeDeg, 45.495);
    EXPECT_EQ(filterHz, 1000.0f);
    EXPECT_EQ(lowCutHz, 50);
    EXPECT_EQ(highCutHz, 4000);
    EXPECT_STREQ(buttonState, "101000001");
    EXPECT_EQ(scrollAmountHz, 200);
    // The file values InputGain 22 and InputSource Line are held as the register values 176 and
    // 24.
    EXPECT_EQ(inputGainReg, 176);
    EXPECT_EQ(inputSourceReg, 24);
    EXPECT_EQ(emePeriodMin, 2);
    EXPECT_EQ(skipWelcome, 0); // the welcome notice follows later
    // The flags follow ButtonState digit by digit: 101000001 turns on the first, third and last
    // flags.
    const int16_t flags[] = {estimBlackman, smoothOn, scaleLog,  denoiserOn,  bandPassOn,
                             cwPeakOn,      trackOn,  markersOn, contrastHigh};
    EXPECT_EQ(std::vector<int16_t>(std::begin(flags), std::end(flags)),
              (std::vector<int16_t>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST_F(Settings, NoFileKeepsTheQuietSwitch) {
    // The no-file notice appears, yet an earlier -q is not undone.
    skipWelcome = 1;
    readAndCapture();
    EXPECT_EQ(skipWelcome, 1);
}

TEST_F(Settings, TheDefaultsFileIsTheDocumentedOneInDosForm) {
    readAndCapture();
    EXPECT_EQ(writeAndCapture(), "");
    // Writing the defaults gives exactly the header and default lines, CR LF included, and prints
    // nothing.
    EXPECT_EQ(iniFile(), headerLines + defaultSettingLines);
}

TEST_F(Settings, AnExistingFileIsReadWithoutANotice) {
    writeIni(currentFile());
    EXPECT_EQ(readAndCapture(), "");
    // Finding the file sets skipWelcome to 1, unlike the no-file case.
    EXPECT_EQ(skipWelcome, 1);
    EXPECT_EQ(lowCutHz, 50);
    EXPECT_EQ(emePeriodMin, 2);
    EXPECT_EQ(inputGainReg, 176);
}

TEST_F(Settings, KeywordsMatchInAnyCaseButNeedTheirBlank) {
    // Keywords match in any case, and extra blanks or trailing text after the value are accepted.
    // highcut=2000 has no blank after the keyword, so it is ignored and HighCut stays 4000.
    writeIni(currentFile("LOWCUT 300\r\nhighcut=2000\r\nfilter   700 Hz\r\n"));
    readAndCapture();
    EXPECT_EQ(lowCutHz, 300);
    EXPECT_EQ(highCutHz, 4000);
    EXPECT_EQ(filterHz, 700.0f);
}

TEST_F(Settings, LinesEndingInALineFeedAloneAreReadToo) {
    std::string text = currentFile("LowCut 300\r\n");
    std::string lfOnly;
    // Drops every CR so that each line ends in LF alone.
    for (const char c : text) {
        if (c != '\r') {
            lfOnly += c;
        }
    }
    writeIni(lfOnly);
    readAndCapture();
    EXPECT_EQ(lowCutHz, 300);
    EXPECT_EQ(emePeriodMin, 2);
}

TEST_F(Settings, LongLinesAreReadInPiecesOf80) {
    // The second piece of this line begins with a keyword and counts.
    writeIni(currentFile(std::string(80, '-') + "ScrollAmount 500\r\n" + std::string(79, '-') +
                         "ScrollAmount 600\r\n"));
    readAndCapture();
    // The first line has 80 dashes: its first 80-character piece is a comment, and the rest begins
    // with ScrollAmount, giving 500. The second line has 79 dashes, so its first piece takes the
    // S, the rest no longer begins with the keyword, and 600 is never read.
    EXPECT_EQ(scrollAmountHz, 500);
}

TEST_F(Settings, ALastLineWithoutLineEndIsNotRead) {
    // No CR LF follows LowCut 300, so the line is dropped and LowCut stays 50.
    writeIni(currentFile("LowCut 300"));
    readAndCapture();
    EXPECT_EQ(lowCutHz, 50);
}

struct RangeCase {
    const char* name;
    const char* lines; // appended to a current file
    // Expected values after reading. filterHz is a double so that 300.5 is written exactly; it is
    // compared as a float.
    double filterHz;
    int16_t lowCutHz, highCutHz, scrollAmountHz, emePeriodMin;
    // Register values, such as the defaults 176 and 24.
    uint8_t inputGainReg, inputSourceReg;
};

// Names a failure by the appended lines, so the offending text is shown.
void PrintTo(const RangeCase& c, std::ostream* out) {
    *out << c.lines;
}

class SettingsRanges : public Settings, public testing::WithParamInterface<RangeCase> {};

TEST_P(SettingsRanges, HoldEachValueToItsRange) {
    const RangeCase& c = GetParam();
    writeIni(currentFile(c.lines));
    readAndCapture();
    EXPECT_FLOAT_EQ(filterHz, static_cast<float>(c.filterHz));
    EXPECT_EQ(lowCutHz, c.lowCutHz);
    EXPECT_EQ(highCutHz, c.highCutHz);
    EXPECT_EQ(scrollAmountHz, c.scrollAmountHz);
    EXPECT_EQ(emePeriodMin, c.emePeriodMin);
    EXPECT_EQ(inputGainReg, c.inputGainReg);
    EXPECT_EQ(inputSourceReg, c.inputSourceReg);
}

// Filter must lie strictly between 300 and 4000: 300.5 is kept, while 300, 4000 and an empty value
// fall back to 1000. LowCut must be above 20 and below 3800, and 65836 is rejected, not taken as
// its low 16 bits (300). The band must be at least 50 wide, so 3000..3020 resets both edges to 50
// and 4000. ScrollAmount 99 falls back. EMEPeriod accepts 0 but not 11 or -1. InputGain is clamped
// to 248 or 0 instead of reset. Mic and Microphone give 1, and any other source gives 24.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRanges,
    testing::Values(
        RangeCase{"FilterAtLowerLimit", "Filter 300\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"FilterJustInside", "Filter 300.5\r\n", 300.5, 50, 4000, 200, 2, 176, 24},
        RangeCase{"FilterAtUpperLimit", "Filter 4000\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"FilterEmpty", "Filter \r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"LowCutRange", "LowCut 21\r\n", 1000, 21, 4000, 200, 2, 176, 24},
        RangeCase{"LowCutBelow", "LowCut 20\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"LowCutTop", "LowCut 3799\r\nHighCut 3999\r\n", 1000, 3799, 3999, 200, 2, 176,
                  24},
        RangeCase{"LowCutAbove", "LowCut 3800\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"LowCutHugeDoesNotWrapIntoRange", "LowCut 65836\r\n", 1000, 50, 4000, 200, 2, 176,
                  24},
        RangeCase{"HighCutFallsBackTo4000", "HighCut 4000\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"BandNarrowerThan50", "LowCut 3000\r\nHighCut 3020\r\n", 1000, 50, 4000, 200, 2,
                  176, 24},
        RangeCase{"BandOf50", "LowCut 3000\r\nHighCut 3050\r\n", 1000, 3000, 3050, 200, 2, 176, 24},
        RangeCase{"ScrollRange", "ScrollAmount 2000\r\n", 1000, 50, 4000, 2000, 2, 176, 24},
        RangeCase{"ScrollBelow", "ScrollAmount 99\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"EmeZero", "EMEPeriod 0\r\n", 1000, 50, 4000, 200, 0, 176, 24},
        RangeCase{"EmeAbove", "EMEPeriod 11\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"EmeNegative", "EMEPeriod -1\r\n", 1000, 50, 4000, 200, 2, 176, 24},
        RangeCase{"GainTop", "InputGain 31\r\n", 1000, 50, 4000, 200, 2, 248, 24},
        RangeCase{"GainAbove", "InputGain 40\r\n", 1000, 50, 4000, 200, 2, 248, 24},
        RangeCase{"GainNegative", "InputGain -3\r\n", 1000, 50, 4000, 200, 2, 0, 24},
        RangeCase{"SourceMic", "InputSource mic\r\n", 1000, 50, 4000, 200, 2, 176, 1},
        RangeCase{"SourceMicrophone", "InputSource Microphone\r\n", 1000, 50, 4000, 200, 2, 176, 1},
        RangeCase{"SourceAux", "InputSource Aux\r\n", 1000, 50, 4000, 200, 2, 176, 24}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(Settings, AShortButtonStateTurnsTheRestOff) {
    // ButtonState 11 sets the first two flags and clears the other seven, and the string is kept
    // as given.
    writeIni(currentFile("ButtonState 11\r\n"));
    readAndCapture();
    const int16_t flags[] = {estimBlackman, smoothOn, scaleLog,  denoiserOn,  bandPassOn,
                             cwPeakOn,      trackOn,  markersOn, contrastHigh};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(flags[k], k < 2 ? 1 : 0) << k;
    }
    EXPECT_STREQ(buttonState, "11");
}

TEST_F(Settings, LongValuesAreCutToTheirSlots) {
    writeIni(currentFile("ButtonState 0101010101111\r\nLatitude 12.34567890123456789999\r\n"));
    readAndCapture();
    // Only nine digits are kept; the ninth is 0, so contrastHigh is off.
    EXPECT_STREQ(buttonState, "010101010");
    EXPECT_EQ(contrastHigh, 0);
    EXPECT_DOUBLE_EQ(latitudeDeg, 12.3456789012345678); // its first 19 characters
}

// The documented file with one setting line's value replaced, the line
// keeping its 30 characters.
std::string currentFileWith(const std::string& keyword, const std::string& value) {
    // find takes the first match, so this works only for keywords that do not appear in
    // headerLines, such as the two used here. Thirty characters are overwritten, with the keyword
    // left-justified in 15 and the value right-justified in 15. replaced holds those 30 characters
    // plus the terminator.
    std::string text = currentFile();
    const size_t line = text.find(keyword);
    char replaced[31];
    std::snprintf(replaced, sizeof replaced, "%-15s%15s", keyword.c_str(), value.c_str());
    return text.replace(line, 30, replaced);
}

TEST_F(Settings, OutOfRangeLevelAndSourceAreWrittenBackAsUsed) {
    writeIni(currentFileWith("InputGain", "40"));
    readAndCapture();
    writeAndCapture();
    // InputGain 40 is stored clamped, so it is written back as 31.
    EXPECT_EQ(iniFile(), currentFileWith("InputGain", "31"));

    writeIni(currentFileWith("InputSource", "Aux"));
    readAndCapture();
    writeAndCapture();
    // Aux becomes the default register, so the written file matches the defaults, with InputSource
    // Line.
    EXPECT_EQ(iniFile(), currentFile());
}

TEST_F(Settings, ContrastFollowsItsButtonAndTheSpeedMode) {
    writeIni(currentFile("ButtonState 000000001\r\n"));
    rateIndex = 2;
    readAndCapture();
    // At index 2 with the contrast button on, gain is 0.15 and exponent 0.8. At index 1, gain is
    // 0.2. With contrast off, gain is 0.05 and exponent 0.5. readSettings applies these itself,
    // and setContrastParameters recomputes them from rateIndex and contrastHigh.
    EXPECT_FLOAT_EQ(contrastGain, 0.15f);
    EXPECT_FLOAT_EQ(contrastExponent, 0.8f);
    rateIndex = 1;
    setContrastParameters();
    EXPECT_FLOAT_EQ(contrastGain, 0.2f);
    contrastHigh = 0;
    setContrastParameters();
    EXPECT_FLOAT_EQ(contrastGain, 0.05f);
    EXPECT_FLOAT_EQ(contrastExponent, 0.5f);
}

// A file written before EMEPeriod existed: its values count, the three
// newest settings get fixed values, and the file is replaced at the end.
TEST_F(Settings, AnOlderVersionsFileIsReplaced) {
    std::string old = headerLines;
    for (const char* line :
         {"Longitude 10.5\r\n", "Latitude -33.25\r\n", "Filter 800\r\n", "LowCut 300\r\n",
          "HighCut 2700\r\n", "ButtonState 000000011\r\n", "ScrollAmount 500\r\n",
          "InputGain 10\r\n", "InputSource Mic\r\n", "My call sign is N0CALL\r\n"}) {
        old += line;
    }
    writeIni(old);
    const std::string shown = readAndCapture();
    EXPECT_NE(shown.find("current directory was of a previous"), std::string::npos) << shown;
    // The older file is removed after reading, so the later write creates it anew.
    EXPECT_FALSE(std::filesystem::exists(dir / "quorlex.ini"));
    EXPECT_EQ(skipWelcome, 1);
    EXPECT_DOUBLE_EQ(longitudeDeg, 10.5);
    EXPECT_EQ(lowCutHz, 300);
    EXPECT_EQ(highCutHz, 2700);
    // ButtonState 000000011 turns on the eighth flag, markersOn.
    EXPECT_EQ(markersOn, 1);
    EXPECT_EQ(inputGainReg, 176);
    EXPECT_EQ(inputSourceReg, 24);
    EXPECT_EQ(emePeriodMin, 1);

    writeAndCapture();
    const std::string renewed = iniFile();
    // The new file starts with the full header and holds each value in the 30-character layout.
    EXPECT_EQ(renewed.substr(0, headerLines.size()), headerLines);
    EXPECT_NE(renewed.find("LowCut                     300\r\n"), std::string::npos) << renewed;
    EXPECT_NE(renewed.find("EMEPeriod                    1\r\n"), std::string::npos) << renewed;
}

TEST_F(Settings, AMissingLastLineEndMakesTheFileLookOld) {
    std::string text = currentFile();
    // Without the final CR LF the EMEPeriod line is not read, so the file counts as an older
    // version and EMEPeriod becomes 1.
    text.resize(text.size() - 2); // EMEPeriod is the last line
    writeIni(text);
    const std::string shown = readAndCapture();
    EXPECT_NE(shown.find("of a previous"), std::string::npos);
    EXPECT_EQ(emePeriodMin, 1);
}

// The rewrite keeps every line where it is: each keyword line gets its new
// value in a field as wide as the line's own room.
TEST_F(Settings, ExistingFilesAreRewrittenInPlace) {
    const std::string highCutLine = "HighCut  3000 Hz, the upper edge";
    const std::string before = "My station: N0CALL\r\n"
                               "longitude 1\r\n"
                               "LowCut 50\r\n" +
                               highCutLine + "\r\n" +
                               "ButtonState  1\r\n"
                               "EMEPeriod 2\n"
                               "Filter 800";
    writeIni(before);
    readAndCapture();
    longitudeDeg = -123.4567;
    lowCutHz = 3799;
    // HighCut's room runs to the end of its 32-character line: after "HighCut " that leaves a
    // field of 24, with 3999 right-aligned.
    highCutHz = 3999;
    std::snprintf(buttonState, sizeof buttonState, "110000000");
    emePeriodMin = 10;
    filterHz = 1234.0f;
    // Keywords are written in their standard case, so longitude becomes Longitude, and nothing is
    // printed.
    EXPECT_EQ(writeAndCapture(), "");
    const std::string after = iniFile();
    EXPECT_EQ(after, "My station: N0CALL\r\n"
                     "Longitude -\r\n" // a field of 1 for "-123.457"
                     "LowCut 37\r\n"   // 9 characters: a field of 2
                     "HighCut " +
                         std::string(highCutLine.size() - 8 - 4, ' ') + "3999\r\n" +
                         "ButtonState 11\r\n"
                         "EMEPeriod 1\n" // its own line end, so a field of 1
                         "Filter 800");  // never read, never rewritten
    EXPECT_EQ(after.size(), before.size());
}

TEST_F(Settings, KeywordsTheFileLacksAreNotAdded) {
    writeIni("LowCut 300\r\nEMEPeriod 3\r\n");
    readAndCapture();
    writeAndCapture();
    // A file holding only two keywords is written back with only those two.
    EXPECT_EQ(iniFile(), "LowCut 300\r\nEMEPeriod 3\r\n");
}

// A folder of that name is neither the settings nor an older version's
// file: it is told, left alone, and the defaults are used.
TEST_F(Settings, AFolderNamedLikeTheFileIsLeftAloneAndTold) {
    std::filesystem::create_directory(dir / "quorlex.ini");
    const std::string shown = readAndCapture();
    EXPECT_NE(shown.find("QUORLEX.INI is not a file"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("previous"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("not found"), std::string::npos) << shown;
    EXPECT_EQ(lowCutHz, 50);
    EXPECT_STREQ(buttonState, "101000001");
    // A write that fails prints exactly this text, with a blank line before it.
    EXPECT_EQ(writeAndCapture(), "\nUnable to write to QUORLEX.INI\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "quorlex.ini"));
    // A single entry means no other file was left beside the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "nothing left beside it";
}

// The new text replaces the file a link points to; the link and the
// file's permissions stay.
TEST_F(Settings, ALinkedFileIsRewrittenThroughItsLinkWithItsMode) {
    std::filesystem::create_directory(dir / "shared");
    testfiles::writeFile(dir / "shared" / "station.ini", currentFile());
    std::filesystem::permissions(dir / "shared" / "station.ini",
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read);
    // The link is relative and resolves from the test folder to shared/station.ini.
    std::filesystem::create_symlink("shared/station.ini", dir / "quorlex.ini");
    readAndCapture();
    lowCutHz = 300;
    EXPECT_EQ(writeAndCapture(), "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "quorlex.ini"));
    std::string expected = currentFile();
    expected.replace(expected.find("LowCut                      50"), 30,
                     "LowCut                     300");
    // Only the LowCut line changes, in the 30-character layout.
    EXPECT_EQ(testfiles::readFile(dir / "shared" / "station.ini"), expected);
    // The owner read/write and group read mode set before reading is still there after the
    // rewrite.
    EXPECT_EQ(std::filesystem::status(dir / "shared" / "station.ini").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shared"),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left";
}

} // namespace
