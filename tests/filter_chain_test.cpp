#include "dsp/filter_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio/card.h"
#include "audio/card_ports.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "dsp/cw_peak.h"
#include "frame/pipeline.h"
#include "pc/ports.h"

namespace {

constexpr double pi = std::numbers::pi;

// Every write to the card's mixer ports, as the port bus reports it.
std::vector<std::pair<uint16_t, uint8_t>> mixerWrites;

void recordMixerWrite(uint16_t port, uint8_t value, PortAccess access) {
    if (access == PortAccess::write && (port == mixerIndexPort() || port == mixerDataPort())) {
        mixerWrites.emplace_back(port, value);
    }
}

double decibels(double powerRatio) {
    return 10.0 * std::log10(powerRatio);
}

// A sine with its phase carried on from block to block.
class ToneSource {
public:
    ToneSource(double frequencyHz, double amplitude, double rateHz)
        : step(2 * pi * frequencyHz / rateHz), amplitude(amplitude) {}
    float next() { return static_cast<float>(amplitude * std::sin(step * n++)); }

private:
    double step;
    double amplitude;
    long n = 0;
};

// The buffers, playback ring and settings that filterBlock works with, all
// owned by the test; every function off, 8192 Hz.
class FilterChain : public ::testing::Test {
protected:
    // Also a fresh start in the middle of a test: the band-pass window and
    // all filter state cleared.
    void SetUp() override {
        std::fill(work.begin(), work.end(), 0.0f);
        std::fill(history.begin(), history.end(), 0.0f);
        filterInput = input.data();
        filterOutput = output.data();
        filterWork = work.data();
        filterHistory = history.data();
        outHalves[0] = playback[0].data();
        outHalves[1] = playback[1].data();
        outHalfIndex = 0;
        cardBasePort = 0x220;
        mixerWrites.clear();
        setPortObserver(recordMixerWrite);

        sampleRate = 8192;
        rateIndex = 0;
        binHz = 2.0f;
        lowCutHz = 50;
        highCutHz = 4000;
        denoiserOn = bandPassOn = cwPeakOn = 0;
        normalizerPeak = inputPeak = 0.0f;
        std::fill(std::begin(denoiserHistory), std::end(denoiserHistory), 0.0f);
        std::fill(std::begin(denoiserWeights), std::end(denoiserWeights), 0.0f);
        outputGainPending = 0;
        outputGainValue = 0;
        outputGainDelay = 0;
        cwPeak = CwPeakState{};
    }
    void TearDown() override {
        setPortObserver(nullptr);
        filterInput = filterOutput = filterWork = filterHistory = nullptr;
        outHalves[0] = outHalves[1] = nullptr;
        outHalfIndex = 1;
    }

    // Runs one block through the chain; returns the float output.
    const std::vector<float>& runBlock(const std::vector<float>& block) {
        std::copy(block.begin(), block.end(), input.begin());
        filterBlock();
        return output;
    }
    template <typename Source> std::vector<float> nextBlock(Source& source) {
        std::vector<float> block(blockSamples);
        for (float& sample : block) {
            sample = source.next();
        }
        return block;
    }

