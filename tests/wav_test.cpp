/*
 * Checks the WAV side of the program in three groups. parseWavHeader is run against a table of
 * built headers and against random bytes. A WAV file is read into two halves that the frame loop
 * converts one 1024-sample quarter at a time and then refills. Recording writes 2048-byte blocks
 * into a file whose header sizes follow the data. The input and recording functions keep their
 * state in globals such as sampleRate, recordName and the open file, so each fixture's TearDown
 * puts sampleRate back to 8192, and WavRecording also finishes any recording there.
 */
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <gtest/gtest.h>

#include "config/command_line.h"
#include "e2e/support/files.h"
#include "e2e/support/wav_files.h"
#include "wav/recording.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The byte count goes in with the pointer, so the truncated headers in the table test that the
// parser stays inside the given length.
WavHeaderResult parse(const std::string& bytes, WavFormat& format) {
    return parseWavHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format);
}

// name becomes the gtest parameter suffix, so it must be a valid identifier; what is the readable
// text shown by PrintTo and in failure messages.
struct HeaderCase {
    const char* name;
    const char* what;
    std::string header;
    WavHeaderResult expected;
    uint16_t rateHz; // checked when the result is ok
};

// gtest finds this by argument-dependent lookup and prints the case's description instead of
// dumping the struct's bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.what;
}

class HeaderTable : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTable, GivesTheDocumentedResult) {
    const HeaderCase& c = GetParam();
    WavFormat format;
    EXPECT_EQ(parse(c.header, format), c.expected) << c.what;
    // Only an ok result fills the format, and dataStart must then equal the whole header length:
    // the data begins right where the built header ends.
    if (c.expected == WavHeaderResult::ok) {
        EXPECT_EQ(format.sampleRateHz, c.rateHz) << c.what;
        EXPECT_EQ(format.dataStart, c.header.size()) << c.what;
    }
}

std::string truncated(const std::string& bytes, size_t length) {
    return bytes.substr(0, length);
}

