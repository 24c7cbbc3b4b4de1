/*
 * Tests the CW peak resonator: the intermediate values from designCwPeak, the coefficients that
 * setUpCwPeak stores in the global cwPeak state, and the filtering done by stepCwPeak. responseAt
 * computes the magnitude response from the stored coefficients and findPeak scans it, so the
 * step's real output can be checked against the design. The fixture resets the rate, speed index,
 * Filter setting and cwPeak state around each test because all of them are shared globals.
 */
#include "dsp/cw_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/settings.h"
#include "frame/pipeline.h"

namespace {

constexpr double pi = std::numbers::pi;

class CwPeak : public ::testing::Test {
protected:
    void SetUp() override {
        sampleRate = 8192;
        rateIndex = 0;
        filterHz = 1000.0f;
        cwPeak = CwPeakState{};
    }
    void TearDown() override {
        sampleRate = 8192;
        rateIndex = 0;
        filterHz = 1000.0f;
        cwPeak = CwPeakState{};
    }
};

// |H| of the resonator as set up, at frequencyHz.
double responseAt(double frequencyHz) {
    // Evaluates gain times |(b0 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2)| on the unit circle, with z1
    // = e^(-j 2 pi f / fs).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequencyHz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> numerator = double(cwPeak.cwB0) + double(cwPeak.cwB2) * z2;
    const std::complex<double> denominator =
        1.0 - double(cwPeak.cwA1) * z1 - double(cwPeak.cwA2) * z2;
    return cwPeak.cwGain * std::abs(numerator / denominator);
}

struct Peak {
    double frequencyHz;
    double gain;
};

Peak findPeak() {
    Peak best{0, 0};
    // Scans from 1 Hz to just below half the sample rate in 0.1 Hz steps and keeps the largest
    // magnitude, well within the 1 Hz tolerance the tests use.
    for (double f = 1.0; f < sampleRate / 2.0; f += 0.1) {
        const double gain = responseAt(f);
        if (gain > best.gain) {
            best = {f, gain};
        }
    }
    return best;
}

TEST_F(CwPeak, DefaultSetUpGivesTheKnownCoefficients) {
    const CwPeakDesign d = designCwPeak(1000.0f, cwPeakRadius);
    EXPECT_NEAR(d.theta, 0.77466, 1e-5);
    EXPECT_NEAR(d.phi, 0.77467, 1e-5);
    EXPECT_NEAR(d.a, 98.100, 1e-3);
    EXPECT_NEAR(d.b, -100.228, 1e-3);

    setUpCwPeak(1000.0f, cwPeakRadius);
    EXPECT_NEAR(cwPeak.cwGain, 0.0035651, 1e-7);
    EXPECT_NEAR(cwPeak.cwA1, 1.429299, 1e-6);
    // a2 is -r² with r = 0.995 (0.990025), and b0 = 1 with b2 = -1 put zeros at 0 Hz and at half
    // the sample rate.
    EXPECT_NEAR(cwPeak.cwA2, -0.990025, 1e-6);
    EXPECT_EQ(cwPeak.cwB0, 1.0f);
    EXPECT_EQ(cwPeak.cwB2, -1.0f);
    EXPECT_EQ(filterHz, 1000.0f);
    EXPECT_EQ(faultLocation, 1006);
}

struct PeakCase {
    float filterHz;
    double peakHz;
    double peakGain;
};

class CwPeakResponse : public CwPeak, public ::testing::WithParamInterface<PeakCase> {};

// The peak lands near the Filter frequency mid-band and falls below it at
// the low end, because the first coefficient is 2 cos(phi).
TEST_P(CwPeakResponse, PeaksWhereAndAsHighAsTheResonatorShould) {
    const PeakCase c = GetParam();
    setUpCwPeak(c.filterHz, cwPeakRadius);
    const Peak peak = findPeak();
    EXPECT_NEAR(peak.frequencyHz, c.peakHz, 1.0);
    EXPECT_NEAR(peak.gain, c.peakGain, 0.005);
}

INSTANTIATE_TEST_SUITE_P(At8192Hz, CwPeakResponse,
                         ::testing::Values(PeakCase{1000.0f, 1003.3, 0.715},
                                           PeakCase{300.0f, 274.1, 2.170},
                                           PeakCase{2000.0f, 2019.9, 0.500}),
                         [](const auto& info) {
                             // Names cases such as 1000Hz from the integer part of the requested
                             // frequency.
                             return std::to_string(int(info.param.filterHz)) + "Hz";
                         });

// The step runs the same filter the coefficients describe: a steady tone
// comes out with the amplitude the response predicts.
TEST_F(CwPeak, SteadyToneComesOutWithThePredictedAmplitude) {
    setUpCwPeak(1000.0f, cwPeakRadius);
    for (double toneHz : {1003.3, 800.0, 1500.0}) {
        // Clears only the history, so each tone starts from rest with the same coefficients.
        cwPeak.cwX1 = cwPeak.cwX2 = cwPeak.cwY1 = cwPeak.cwY2 = 0.0f;
        double largest = 0;
        for (int n = 0; n < 3 * 8192; ++n) {
            const float out = stepCwPeak(static_cast<float>(std::sin(2 * pi * toneHz * n / 8192)));
            // Only the last second is measured; by then the start-up transient has shrunk by
            // 0.995^16384, which is negligible.
            if (n > 2 * 8192) {
                largest = std::max(largest, std::fabs(double(out)));
            }
        }
        EXPECT_NEAR(largest, responseAt(toneHz), responseAt(toneHz) * 0.01) << toneHz << " Hz";
    }
}

struct LimitCase {
    int16_t rateIndex;
    uint16_t sampleRate;
    float requestedHz;
    float expectedFilterHz;
};

class CwPeakLimits : public CwPeak, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CwPeakLimits, RaisesTheFrequencyToTheLowestOfTheRateAndWritesItBack) {
    const LimitCase c = GetParam();
    rateIndex = c.rateIndex;
    sampleRate = c.sampleRate;
    filterHz = -1.0f; // shows whether anything was written back
    setUpCwPeak(c.requestedHz, cwPeakRadius);
    const CwPeakState raised = cwPeak;
    setUpCwPeak(c.expectedFilterHz, cwPeakRadius);