    std::vector<float> input = std::vector<float>(blockSamples);
    std::vector<float> output = std::vector<float>(blockSamples);
    std::vector<float> work = std::vector<float>(bandPassSize + 2);
    std::vector<float> history = std::vector<float>(bandPassSize);
    std::vector<uint8_t> playback[2] = {std::vector<uint8_t>(blockSamples, 0xEE),
                                        std::vector<uint8_t>(blockSamples, 0xEE)};
};

TEST_F(FilterChain, SteadySineWithEverythingOffPlaysAsBytes65To192) {
    ToneSource tone(700, 12000, 8192);
    for (int b = 0; b < 4; ++b) {
        runBlock(nextBlock(tone));
    }
    const auto [lowest, highest] = std::minmax_element(playback[0].begin(), playback[0].end());
    EXPECT_EQ(*lowest, 65);
    EXPECT_EQ(*highest, 192);
    EXPECT_EQ(playback[1], std::vector<uint8_t>(blockSamples, 0xEE)); // the other half untouched
    EXPECT_EQ(faultLocation, 1003);
}

TEST_F(FilterChain, PlaysIntoTheHalfNamedByTheIndex) {
    outHalfIndex = 1;
    runBlock(std::vector<float>(blockSamples, 0.0f));
    EXPECT_EQ(playback[1], std::vector<uint8_t>(blockSamples, 128));
    EXPECT_EQ(playback[0], std::vector<uint8_t>(blockSamples, 0xEE));
}

// The floor holds the divisor up only at the start of a block; within a
// silent block the peak sinks below it.
TEST_F(FilterChain, SilenceLetsThePeakSinkBelowTheFloorWithinABlock) {
    runBlock(std::vector<float>(blockSamples, 0.0f));
    EXPECT_EQ(playback[0], std::vector<uint8_t>(blockSamples, 128));
    EXPECT_NEAR(inputPeak, 0.00001 * std::pow(0.99995, blockSamples), 1e-10);
    EXPECT_LT(inputPeak, 0.00001f);
}

TEST_F(FilterChain, GainRecoversByTheDecayFactorPerSampleAfterALoudSample) {
    std::vector<float> block(blockSamples, 0.0f);
    block[0] = 20000.0f;
    block[1000] = 10.0f;
    runBlock(block);
    EXPECT_FLOAT_EQ(output[0], 0.5f);
    const double peakAt1000 = 20000.0 * std::pow(0.99995, 1000);
    EXPECT_NEAR(output[1000], 10.0 * 0.5 / peakAt1000, 1e-7);
    EXPECT_NEAR(inputPeak, 20000.0 * std::pow(0.99995, blockSamples), 0.01);
}

TEST_F(FilterChain, OutputGainRequestReachesTheMixerOnTheSecondFollowingBlock) {
    const std::vector<float> silence(blockSamples, 0.0f);
    runBlock(silence); // block n
    outputGainPending = 1;
    outputGainValue = 0x80;
    runBlock(silence); // block n + 1
    EXPECT_TRUE(mixerWrites.empty());
    runBlock(silence); // block n + 2
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {
        {0x224, 0x41}, {0x225, 0x80}, {0x224, 0x42}, {0x225, 0x80}};
    EXPECT_EQ(mixerWrites, expected);
    EXPECT_EQ(outputGainPending, 0);
    runBlock(silence);
    EXPECT_EQ(mixerWrites.size(), 4u);
}

// The packed band-pass spectrum of all ones, shaped: zeros below and above
// the edges, quarter-sine gains on the edges, ones between. Four guard cells
// past the 2050 positions show any write beyond the buffer.
class PassBandShape : public FilterChain {
protected:
    std::vector<float> shaped() {
        std::vector<float> spectrum(bandPassSize + 2 + 4, 1.0f);
        shapePassBand(spectrum.data());
        for (int p = bandPassSize + 2; p < bandPassSize + 6; ++p) {
            EXPECT_EQ(spectrum[p], 1.0f) << "guard cell " << p;
        }
        spectrum.resize(bandPassSize + 2);
        return spectrum;
    }
    static float gain(double twentyFourths) {
        return static_cast<float>(std::sin(twentyFourths * pi / 24));
    }
};

TEST_F(PassBandShape, LowCut50HighCut4000At8192Hz) {
    const std::vector<float> s = shaped();
    for (int p = 0; p <= 12; ++p) {
        EXPECT_EQ(s[p], 0.0f) << p;
    }
    for (int pair = 0; pair < 6; ++pair) { // (13, 14) .. (23, 24): sin(0) .. sin(5 pi / 12)
        EXPECT_FLOAT_EQ(s[13 + 2 * pair], gain(2 * pair)) << 13 + 2 * pair;
        EXPECT_FLOAT_EQ(s[14 + 2 * pair], gain(2 * pair)) << 14 + 2 * pair;
    }
    for (int p = 25; p < 2000; ++p) {
        ASSERT_EQ(s[p], 1.0f) << p;
    }
    for (int pair = 0; pair < 6; ++pair) { // (2000, 2001) .. (2010, 2011): sin(pi/2) .. sin(pi/12)
        EXPECT_FLOAT_EQ(s[2000 + 2 * pair], gain(12 - 2 * pair)) << 2000 + 2 * pair;
        EXPECT_FLOAT_EQ(s[2001 + 2 * pair], gain(12 - 2 * pair)) << 2001 + 2 * pair;
    }
    for (int p = 2012; p < 2050; ++p) {
        EXPECT_EQ(s[p], 0.0f) << p;
    }
}

TEST_F(PassBandShape, LowerEdgeBelowPositionZeroTouchesOnlyTheBuffer) {
    lowCutHz = 10; // lowPos 5: the edge starts at position -7
    const std::vector<float> s = shaped();
    EXPECT_FLOAT_EQ(s[0], gain(6)); // pair (-1, 0)
    EXPECT_FLOAT_EQ(s[1], gain(8));
    EXPECT_FLOAT_EQ(s[2], gain(8));
    EXPECT_FLOAT_EQ(s[3], gain(10));
    EXPECT_FLOAT_EQ(s[4], gain(10));
    EXPECT_EQ(s[5], 1.0f);
}

TEST_F(PassBandShape, DefaultLowCutAt24576HzStartsItsEdgeBelowZero) {
    binHz = 6.0f;
    highCutHz = 12000;
    const double lowPos = 50.0 / 24 * 4; // 8.33
    const std::vector<float> s = shaped();
    EXPECT_FLOAT_EQ(s[0], gain(-1 - lowPos + 12));
    for (int p = 1; p < 9; ++p) {
        const int pairStart = p % 2 == 1 ? p : p - 1;
        EXPECT_NEAR(s[p], gain(pairStart - lowPos + 12), 1e-6) << p;
    }
    EXPECT_EQ(s[9], 1.0f);
}

TEST_F(PassBandShape, UpperEdgeBeyondTheLastPositionTouchesOnlyTheBuffer) {
    highCutHz = 4090; // highPos 2045: pairs (2045, 2046), (2047, 2048), (2049, 2050)
    const std::vector<float> s = shaped();
    EXPECT_EQ(s[2044], 1.0f);
    EXPECT_FLOAT_EQ(s[2045], gain(12));
    EXPECT_FLOAT_EQ(s[2048], gain(10));
    EXPECT_FLOAT_EQ(s[2049], gain(8));
}

TEST_F(PassBandShape, LimitsOutsideTheSpectrumZeroAtMostTheWholeBuffer) {
    lowCutHz = 6000; // above the top of the spectrum, and above HighCut
    highCutHz = 100;
    const std::vector<float> s = shaped();
    EXPECT_EQ(s, std::vector<float>(bandPassSize + 2, 0.0f));

    lowCutHz = -200; // nonsense from a hand-edited settings file
    highCutHz = 30000;
    EXPECT_EQ(shaped(), std::vector<float>(bandPassSize + 2, 1.0f));
}

struct BandCase {
    double toneHz;
    double minAttenuationDb; // below the tone in the pass band
};

class BandPassResponse : public FilterChain, public ::testing::WithParamInterface<BandCase> {
protected:
    // Output power of a tone once the filter has settled.
    double outputPower(double toneHz) {
        SetUp();
        bandPassOn = 1;
        lowCutHz = 300;
        highCutHz = 1000;
        ToneSource tone(toneHz, 8000, 8192);
        double power = 0;
        for (int b = 0; b < 12; ++b) {
            runBlock(nextBlock(tone));
            if (b >= 4) {
                for (float y : output) {
                    power += double(y) * y;
                }
            }
        }
        return power;
    }
};

TEST_P(BandPassResponse, ToneOutsideIsFarBelowAToneInside) {
    const BandCase c = GetParam();
    const double inside = outputPower(600);
    const double outside = outputPower(c.toneHz);
    EXPECT_GE(decibels(inside / outside), c.minAttenuationDb) << c.toneHz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(LowCut300HighCut1000, BandPassResponse,
                         ::testing::Values(BandCase{200, 40}, BandCase{150, 40}, BandCase{1100, 40},
                                           BandCase{1500, 40}, BandCase{3000, 40}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.toneHz)) + "Hz";
                         });