// The rates accepted run from 5000 to 48000 Hz. 96000 is 0x17700, whose low 16 bits, 0x7700 =
// 30464, would fall inside that range, so the case shows the full 32-bit rate is compared.
// Likewise fmtSize 0x10010 must be taken as 0x0010 = 16. The names passed through the last lambda
// are the test names gtest reports.
INSTANTIATE_TEST_SUITE_P(
    WavHeader, HeaderTable,
    testing::Values(
        HeaderCase{"Plain16Bit", "plain 16-bit", testwav::header(16, 1, 8192, 16),
                   WavHeaderResult::ok, 8192},
        HeaderCase{"Plain8Bit", "plain 8-bit", testwav::header(16, 1, 8192, 8), WavHeaderResult::ok,
                   8192},
        HeaderCase{"FormatChunk18", "18-byte format chunk", testwav::header(18, 1, 8192, 16),
                   WavHeaderResult::ok, 8192},
        HeaderCase{"FormatChunk52", "largest format chunk that fits",
                   testwav::header(52, 1, 8192, 16), WavHeaderResult::ok, 8192},
        HeaderCase{"FormatChunk53", "format chunk too long for the header area",
                   testwav::header(53, 1, 8192, 16), WavHeaderResult::unreadable, 0},
        HeaderCase{"FmtSizeHighBits", "only the low 16 bits of fmtSize count",
                   testwav::header(0x10010, 1, 8192, 16), WavHeaderResult::ok, 8192},
        HeaderCase{"DataIdAnyCase", "data id in any case", testwav::header(16, 1, 8192, 16, "DaTa"),
                   WavHeaderResult::ok, 8192},
        HeaderCase{"ListChunk", "LIST chunk before the data",
                   testwav::header(16, 1, 8192, 16, "LIST"), WavHeaderResult::invalidFormat, 0},
        HeaderCase{"ZeroChannels", "no channels given", testwav::header(16, 0, 8192, 16),
                   WavHeaderResult::ok, 8192},
        HeaderCase{"Stereo", "stereo", testwav::header(16, 2, 8192, 16), WavHeaderResult::stereo,
                   0},
        HeaderCase{"Bits24", "24 bits", testwav::header(16, 1, 8192, 24),
                   WavHeaderResult::unsupportedBits, 0},
        HeaderCase{"Rate11025", "11025 Hz", testwav::header(16, 1, 11025, 16), WavHeaderResult::ok,
                   11025},
        HeaderCase{"Rate96000", "96000 Hz, not its low 16 bits (30464)",
                   testwav::header(16, 1, 96000, 16), WavHeaderResult::unsupportedRate, 0},
        HeaderCase{"Rate5000", "lowest rate", testwav::header(16, 1, 5000, 16), WavHeaderResult::ok,
                   5000},
        HeaderCase{"Rate44100", "44100 Hz", testwav::header(16, 1, 44100, 16), WavHeaderResult::ok,
                   44100},
        HeaderCase{"Rate48000", "highest rate", testwav::header(16, 1, 48000, 16),
                   WavHeaderResult::ok, 48000},
        HeaderCase{"Rate4999", "rate below the card's range", testwav::header(16, 1, 4999, 16),
                   WavHeaderResult::unsupportedRate, 0},
        HeaderCase{"Rate48001", "rate above the card's range", testwav::header(16, 1, 48001, 16),
                   WavHeaderResult::unsupportedRate, 0},
        HeaderCase{"Rate0", "rate 0", testwav::header(16, 1, 0, 16),
                   WavHeaderResult::unsupportedRate, 0},
        HeaderCase{"Bytes19", "19 bytes", truncated(testwav::header(16, 1, 8192, 16), 19),
                   WavHeaderResult::unreadable, 0},
        HeaderCase{"DataSizeCutOff", "data size cut off",
                   truncated(testwav::header(16, 1, 8192, 16), 43), WavHeaderResult::unreadable, 0},
        // With no format body the "data" id sits over the channel count.
        HeaderCase{"EmptyFormatChunk", "empty format chunk", testwav::header(0, 1, 8192, 16),
                   WavHeaderResult::stereo, 0}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A refused value is still written into the format, so the caller can report it: 12 bits is not an
// accepted size, and 4000 Hz is below the lowest rate of 5000.
TEST(WavHeader, ReportsTheValueThatWasRefused) {
    WavFormat format;
    EXPECT_EQ(parse(testwav::header(16, 1, 8192, 12), format), WavHeaderResult::unsupportedBits);
    EXPECT_EQ(format.bitsPerSample, 12);
    EXPECT_EQ(parse(testwav::header(16, 1, 4000, 16), format), WavHeaderResult::unsupportedRate);
    EXPECT_EQ(format.sampleRateHz, 4000);
}

// Any bytes at all: a result, and no read outside the buffer (the sanitizer
// build watches that).
TEST(WavHeader, SurvivesArbitraryBytes) {
    // A fixed seed makes a failing round reproduce on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 99 bytes, so every truncation point of a header is hit many times.
        Bytes bytes(random() % 100);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        // On even rounds bytes 16 to 19, the little-endian fmtSize, become a value below 64.
        // Without this, the random 32-bit lengths would rarely be plausible.
        if (bytes.size() >= 20 && round % 2 == 0) {
            bytes[17] = bytes[18] = bytes[19] = 0; // a small fmtSize now and then
            bytes[16] = static_cast<uint8_t>(random() % 64);
        }
        WavFormat format;
        const WavHeaderResult result = parseWavHeader(bytes.data(), bytes.size(), format);
        // dataStart has meaning only on ok, and it must never point past the buffer.
        if (result == WavHeaderResult::ok) {
            EXPECT_LE(format.dataStart, bytes.size());
        }
    }
}

// WAV files written into a fresh directory, opened as the command line would.
class WavInput : public testing::Test {
protected:
    // Returns the path as a string for openInputFile, which takes a C string.
    std::string writeWav(const std::string& name, uint32_t rateHz, uint16_t bits,
                         const Bytes& samples) {
        const auto path = dir / name;
        testfiles::writeFile(path, testwav::file(rateHz, bits, {samples.begin(), samples.end()}));
        return path.string();
    }

    // 16-bit samples: every sample of half k holds the value k + 1, so that
    // each converted block names the half it came from.
    std::string writeHalves16(const std::string& name, int halves, int extraSamples = 0) {
        // One half is 4096 samples, 8192 bytes at 16 bits, so half k is filled entirely with k +
        // 1.
        Bytes samples;
        for (int half = 0; half < halves; ++half) {
            appendSamples(samples, 4096, static_cast<int16_t>(half + 1));
        }
        // extraSamples of value 100 follow the whole halves and make a last, partial half.
        appendSamples(samples, extraSamples, 100);
        return writeWav(name, 8192, 16, samples);
    }

    // Low byte first, the order of WAV sample data.
    static void appendSamples(Bytes& samples, int count, int16_t value) {
        for (int i = 0; i < count; ++i) {
            samples.push_back(static_cast<uint8_t>(value & 0xFF));
            samples.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        }
    }

    // Value of the first sample of each quarter of the half being played,
    // then the refill, as the frame drawing does it.
    std::vector<float> playFrames(int frames) {
        std::vector<float> firstSamples;
        float block[1024];
        for (int frame = 0; frame < frames; ++frame) {
            // Only quarter 0 is converted, so block[0] is the half's first sample, which
            // writeHalves16 makes equal to the half's number plus one.
            convertFileBlock(block, 0, 1024);
            firstSamples.push_back(block[0]);
            readNextHalf();
        }
        return firstSamples;
    }

    // openInputFile sets the global sampleRate from the header (11025 in one test), and later
    // tests must not inherit it.
    void TearDown() override { sampleRate = 8192; }

    testfiles::TempDir dir;
};

// 8-bit samples are unsigned with 0x80 as silence: 0x00 gives -128, 0xFF gives 127 and 0x81 gives
// 1. They are not scaled up to the 16-bit range. Index 1024 + 5 is sample 5 of quarter 1.
TEST_F(WavInput, Converts8BitSamplesAroundTheirMiddle) {
    Bytes samples(8192, 0x80);
    samples[0] = 0x00;
    samples[1] = 0xFF;
    samples[2] = 0x80;
    samples[1024 + 5] = 0x81;
    openInputFile(writeWav("eight.wav", 8192, 8, samples).c_str());
    float block[1024];
    convertFileBlock(block, 0, 1024);
    EXPECT_EQ(block[0], -128.0f);
    EXPECT_EQ(block[1], 127.0f);
    EXPECT_EQ(block[2], 0.0f);
    convertFileBlock(block, 1, 1024);
    EXPECT_EQ(block[5], 1.0f);
}

// 16-bit values come through unchanged. 3 + (3072 - 3) samples come before 1234, so it sits at
// sample 3072 = 3 * 1024, the first of quarter 3. 8192 - 3073 zeros complete two halves.
TEST_F(WavInput, Converts16BitSamplesUnscaled) {
    Bytes samples;
    appendSamples(samples, 1, INT16_MIN);
    appendSamples(samples, 1, INT16_MAX);
    appendSamples(samples, 1, -1);
    appendSamples(samples, 3072 - 3, 0);
    appendSamples(samples, 1, 1234); // first sample of quarter 3
    appendSamples(samples, 8192 - 3073, 0);
    openInputFile(writeWav("sixteen.wav", 8192, 16, samples).c_str());
    float block[1024];
    convertFileBlock(block, 0, 1024);
    EXPECT_EQ(block[0], -32768.0f);
    EXPECT_EQ(block[1], 32767.0f);
    EXPECT_EQ(block[2], -1.0f);
    convertFileBlock(block, 3, 1024);
    EXPECT_EQ(block[0], 1234.0f);
}

TEST_F(WavInput, TakesTheRateFromTheHeader) {
    // 16384 bytes hold 8192 16-bit samples, two full halves.
    Bytes samples(8192 * 2, 0);
    openInputFile(writeWav("rate.wav", 11025, 16, samples).c_str());
    EXPECT_EQ(sampleRate, 11025);
}

TEST_F(WavInput, AppendsTheExtensionWhenTheNameHasNone) {
    writeHalves16("named.wav", 2);
    // The name is given without ".wav" and still opens named.wav.
    openInputFile((dir / "named").c_str());
    EXPECT_EQ(playFrames(2), (std::vector<float>{1, 2}));
}

// With exactly two halves, A and B, each refill that meets the end reads
// nothing and that half keeps what it had: A, B, A, A, B, A, ...
TEST_F(WavInput, ExactlyTwoHalvesPlayABA) {
    openInputFile(writeHalves16("two.wav", 2).c_str());
    EXPECT_EQ(playFrames(8), (std::vector<float>{1, 2, 1, 1, 2, 1, 1, 2}));
}

TEST_F(WavInput, LongerFilesLoopToTheFirstSample) {
    openInputFile(writeHalves16("five.wav", 5).c_str());
    // Halves 1..5; the refill that meets the end reads nothing, so that half
    // plays its old contents (4) once more, then the file starts over.
    EXPECT_EQ(playFrames(9), (std::vector<float>{1, 2, 3, 4, 5, 4, 1, 2, 3}));
}

TEST_F(WavInput, AShortRefillKeepsTheOlderSamplesAfterWhatWasRead) {
    openInputFile(writeHalves16("partial.wav", 3, 100).c_str());
    // After the second frame its half is refilled with the last 100 samples
    // (value 100), and the file starts over.
    EXPECT_EQ(playFrames(3), (std::vector<float>{1, 2, 3}));
    float block[1024];
    convertFileBlock(block, 0, 1024);
    EXPECT_EQ(block[99], 100.0f);
    EXPECT_EQ(block[100], 2.0f);
    readNextHalf();
    convertFileBlock(block, 0, 1024);
    EXPECT_EQ(block[0], 1.0f);
}

TEST_F(WavInput, SkipForwardMoves16384BytesFromWhereTheFileStands) {
    openInputFile(writeHalves16("skip.wav", 6).c_str());
    skipForward(); // 8192 samples of a 16-bit file: from half 3 to half 5
    EXPECT_EQ(playFrames(4), (std::vector<float>{1, 2, 5, 6}));
}

TEST_F(WavInput, SkipPastTheEndStartsOverAtTheNextRefill) {
    // With three halves, the file stands after two of them (16384 of its 24576 data bytes), so a
    // 16384-byte skip goes past the end. The two halves already loaded still play, and after that
    // the first half's samples come back.
    openInputFile(writeHalves16("skipend.wav", 3).c_str());
    skipForward();
    EXPECT_EQ(playFrames(4), (std::vector<float>{1, 2, 1, 1}));
}

class WavRecording : public testing::Test {
protected:
    // recordName, read by recording() and by the file tests, is set before each test.
    void SetUp() override { makeRecordingName(); }
    void TearDown() override {
        finishRecording();
        sampleRate = 8192;
    }

    std::string recording() { return testfiles::readFile(dir / recordName); }

    // 2048 bytes hold one block of 1024 16-bit samples.
    static Bytes block(uint8_t fill) { return Bytes(2048, fill); }

    testfiles::TempDir dir;
    // Declared after dir, so the directory exists before it becomes the working directory. Members
    // are destroyed in reverse order, so the old working directory comes back before dir goes
    // away. The recording is created here.
    testfiles::WorkingDirectory inDir{dir.path()};
};

TEST_F(WavRecording, NameCarriesDayHourAndMinuteOfTheLocalTime) {
    // The zone applies: UTC+10 moves the hour by ten against UTC.
    setenv("TZ", "XYZ-10", 1);
    tzset();
    // The time is read before the name is made. If the minute turns between them, the names differ
    // and the test is skipped rather than failed.
    std::time_t now = std::time(nullptr);
    makeRecordingName();
    std::tm local{};
    localtime_r(&now, &local);
    // "qx", six digits and ".wav" make 12 characters plus the terminator.
    char expected[16];
    std::snprintf(expected, sizeof expected, "qx%02d%02d%02d.wav", local.tm_mday, local.tm_hour,
                  local.tm_min);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // TZ is restored before any check, so an early skip or failure cannot leave the zone set for
    // later tests.
    unsetenv("TZ");
    tzset();
    if (std::string(recordName) != expected) {
        GTEST_SKIP() << "the minute changed during the test";
    }
    EXPECT_EQ((local.tm_hour - utc.tm_hour + 24) % 24, 10);
}

TEST_F(WavRecording, TenBlocksGiveCompleteSizes) {
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(recordBlock(block(static_cast<uint8_t>(i)).data(), 2048), 0);
    }
    ASSERT_TRUE(isRecordingOpen());
    finishRecording();
    const std::string file = recording();
    ASSERT_EQ(file.size(), 44u + 20480u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    // The data size at offset 40 is 10 * 2048 = 20480. The RIFF size at offset 4 counts everything
    // after its own 8 bytes: 20480 + 36 = 20516.
    EXPECT_EQ(getLittleEndian32(bytes + 40), 20480u);
    EXPECT_EQ(getLittleEndian32(bytes + 4), 20516u);
    // Block 9 was filled with 9 and starts at 44 + 9 * 2048.
    EXPECT_EQ(bytes[44 + 9 * 2048], 9);
}

TEST_F(WavRecording, HeaderFollowsThePcmLayoutAtTheRateOfCreation) {
    sampleRate = 16384;
    ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);
    // The header keeps 16384, the rate when the file was made. Both blocks count in the data size:
    // 4096.
    sampleRate = 24576; // a speed change while recording
    ASSERT_EQ(recordBlock(block(2).data(), 2048), 0);
    finishRecording();
    uint8_t expected[wavHeaderBytes];
    fillMonoPcmHeader(expected, 16384, 16, 4096);
    EXPECT_EQ(recording().substr(0, 44),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// A run killed outright keeps a header that covers all but the last two
// seconds: the sizes follow the data every 2 s of audio at the file's rate.
TEST_F(WavRecording, SizesFollowTheDataEveryTwoSecondsOfAudio) {
    // 16384 samples/s at 2 bytes is 32768 bytes/s, so 2 s are 65536 bytes or 32 blocks. Sizes stay
    // 0 through 31 blocks and are written with the 32nd. After 33 more (65 in all), the header
    // covers 64 blocks, 2 * 65536 bytes.
    sampleRate = 16384; // 2 s = 65536 bytes = 32 blocks
    auto sizesOnDisk = [&] {
        const std::string file = recording();
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        return std::pair{getLittleEndian32(bytes + 4), getLittleEndian32(bytes + 40)};
    };
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);
    }
    EXPECT_EQ(sizesOnDisk(), std::pair(0u, 0u));
    ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);
    EXPECT_EQ(sizesOnDisk(), std::pair(65536u + 36u, 65536u));
    for (int i = 0; i < 33; ++i) {
        ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);
    }
    EXPECT_EQ(sizesOnDisk(), std::pair(2 * 65536u + 36u, 2 * 65536u));
}