    // A request below the lowest frequency for the index (300, 500 and 600 Hz for indices 0, 1 and
    // 2) is raised and written back to filterHz. Otherwise filterHz is left alone and -1 remains.
    // The raised coefficients must equal those from a set-up at the limit itself.
    EXPECT_EQ(filterHz, c.requestedHz < c.expectedFilterHz ? c.expectedFilterHz : -1.0f);
    EXPECT_EQ(raised.cwA1, cwPeak.cwA1);
    EXPECT_EQ(raised.cwGain, cwPeak.cwGain);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, CwPeakLimits,
    ::testing::Values(LimitCase{0, 8192, 250.0f, 300.0f}, LimitCase{1, 16384, 450.0f, 500.0f},
                      LimitCase{2, 24576, 550.0f, 600.0f}, LimitCase{0, 8192, 300.0f, 300.0f},
                      LimitCase{1, 16384, 300.0f, 500.0f}, LimitCase{2, 24576, 5000.0f, 5000.0f}),
    [](const auto& info) {
        return "rate" + std::to_string(info.param.rateIndex) + "_" +
               std::to_string(int(info.param.requestedHz)) + "Hz";
    });

// Zeros at 0 Hz and at half the sample rate: the transient of a constant or
// of +1/-1 alternation dies away by the factor r per sample.
TEST_F(CwPeak, ConstantAndAlternatingInputsDecayToZero) {
    setUpCwPeak(1000.0f, cwPeakRadius);
    for (bool alternate : {false, true}) {
        cwPeak.cwX1 = cwPeak.cwX2 = cwPeak.cwY1 = cwPeak.cwY2 = 0.0f;
        std::vector<float> out;
        for (int n = 0; n < 4000; ++n) {
            // Either a constant 1, or +1 and -1 alternating, starting with +1.
            out.push_back(stepCwPeak(alternate && n % 2 ? -1.0f : 1.0f));
        }
        double early = 0, late = 0;
        for (int n = 100; n < 200; ++n) {
            early = std::max(early, std::fabs(double(out[n])));
        }
        for (int n = 2100; n < 2200; ++n) {
            late = std::max(late, std::fabs(double(out[n])));
        }
        // 2000 samples at r = 0.995 shrink the envelope by 0.995^2000.
        EXPECT_NEAR(late / early, std::pow(0.995, 2000), std::pow(0.995, 2000) * 0.1)
            << (alternate ? "alternating" : "constant");
        // By the last sample the remaining tail must be below 1e-8.
        EXPECT_LT(std::fabs(out.back()), 1e-8) << (alternate ? "alternating" : "constant");
    }
}

TEST_F(CwPeak, SettingUpAgainLeavesTheHistoryAndTheOutputUnaffected) {
    // Setting up again at the same frequency in mid-run must change neither the history nor the
    // coefficients, so the two runs match exactly, since vectors of float compare element by
    // element with ==.
    auto run = [](bool setUpTwiceHalfway) {
        cwPeak = CwPeakState{};
        setUpCwPeak(700.0f, cwPeakRadius);
        std::vector<float> out;
        for (int n = 0; n < 400; ++n) {
            if (setUpTwiceHalfway && n == 200) {
                setUpCwPeak(700.0f, cwPeakRadius);
                setUpCwPeak(700.0f, cwPeakRadius);
            }
            out.push_back(stepCwPeak(static_cast<float>(std::sin(0.3 * n))));
        }
        return out;
    };
    EXPECT_EQ(run(false), run(true));
}

} // namespace