TEST_F(FilterChain, ToneInsideThePassBandComesThroughWholeAndLate) {
    // Normalised input, as the chain plays it with the band-pass off.
    ToneSource plainTone(1000, 8000, 8192);
    std::vector<float> plain;
    for (int b = 0; b < 6; ++b) {
        const std::vector<float>& out = runBlock(nextBlock(plainTone));
        plain.insert(plain.end(), out.begin(), out.end());
    }

    SetUp();
    bandPassOn = 1;
    ToneSource filteredTone(1000, 8000, 8192);
    std::vector<float> filtered;
    for (int b = 0; b < 6; ++b) {
        const std::vector<float>& out = runBlock(nextBlock(filteredTone));
        filtered.insert(filtered.end(), out.begin(), out.end());
    }

    for (size_t n = 3 * blockSamples; n < filtered.size(); ++n) {
        ASSERT_NEAR(filtered[n], plain[n - 512], 1e-4) << "sample " << n;
    }
}

// Least-squares fit of a sine and a cosine at frequencyHz in each block:
// the tone's power and the power of what is left.
struct ToneAndNoise {
    double tone = 0, noise = 0;
    void add(const std::vector<float>& block, double frequencyHz) {
        double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
        for (int n = 0; n < blockSamples; ++n) {
            const double c = std::cos(2 * pi * frequencyHz * n / 8192);
            const double s = std::sin(2 * pi * frequencyHz * n / 8192);
            cc += c * c, ss += s * s, cs += c * s;
            xc += block[n] * c, xs += block[n] * s;
        }
        const double det = cc * ss - cs * cs;
        const double a = (xc * ss - xs * cs) / det;
        const double b = (xs * cc - xc * cs) / det;
        for (int n = 0; n < blockSamples; ++n) {
            const double fit = a * std::cos(2 * pi * frequencyHz * n / 8192) +
                               b * std::sin(2 * pi * frequencyHz * n / 8192);
            tone += fit * fit;
            noise += (block[n] - fit) * (block[n] - fit);
        }
    }
    double ratioDb() const { return decibels(tone / noise); }
};

