// The real binary's answers to its command line and to WAV files it cannot
// use: exact texts on the standard output and exact exit codes.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/wav_files.h"

namespace {

const std::string noDriverText = "No graphics driver found\n"
                                 "QUORLEX will be terminated.\n\n"
                                 "press a key...\n";

const std::string usageText = "\nKnown switches are :\n\n"
                              "\t -v0      640 x 480 screen resolution\n"
                              "\t -v1      800 x 600 screen resolution\n"
                              "\t -f       fast   speed mode\n"
                              "\t -m       medium speed mode\n";

// Every test gets a fresh fixture, so each run has its own empty temporary directory as the
// working directory, and bare file names on the command line are looked up there.
class Cli : public testing::Test {
protected:
    // Runs the binary once and waits for its result, with no sound device needed (the dummy SDL
    // driver) and no display, so a run that passes every start-up check ends at the graphics with
    // noDriverText.
    testprocess::ProgramResult runQuorlex(const std::vector<std::string>& arguments) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_BINARY;
        run.arguments = arguments;
        run.workingDirectory = dir.path().string();
        // A card, but no display: a run that gets through the start-up stops
        // at the graphics (the whole program in a window is display_test's).
        run.environment["BLASTER"] = "A220 I5 D1 H5 T6";
        run.environment["SDL_AUDIODRIVER"] = "dummy";
        run.environment["SDL_VIDEODRIVER"] = std::nullopt;
        run.environment["DISPLAY"] = std::nullopt;
        run.environment["WAYLAND_DISPLAY"] = std::nullopt;
        run.timeLimit = std::chrono::seconds(20);
        return testprocess::runProgram(run);
    }

    // Names are relative to the directory the program runs in, so a test can pass the same bare
    // name as an argument.
    void writeFile(const std::string& name, const std::string& bytes) {
        testfiles::writeFile(dir / name, bytes);
    }

    // The output and the exit code must match exactly, and the standard error must stay empty,
    // since every message the program gives goes to the standard output; a failure prints the
    // whole result.
    void expectEnd(const std::vector<std::string>& arguments, const std::string& output,
                   int exitCode) {
        const testprocess::ProgramResult result = runQuorlex(arguments);
        EXPECT_EQ(result.standardOutput, output) << testprocess::describe(result);
        EXPECT_EQ(result.exitCode, exitCode) << testprocess::describe(result);
        EXPECT_EQ(result.standardError, "");
    }

    // A current settings file: no notices, so a run that starts up prints
    // nothing until the graphics.
    void writeCurrentSettings() { writeFile("quorlex.ini", "EMEPeriod 2\r\n"); }

    testfiles::TempDir dir;
};

// Both '-' and '/' start a switch.
TEST_F(Cli, QuestionMarkShowsTheUsage) {
    expectEnd({"-?"}, usageText, 99);
    expectEnd({"/?"}, usageText, 99);
}

// Only the letter after the prefix is named, upper-cased: "/zap" is reported as -Z. The valid "-q"
// before it is passed over, and the usage text follows the complaint.
TEST_F(Cli, UnknownSwitchIsNamedInUpperCase) {
    expectEnd({"-x"}, "\nSorry, cannot make sense of -X\n" + usageText, 99);
    expectEnd({"-q", "/zap"}, "\nSorry, cannot make sense of -Z\n" + usageText, 99);
}

// The rate is checked against 5000 to 48000 Hz inclusive: 4999 and 48001 fall one step outside,
// and 0 is refused like any other out-of-range value.
TEST_F(Cli, RatesTheCardCannotProduceAreRefused) {
    expectEnd({"-r4999"},
              "\nSorry, cannot use a sample rate of 4999 Hz: 5000 to 48000 Hz only\n" + usageText,
              99);
    expectEnd({"-r0"},
              "\nSorry, cannot use a sample rate of 0 Hz: 5000 to 48000 Hz only\n" + usageText, 99);
    expectEnd({"-r48001"},
              "\nSorry, cannot use a sample rate of 48001 Hz: 5000 to 48000 Hz only\n" + usageText,
              99);
}

// Each set of switches is accepted and the run reaches the graphics (exit code 1); "-v5" passes
// although the usage lists only v0 and v1. With the current settings file written first, nothing
// is printed before noDriverText.
TEST_F(Cli, AcceptedSwitchesRunOnWithoutComplaint) {
    writeCurrentSettings();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-v5"}, {"-r16000", "-f"}, {"-q", "-m", "-v0"}}) {
        expectEnd(arguments, noDriverText, 1);
    }
}

// With no settings file, the output must begin with the version line and the notice (rfind at 0
// tests for a prefix), and the run still goes on to the graphics.
TEST_F(Cli, AFirstRunShowsTheNotice) {
    const testprocess::ProgramResult result = runQuorlex({"-q"});
    EXPECT_EQ(result.exitCode, 1) << testprocess::describe(result);
    EXPECT_EQ(result.standardOutput.rfind("QUORLEX 2.21\nThe QUORLEX.INI file was not found in", 0),
              0u)
        << testprocess::describe(result);
    EXPECT_NE(result.standardOutput.find(noDriverText), std::string::npos)
        << testprocess::describe(result);
}

// Silence at 8192 Hz, 16 bits, of the given number of samples.
std::string silence16(size_t samples) {
    // Two zero bytes per 16-bit sample, so 8192 samples make 16384 bytes of data.
    return testwav::file(8192, 16, std::string(2 * samples, '\0'));
}

// 8192 samples is the fewest that runs on; the OneSampleShort cases, with 8191, end with code 3.
TEST_F(Cli, AUsableFileRunsOn) {
    writeCurrentSettings();
    writeFile("good.wav", silence16(8192));
    expectEnd({"good"}, noDriverText, 1);
}

