// The test-signal generator, measured from the files it writes.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

struct Generated {
    WavFormat format;
    uint32_t headerRateHz = 0;
    std::string bytes;
    std::vector<double> samples; // as fractions of full scale
};

class Gen : public testing::Test {
protected:
    testprocess::ProgramResult runGen(std::vector<std::string> arguments) {
        testprocess::ProgramRun run;
        run.binary = QUORLEX_GEN_BINARY;
        run.arguments = std::move(arguments);
        run.workingDirectory = dir.path().string();
        run.timeLimit = std::chrono::seconds(30);
        return testprocess::runProgram(run);
    }

    // Runs the generator with "out.wav" appended, then checks and decodes the file. The checks are
    // EXPECTs, so a failed header check still lets decoding go on. The size checks assume a
    // 44-byte header: the data-size field must equal the file length minus 44, and the RIFF-size
    // field the length minus 8.
    Generated generate(std::vector<std::string> arguments) {
        arguments.push_back("out.wav");
        const testprocess::ProgramResult result = runGen(arguments);
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
        Generated file;
        file.bytes = testfiles::readFile(dir / "out.wav");
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.bytes.data());
        EXPECT_EQ(parseWavHeader(bytes, file.bytes.size(), file.format), WavHeaderResult::ok);
        // Offset 24 of the canonical WAV header is the 32-bit sample-rate field; it is kept raw
        // beside the parsed format.
        file.headerRateHz = getLittleEndian32(bytes + 24);
        EXPECT_EQ(getLittleEndian32(bytes + wavDataSizeOffset), file.bytes.size() - 44);
        EXPECT_EQ(getLittleEndian32(bytes + wavRiffSizeOffset), file.bytes.size() - 8);
        // Samples start after the 44-byte header. 8-bit samples are unsigned around 128 and
        // divided by 127, so 255 gives 1.0 and 0 gives about -1.008. 16-bit samples are signed
        // little-endian and divided by 32767.
        for (size_t at = 44; at < file.bytes.size();) {
            if (file.format.bitsPerSample == 8) {
                file.samples.push_back((bytes[at] - 128) / 127.0);
                at += 1;
            } else {
                file.samples.push_back(static_cast<int16_t>(getLittleEndian16(bytes + at)) /
                                       32767.0);
                at += 2;
            }
        }
        return file;
    }

    testfiles::TempDir dir;
};

// Counts sign changes between neighbours in [first, first + count), with zero taken as
// non-negative. A sine of f Hz gives about 2f crossings a second.
int zeroCrossings(const std::vector<double>& samples, size_t first, size_t count) {
    int crossings = 0;
    for (size_t n = first + 1; n < first + count; ++n) {
        crossings += (samples[n - 1] < 0.0) != (samples[n] < 0.0);
    }
    return crossings;
}

double meanPower(const std::vector<double>& samples) {
    double sum = 0.0;
    for (const double sample : samples) {
        sum += sample * sample;
    }
    return sum / static_cast<double>(samples.size());
}