// White Gaussian noise from a fixed seed (Box-Muller over mt19937, whose
// output is the same everywhere).
class NoisyTone {
public:
    NoisyTone(double toneAmplitude, double noiseSigma)
        : tone(700, toneAmplitude, 8192), sigma(noiseSigma) {}
    float next() {
        const double u1 = (generator() + 1.0) / 4294967297.0;
        const double u2 = generator() / 4294967296.0;
        return tone.next() +
               static_cast<float>(sigma * std::sqrt(-2 * std::log(u1)) * std::cos(2 * pi * u2));
    }

private:
    ToneSource tone;
    double sigma;
    std::mt19937 generator{700};
};

TEST_F(FilterChain, DenoiserLiftsAToneOutOfWhiteNoise) {
    denoiserOn = 1;
    // -3 dB: tone power A^2 / 2 against a noise power of twice that.
    const double amplitude = 4000;
    NoisyTone source(amplitude, amplitude * std::sqrt(0.5 * std::pow(10.0, 0.3)));
    ToneAndNoise in, out;
    const int blocks = 20 * 8192 / blockSamples;
    for (int b = 0; b < blocks; ++b) {
        const std::vector<float> block = nextBlock(source);
        runBlock(block);
        if (b >= blocks / 2) {
            in.add(block, 700);
            out.add(output, 700);
        }
    }
    EXPECT_NEAR(in.ratioDb(), -3.0, 0.3);
    EXPECT_GE(out.ratioDb() - in.ratioDb(), 6.0)
        << "input " << in.ratioDb() << " dB, output " << out.ratioDb() << " dB";
    RecordProperty("improvementDb", std::to_string(out.ratioDb() - in.ratioDb()));
}