// The way a Linux user names a file: by its absolute path, with or without
// ".wav"; the program opens it rather than reading '/' as a switch.
TEST_F(Cli, AFileNamedByItsAbsolutePathIsOpened) {
    writeCurrentSettings();
    writeFile("good.wav", silence16(8192));
    writeFile("short.wav", silence16(100));
    // "/f" is taken as the fast switch, while the absolute path, though it also starts with '/',
    // is opened as a file, with ".wav" added.
    expectEnd({"/f", (dir / "good").string()}, noDriverText, 1);
    const std::string shortPath = (dir / "short.wav").string();
    // The message names the file by the full path as given, and a file that is too short ends with
    // code 3, not the 8 of the format errors.
    expectEnd({shortPath},
              "\nFile " + shortPath + " is too short (fewer than 8192 samples), quitting...\n", 3);
}

// When fileName is empty nothing is written, so the argument names a file that does not exist.
struct FileCase {
    const char* name;
    const char* argument;
    const char* fileName; // written with contents, unless empty
    std::string contents;
    std::string output;
    int exitCode;
};

// GoogleTest uses this to print a parameter; it shows only the case's name rather than its file
// contents, which run to tens of kilobytes.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.name;
}

class CliFiles : public Cli, public testing::WithParamInterface<FileCase> {};

TEST_P(CliFiles, EndWithTheirMessageAndCode) {
    const FileCase& c = GetParam();
    // An empty C string means there is no file to write.
    if (*c.fileName != '\0') {
        writeFile(c.fileName, c.contents);
    }
    expectEnd({c.argument}, c.output, c.exitCode);
}

// 124 characters plus ".wav" make 128. This is reported as a read error rather than as a missing
// file.
const std::string longName(124, 'n'); // 128 characters with ".wav": one too many

// The ".wav" extension is added only when the last part of the path, after '/' or '\', has no dot,
// so "dir.x" does not count. A trailing dot or any other extension keeps the name as given. Every
// case here ends with code 8 except the too-short files, which end with 3. Each test is named
// after its case.
INSTANTIATE_TEST_SUITE_P(
    WavErrors, CliFiles,
    testing::Values(
        FileCase{"NotFoundGetsExtension", "missing", "", "",
                 "\nFile missing.wav not found, quitting...\n", 8},
        FileCase{"BackslashSeparatesTheLastPart", "dir.x\\test", "", "",
                 "\nFile dir.x\\test.wav not found, quitting...\n", 8},
        FileCase{"SlashSeparatesTheLastPart", "./dir.x/test", "", "",
                 "\nFile ./dir.x/test.wav not found, quitting...\n", 8},
        FileCase{"TrailingDotKeepsTheName", "test.", "", "",
                 "\nFile test. not found, quitting...\n", 8},
        FileCase{"OtherExtensionKept", "test.snd", "", "",
                 "\nFile test.snd not found, quitting...\n", 8},
        FileCase{"NameTooLong", longName.c_str(), "", "",
                 "\nError reading file " + longName + ", quitting...\n", 8},
        FileCase{"TooShortForAHeader", "tiny.wav", "tiny.wav", std::string(19, 'x'),
                 "\nError reading file tiny.wav, quitting...\n", 8},
        FileCase{"FormatChunkCutOff", "cut.wav", "cut.wav",
                 testwav::header(16, 1, 8192, 16).substr(0, 40),
                 "\nError reading file cut.wav, quitting...\n", 8},
        FileCase{"FormatChunkTooLong", "long.wav", "long.wav",
                 testwav::header(60, 1, 8192, 16) + std::string(20000, '\0'),
                 "\nError reading file long.wav, quitting...\n", 8},
        FileCase{"ListChunkBeforeData", "list.wav", "list.wav",
                 testwav::header(16, 1, 8192, 16, "LIST") + std::string(20000, '\0'),
                 "File list.wav has an invalid format...quit\n", 8},
        FileCase{"Stereo", "stereo.wav", "stereo.wav",
                 testwav::header(16, 2, 8192, 16) + std::string(40000, '\0'),
                 "\nSorry, stereo WAV files are not supported...quit\n", 8},
        FileCase{"TwentyFourBits", "deep.wav", "deep.wav",
                 testwav::header(16, 1, 8192, 24) + std::string(30000, '\0'),
                 "\nSorry, Quorlex can manage only .wav files with 8 or 16 bits/sample.\n"
                 "deep.wav has 24 bits/sample.\n",
                 8},
        FileCase{"RateTooLow", "slow.wav", "slow.wav",
                 testwav::file(4000, 16, std::string(20000, '\0')),
                 "\nSorry, slow.wav has a sample rate of 4000 Hz; Quorlex can manage only 5000 "
                 "to 48000 Hz.\n",
                 8},
        FileCase{"RateTooHigh", "fast.wav", "fast.wav",
                 testwav::file(96000, 16, std::string(20000, '\0')),
                 "\nSorry, fast.wav has a sample rate of 96000 Hz; Quorlex can manage only "
                 "5000 to 48000 Hz.\n",
                 8},
        FileCase{"OneSampleShort16", "short.wav", "short.wav", silence16(8191),
                 "\nFile short.wav is too short (fewer than 8192 samples), quitting...\n", 3},
        FileCase{"OneSampleShort8", "short8.wav", "short8.wav",
                 testwav::file(8192, 8, std::string(8191, '\x80')),
                 "\nFile short8.wav is too short (fewer than 8192 samples), quitting...\n", 3}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

} // namespace
