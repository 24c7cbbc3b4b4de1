/*
 * Tests analyseFrame, which turns the ready frame into one row of magnitudes for the displayed
 * bins, on both of its paths: the plain FFT magnitude and the BLACKM. estimate, each on a linear
 * or a log scale. The fixture points readyFrame and magnitudes at vectors it owns and sets the
 * 8192 Hz quantities. Each test then changes only what it studies and fills the frame before
 * calling analyseFrame. Expected levels follow the scale factors worked out beside the cases. When
 * the display starts at bin 0, entries below 20 Hz are marked with a small constant.
 */
#include "dsp/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "display/geometry.h"
#include "frame/pipeline.h"

namespace {

// One frame slot and the magnitudes row, owned by the test; the settings at
// 8192 Hz with the display of a 768-line screen.
class Spectrum : public ::testing::Test {
protected:
    // The row is prefilled with -1 so that entries analyseFrame does not write stay visible. binHz
    // 2, startBin 100 and 697 entries are what computeRateQuantities gives at 8192 Hz.
    void SetUp() override {
        readyFrame = frame.data();
        magnitudes = row.data();
        binHz = 2.0f;
        startBin = 100;
        binCount = 697;
        estimBlackman = 0;
        scaleLog = 0;
    }
    void TearDown() override {
        // The globals must not keep pointing into vectors that are freed with the fixture.
        readyFrame = nullptr;
        magnitudes = nullptr;
    }

    void fillTone(double amplitude, int bin) {
        for (int n = 0; n < frameSamples; ++n) {
            // The phase index is reduced modulo frameSamples before scaling, which keeps the
            // argument exact. The tone then has a whole number of periods in the frame and all its
            // energy lands in one bin.
            frame[n] =
                static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi *
                                                        ((bin * n) % frameSamples) / frameSamples));
        }
    }
    void fillConstant(float value) {
        std::fill(frame.begin(), frame.begin() + frameSamples, value);
    }

    // The displayed entry of transform bin k.
    float entryOfBin(int k) const { return row[k - startBin]; }

    std::vector<float> frame = std::vector<float>(frameSlotFloats, 0.0f);
    std::vector<float> row = std::vector<float>(1024, -1.0f);
};

struct ToneCase {
    const char* name;
    int16_t blackman;
    int16_t logScale;
    double amplitude;
    double expectedPeak;
    double tolerance;
};

class SpectrumTone : public Spectrum, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(SpectrumTone, PeakHasTheLevelOfItsPath) {
    const ToneCase c = GetParam();
    estimBlackman = c.blackman;
    scaleLog = c.logScale;
    const int toneBin = 500;
    fillTone(c.amplitude, toneBin);

    analyseFrame();

    // Linear FFT example: 0.000005 x 32767 x 2048 = 335.53. The log scale gives log10 of one plus
    // the linear value, hence log10(336.534).
    EXPECT_NEAR(entryOfBin(toneBin), c.expectedPeak, c.tolerance);
    // The largest entry must be the tone's own, at displayed index 500 - 100 = 400.
    const auto peak = std::max_element(row.begin(), row.begin() + binCount);
    EXPECT_EQ(peak - row.begin(), toneBin - startBin);
    // analyseFrame leaves 1005 in faultLocation.
    EXPECT_EQ(faultLocation, 1005);
}