TEST_F(FilterChain, CwPeakShapesTheOutputBlock) {
    setUpCwPeak(1000.0f, cwPeakRadius);
    cwPeakOn = 1;
    ToneSource tone(1003.3, 8000, 8192);
    for (int b = 0; b < 16; ++b) {
        runBlock(nextBlock(tone));
    }
    // The resonator's peak gain of about 0.715 on a tone of amplitude 0.5.
    const float largest = *std::max_element(output.begin(), output.end());
    EXPECT_NEAR(largest, 0.5 * 0.715, 0.01);
}

// Filter 700 at 24576 Hz peaks near 590 Hz with a gain of about 2.8: a tone
// there, normalised to 0.5, comes out near 1.4, far beyond full scale.
TEST_F(FilterChain, CwPeakBeyondFullScaleSaturatesInsteadOfWrapping) {
    sampleRate = 24576;
    rateIndex = 2;
    binHz = 6.0f;
    setUpCwPeak(700.0f, cwPeakRadius);
    cwPeakOn = 1;
    ToneSource tone(590.5, 8000, 24576);
    std::vector<uint8_t> played;
    for (int b = 0; b < 24; ++b) {
        runBlock(nextBlock(tone));
        played.insert(played.end(), playback[0].begin(), playback[0].end());
    }
    EXPECT_GT(*std::max_element(output.begin(), output.end()), 1.2f);
    int largestStep = 0;
    for (size_t i = 1; i < played.size(); ++i) {
        largestStep = std::max(largestStep, std::abs(played[i] - played[i - 1]));
    }
    EXPECT_LE(largestStep, 128);
    const std::vector<uint8_t> lastBlock(played.end() - blockSamples, played.end());
    EXPECT_EQ(*std::min_element(lastBlock.begin(), lastBlock.end()), 0);
    EXPECT_EQ(*std::max_element(lastBlock.begin(), lastBlock.end()), 255);
}

struct ByteCase {
    float sample;
    int expected;
};

class PlaybackByte : public testing::TestWithParam<ByteCase> {};

TEST_P(PlaybackByte, TruncatesInsideTheRangeAndHoldsTheEndsBeyondIt) {
    EXPECT_EQ(playbackByte(GetParam().sample), GetParam().expected) << GetParam().sample;
}

INSTANTIATE_TEST_SUITE_P(EdgesOfTheByteRange, PlaybackByte,
                         testing::Values(ByteCase{0.0f, 128}, ByteCase{0.5f, 192},
                                         ByteCase{-0.5f, 65},
                                         ByteCase{1.0f, 255},    // 255.5, the top of the range
                                         ByteCase{-1.0f, 1},     // 1.5
                                         ByteCase{-1.0115f, 0},  // 0.03, truncated
                                         ByteCase{-1.0157f, 0},  // -0.49, truncated toward zero
                                         ByteCase{1.0079f, 255}, // 256.5 would wrap to 0
                                         ByteCase{-1.0197f, 0},  // -1.0 would wrap to 255
                                         ByteCase{1.4f, 255}, ByteCase{-1.4f, 0},
                                         ByteCase{2.02f, 255},
                                         ByteCase{-2.02f, 0}, // would wrap to 128, silence
                                         ByteCase{3.0e38f, 255}, ByteCase{-3.0e38f, 0}));

} // namespace