TEST_F(WavRecording, AFailedCreationLeavesNoFileOpenAndTheNextBlockTriesAgain) {
    // A directory with the recording's name makes the creation fail.
    std::filesystem::create_directory(dir / recordName); // nothing can open this name for writing
    EXPECT_EQ(recordBlock(block(1).data(), 2048), 1);
    EXPECT_FALSE(isRecordingOpen());
    EXPECT_STREQ(recordingFailureText(), "Rec error"); // EISDIR
    std::filesystem::remove(dir / recordName);
    // Once the name is free, the next block creates the file, and only that block is in it.
    EXPECT_EQ(recordBlock(block(2).data(), 2048), 0);
    finishRecording();
    EXPECT_EQ(recording().size(), 44u + 2048u);
}

// A block whose write fails half-way must not shift the samples of the
// blocks recorded after it, nor stay in the finished file.
TEST_F(WavRecording, ABlockThatFailsHalfWayLeavesNoTrace) {
    ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending the
    // process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // The limit allows the header, the first block and 1000 bytes of the second.
    limited.rlim_cur = 44 + 2048 + 1000; // room for half of the next block
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int failed = recordBlock(block(2).data(), 2048);
    // The limit and handler are put back before any check, so a failed assertion cannot leave them
    // in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(failed, 1);
    EXPECT_STREQ(recordingFailureText(), "Disk full");
    // At once, not only at the end: the file is a header and its whole blocks.
    const std::string stopped = recording();
    ASSERT_EQ(stopped.size(), 44u + 2048u);
    EXPECT_EQ(getLittleEndian32(reinterpret_cast<const uint8_t*>(stopped.data()) + 40), 2048u);

    ASSERT_EQ(recordBlock(block(3).data(), 2048), 0);
    // A block that succeeds clears the failure text to a null pointer.
    EXPECT_EQ(recordingFailureText(), nullptr);
    finishRecording();
    const std::string file = recording();
    ASSERT_EQ(file.size(), 44u + 4096u);
    // Block 3 sits right after block 1, where the failed block would have begun.
    EXPECT_EQ(file[44 + 2048], 3);
    EXPECT_EQ(getLittleEndian32(reinterpret_cast<const uint8_t*>(file.data()) + 40), 4096u);
}

TEST_F(WavRecording, FinishingTwiceChangesNothing) {
    ASSERT_EQ(recordBlock(block(1).data(), 2048), 0);
    finishRecording();
    // The second call leaves the finished file alone: the RIFF size stays 2048 + 36.
    finishRecording();
    EXPECT_FALSE(isRecordingOpen());
    const std::string file = recording();
    EXPECT_EQ(getLittleEndian32(reinterpret_cast<const uint8_t*>(file.data()) + 4), 2048u + 36u);
}

} // namespace