TEST_F(Gen, HelpDescribesTheSignalsAndOptions) {
    const testprocess::ProgramResult result = runGen({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* option : {"--tone", "--sweep", "--cw", "--rate", "--bits", "--snr", "--wpm",
                               "--seed", "--samples"}) {
        EXPECT_NE(result.standardOutput.find(option), std::string::npos) << option;
    }
}

TEST_F(Gen, RefusesWhatItCannotMake) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--bits", "24", "x.wav"},
          {"--cw", "700", "--text", "CQ #", "x.wav"},
          {"--tone", "-5", "x.wav"},
          {"--rate", "0", "x.wav"},
          {"--tone", "1000"},
          {"--frobnicate", "1", "x.wav"}}) {
        const testprocess::ProgramResult result = runGen(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments[0];
        EXPECT_NE(result.standardError.find("quorlex-gen:"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
    }
}

TEST_F(Gen, WritesTheRequestedRateDepthAndLength) {
    Generated file = generate({"--rate", "16384", "--bits", "8", "--samples", "10000"});
    EXPECT_EQ(file.format.sampleRateHz, 16384);
    EXPECT_EQ(file.format.bitsPerSample, 8);
    EXPECT_EQ(file.samples.size(), 10000u);

    file = generate({"--rate=11025", "--seconds=1.5"});
    EXPECT_EQ(file.format.bitsPerSample, 16);
    // 1.5 × 11025 = 16537.5, which rounds to 16538; with no --bits given the depth is 16.
    EXPECT_EQ(file.samples.size(), 16538u); // 1.5 s at 11025 Hz, rounded
}

TEST_F(Gen, WritesRatesBeyond16BitsAsGiven) {
    const testprocess::ProgramResult result =
        runGen({"--rate", "96000", "--samples", "100", "x.wav"});
    ASSERT_EQ(result.exitCode, 0);
    const std::string bytes = testfiles::readFile(dir / "x.wav");
    // 96000 exceeds 65535, so only a full 32-bit rate field holds it unchanged.
    EXPECT_EQ(getLittleEndian32(reinterpret_cast<const uint8_t*>(bytes.data()) + 24), 96000u);
}

TEST_F(Gen, ToneHasItsFrequencyAndAmplitude) {
    const Generated file = generate({"--tone", "1000", "--amplitude", "0.5", "--seconds", "1"});
    // 8192 samples are one second here, so 1000 Hz should give 2000 crossings.
    EXPECT_NEAR(zeroCrossings(file.samples, 0, 8192), 2000, 2);
    EXPECT_NEAR(meanPower(file.samples), 0.125, 0.001);
}

TEST_F(Gen, SweepRunsFromTheFirstToTheLastFrequency) {
    const Generated file = generate({"--sweep", "200:3800", "--seconds", "5"});
    const size_t tenth = 819; // 0.1 s
    // Mean frequencies of the first and the last tenth: 236 Hz and 3764 Hz.
    EXPECT_NEAR(zeroCrossings(file.samples, 0, tenth), 2 * 23.6, 3);
    // The tolerance is wider at the top, where the frequency climbs faster within the measured
    // stretch.
    EXPECT_NEAR(zeroCrossings(file.samples, file.samples.size() - tenth, tenth), 2 * 376.4, 8);
}

// PARIS and its word space are 50 dot units, 22 of them keyed: at 20 words
// per minute the text repeats every 3 s.
TEST_F(Gen, CwKeysTheTextAtTheGivenSpeed) {
    const Generated file = generate(
        {"--cw", "700", "--text", "PARIS", "--wpm", "20", "--amplitude", "0.5", "--seconds", "6"});
    // Three seconds at 8192 samples a second.
    const size_t period = 3 * 8192;
    ASSERT_EQ(file.samples.size(), 2 * period);
    // Every 37th sample is compared against the same point one period later. The tolerance is two
    // 16-bit steps.
    for (size_t n = 0; n < period; n += 37) {
        ASSERT_NEAR(file.samples[n], file.samples[n + period], 2.0 / 32767) << n;
    }
    const std::vector<double> first(file.samples.begin(), file.samples.begin() + period);
    // The full-tone power at amplitude 0.5 is 0.125, so this ratio is the keyed fraction of the
    // period.
    EXPECT_NEAR(meanPower(first) / 0.125, 22.0 / 50.0, 0.01);
    // The first dit is 60 ms long, then the key is up for 60 ms.
    EXPECT_NEAR(zeroCrossings(file.samples, 0, 491), 2 * 700 * 0.06, 4);
    // Samples 560 to 960 lie inside the key-up gap, which runs from about 491 to 983. Silent
    // samples are never negative, so they give no crossings.
    EXPECT_EQ(zeroCrossings(file.samples, 560, 400), 0);
}

TEST_F(Gen, NoiseGivesTheRequestedSignalToNoiseRatio) {
    const std::vector<std::string> tone = {"--tone", "700",       "--amplitude",
                                           "0.2",    "--seconds", "10"};
    const Generated clean = generate(tone);
    std::vector<std::string> noisy = tone;
    noisy.insert(noisy.end(), {"--snr", "6", "--seed", "5"});
    const Generated withNoise = generate(noisy);
    // Noise is taken as the noisy file minus the clean one. This relies on both runs writing the
    // same tone sample for sample.
    std::vector<double> noise(clean.samples.size());
    for (size_t n = 0; n < noise.size(); ++n) {
        noise[n] = withNoise.samples[n] - clean.samples[n];
    }
    const double snrDb = 10.0 * std::log10(meanPower(clean.samples) / meanPower(noise));
    EXPECT_NEAR(snrDb, 6.0, 0.1);
}

TEST_F(Gen, TheSameSeedGivesTheSameFile) {
    const std::vector<std::string> base = {"--cw", "600", "--snr", "0", "--seconds", "2"};
    // The lambda returns the whole file's bytes, so the comparison covers the header as well as
    // every sample.
    auto withSeed = [&](const char* seed) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), {"--seed", seed});
        return generate(arguments).bytes;
    };
    const std::string first = withSeed("42");
    EXPECT_EQ(withSeed("42"), first);
    // The file must differ in at least one byte for a different seed.
    EXPECT_NE(withSeed("43"), first);
}

} // namespace