// FFT path: 0.000005 * A * 2048. BLACKM.: 4096 * 0.0005^2 * (0.0005 * A * 2048)^2,
// with the alternating term of about 1/2048 of the peak on top.
INSTANTIATE_TEST_SUITE_P(
    Paths, SpectrumTone,
    ::testing::Values(ToneCase{"fullScaleLinear", 0, 0, 32767, 335.534, 0.01},
                      ToneCase{"fullScaleLog", 0, 1, 32767, std::log10(336.534), 1e-4},
                      ToneCase{"blackman", 1, 0, 1000, 1073.742, 1073.742 / 1000},
                      ToneCase{"blackmanLog", 1, 1, 1000, std::log10(1074.742), 1e-3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spectrum, DoublingTheAmplitudeQuadruplesTheBlackmanPeakAndDoublesTheFftPeak) {
    // The BLACKM. estimate squares the transformed amplitude, so doubling the input multiplies its
    // entry by four; the FFT path is linear and only doubles it.
    for (int16_t blackman : {int16_t(0), int16_t(1)}) {
        estimBlackman = blackman;
        fillTone(500, 300);
        analyseFrame();
        const float single = entryOfBin(300);
        fillTone(1000, 300);
        analyseFrame();
        const float doubled = entryOfBin(300);
        EXPECT_NEAR(doubled / single, blackman ? 4.0 : 2.0, 0.002) << "ESTIM. " << blackman;
    }
}

TEST_F(Spectrum, FftPathShowsOnlyTheToneBin) {
    fillTone(1000, 400);
    analyseFrame();
    for (int p = 0; p < binCount; ++p) {
        if (p + startBin != 400) {
            // A tone with a whole number of periods leaks nothing into the other bins on the FFT
            // path.
            ASSERT_LT(row[p], 0.01f) << "entry " << p;
        }
    }
}

TEST_F(Spectrum, ConstantInputIsClearedOnTheFftPathAndLeavesTheExchangeTermOnBlackman) {
    startBin = 0;
    // 20 / 6 = 3.33 truncates to three marked entries at the start of the row, so the checks begin
    // at entry 3.
    binHz = 6.0f; // three blanked entries
    fillConstant(1000.0f);
    analyseFrame();
    for (int p = 3; p < binCount; ++p) {
        // A constant lies in bin 0 alone, so on the FFT path every other bin is zero.
        ASSERT_NEAR(row[p], 0.0f, 1e-6f) << "entry " << p;
    }

    estimBlackman = 1;
    fillConstant(1000.0f);
    analyseFrame();
    // On the BLACKM. path the constant leaves the same term at every bin: 0.0005^3 x 4096 x 1000,
    // about 5.12e-4.
    const float exchangeTerm = 0.0005f * 0.0005f * 0.0005f * 4096 * 1000.0f;
    for (int p = 3; p < binCount; ++p) {
        ASSERT_NEAR(row[p], exchangeTerm, exchangeTerm * 1e-3f) << "entry " << p;
    }
}

struct EstimateCase {
    const char* name;
    double toneAmplitude; // at bin 700
    double noiseAmplitude;
    double offset;           // constant added: bin 0's plain value enters the estimate
    double nyquistAmplitude; // of the alternating sample pattern: the squared Nyquist bin
};

void PrintTo(const EstimateCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosedFormEstimate : public Spectrum, public ::testing::WithParamInterface<EstimateCase> {
protected:
    void TearDown() override {
        // Switched back before the base teardown so that later tests use the three-transform path.
        setClosedFormEstimate(false);
        Spectrum::TearDown();
    }
};

// The BLACKM. estimate in closed form gives the three-transform values (the
// program's own transform) to rounding, over the whole band (bins 1 to 2048
// in two displays of 1024), including the alternating exchange term, which
// is about 1/2048 of a tone's peak.
TEST_P(ClosedFormEstimate, GivesTheThreeTransformValues) {
    const EstimateCase& c = GetParam();
    estimBlackman = 1;
    binCount = 1024;
    // A fixed seed makes the noise, and so the comparison, the same on every run.
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> noise(-c.noiseAmplitude, c.noiseAmplitude);
    std::vector<float> samples(frameSamples);
    for (int n = 0; n < frameSamples; ++n) {
        const double phase = 2.0 * std::numbers::pi * ((700 * n) % frameSamples) / frameSamples;
        // Samples are rounded to whole values. The offset puts energy in bin 0 and the alternating
        // term puts it in the Nyquist bin.
        samples[n] = static_cast<float>(
            std::round(c.toneAmplitude * std::cos(phase) + noise(generator) + c.offset +
                       (n % 2 == 0 ? c.nyquistAmplitude : -c.nyquistAmplitude)));
    }
    std::vector<float> byTransforms; // bins 1 .. 2048
    std::vector<float> inClosedForm;
    for (const bool closedForm : {false, true}) {
        setClosedFormEstimate(closedForm);
        // Two displays of 1024 entries, starting at bins 1 and 1025, together cover bins 1 to
        // 2048.
        for (const int16_t firstBin : {int16_t(1), int16_t(1025)}) {
            startBin = firstBin;
            // The frame is refilled before each analysis, so every run starts from the same
            // samples.
            std::copy(samples.begin(), samples.end(), frame.begin());
            analyseFrame();
            (closedForm ? inClosedForm : byTransforms)
                .insert((closedForm ? inClosedForm : byTransforms).end(), row.begin(),
                        row.begin() + binCount);
        }
    }
    // The transforms' rounding reaches every bin at about 1e-6 of the largest.
    const float largest = *std::max_element(byTransforms.begin(), byTransforms.end());
    ASSERT_GT(largest, 0.0f);
    for (size_t i = 0; i < byTransforms.size(); ++i) {
        // A tolerance of 2e-6 of the largest entry is twice the rounding the transforms reach at
        // each bin.
        ASSERT_NEAR(inClosedForm[i], byTransforms[i], 2e-6f * largest) << "bin " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ClosedFormEstimate,
                         ::testing::Values(EstimateCase{"Noise", 0, 3000, 0, 0},
                                           EstimateCase{"ToneOverNoise", 8000, 30, 0, 0},
                                           EstimateCase{"ToneWithOffset", 200, 10, 20000, 0},
                                           EstimateCase{"NyquistPattern", 2000, 10, 0, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Spectrum, LogScaleOfZerosIsZero) {
    scaleLog = 1;
    // The frame is all zeros, and log10(1 + 0) is 0, so the log scale keeps every entry at exactly
    // zero.
    analyseFrame();
    for (int p = 0; p < binCount; ++p) {
        ASSERT_EQ(row[p], 0.0f) << "entry " << p;
    }
}

// blankedEntries is 20 / binHz truncated when startBin is 0 (20 / 4 = 5); any other start marks
// none.
struct BlankingCase {
    float binHz;
    int16_t startBin;
    int blankedEntries;
};

class SpectrumBlanking : public Spectrum, public ::testing::WithParamInterface<BlankingCase> {};

TEST_P(SpectrumBlanking, MarksTheBinsBelowTwentyHertzOnlyFromBinZero) {
    const BlankingCase c = GetParam();
    binHz = c.binHz;
    startBin = c.startBin;
    analyseFrame();
    for (int p = 0; p < 20; ++p) {
        // Marked entries hold 1e-7. The rest of the first 20 stay at 0 because the frame is
        // silent.
        EXPECT_EQ(row[p], p < c.blankedEntries ? 0.0000001f : 0.0f) << "entry " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SpectrumBlanking,
                         ::testing::Values(BlankingCase{2.0f, 0, 10}, BlankingCase{6.0f, 0, 3},
                                           BlankingCase{4.0f, 0, 5}, BlankingCase{2.0f, 1, 0},
                                           BlankingCase{2.0f, 100, 0}),
                         [](const auto& info) {
                             return "binHz" + std::to_string(int(info.param.binHz)) + "_startBin" +
                                    std::to_string(info.param.startBin);
                         });

// A WAV header can bring a rate far below the card's; the marked entries
// must stay among the displayed ones.
TEST_F(Spectrum, BlankingNeverPassesTheDisplayedBins) {
    std::vector<float> exactRow(16, -1.0f);
    magnitudes = exactRow.data();
    startBin = 0;
    binCount = 16;
    // Here 20 / binHz would be 8192 entries, so the marking has to stop at binCount. The row holds
    // exactly those 16 floats.
    binHz = 10.0f / 4096; // a 10 Hz rate
    analyseFrame();
    for (float entry : exactRow) {
        EXPECT_EQ(entry, 0.0000001f);
    }
}

} // namespace
