/*
 * Checks the transforms of dsp/fft.h against a direct DFT computed in long double:
 * computeComplexFft at several sizes, signs and strides, and computeRealFft both as analysis, with
 * last argument 1, packing bins 0..N/2 as re,im pairs into N+2 floats, and as synthesis, with 0,
 * turning such a buffer back into N samples. Errors are measured relative to the largest reference
 * bin, and the twiddle seed table is checked against cosines and sines of pi over powers of two.
 */
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Extended = long double;

struct ComplexL {
    Extended re = 0, im = 0;
};

// Direct DFT in long double: out[k] = scale * sum in[n] e^(s 2 pi i n k / N).
std::vector<ComplexL> directDft(const std::vector<ComplexL>& in, int sign, Extended scale) {
    const size_t n = in.size();
    // Only -1 gives a negative exponent; any other sign, 0 included, is taken as +1.
    const Extended s = sign == -1 ? -1.0L : 1.0L;
    // The N roots of unity are computed once and picked by (i*k) % n, so no angle beyond 2 pi is
    // evaluated; for n = 8, i = 3, k = 5 uses unit[7].
    std::vector<ComplexL> unit(n);
    for (size_t j = 0; j < n; ++j) {
        const Extended angle = 2.0L * std::numbers::pi_v<Extended> * j / n;
        unit[j] = {std::cos(angle), s * std::sin(angle)};
    }
    std::vector<ComplexL> out(n);
    for (size_t k = 0; k < n; ++k) {
        Extended re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const ComplexL w = unit[(i * k) % n];
            re += in[i].re * w.re - in[i].im * w.im;
            im += in[i].re * w.im + in[i].im * w.re;
        }
        out[k] = {scale * re, scale * im};
    }
    return out;
}

// The fixed seed repeats the same samples on every run; as 2^32 is a multiple of 65536, the modulo
// picks each value equally often.
std::vector<float> randomSamples(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<float> samples(count);
    for (float& sample : samples) {
        // Whole numbers as the block intake delivers them from a 16-bit card.
        sample = static_cast<float>(static_cast<int32_t>(generator() % 65536) - 32768);
    }
    return samples;
}

// Runs the real analysis of samples and returns the packed buffer.
std::vector<float> analyse(const std::vector<float>& samples, int16_t sign, float scale) {
    // Two extra floats hold the Nyquist bin: N samples give N/2+1 complex bins.
    std::vector<float> data(samples.size() + 2, 0.0f);
    std::copy(samples.begin(), samples.end(), data.begin());
    computeRealFft(static_cast<uint16_t>(samples.size()), sign, data.data(), scale, 1);
    return data;
}

// The largest error of the packed bins 0 .. N/2 against the long-double
// reference, relative to the largest reference bin.
double maxErrorRelativeToPeak(const std::vector<float>& packed, const std::vector<ComplexL>& ref) {
    // For N = 8 the buffer has 10 floats, so bins 0 to 4 are compared.
    const size_t bins = packed.size() / 2;
    Extended peak = 0, worst = 0;
    for (size_t k = 0; k < bins; ++k) {
        peak = std::max(peak, std::hypot(ref[k].re, ref[k].im));
        worst =
            std::max(worst, std::hypot(packed[2 * k] - ref[k].re, packed[2 * k + 1] - ref[k].im));
    }
    // Dividing by the peak lets one tolerance serve every scale factor.
    return static_cast<double>(worst / peak);
}

std::vector<ComplexL> realReference(const std::vector<float>& samples, int sign, Extended scale) {
    std::vector<ComplexL> in(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        in[i].re = samples[i];
    }
    return directDft(in, sign, scale);
}

TEST(TwiddleSeeds, AreTheCosinesAndNegatedSinesOfPiOverPowersOfTwoToTheLastBit) {
    for (int i = 0; i < twiddleSeedCount; ++i) {
        // Seed i is for the angle pi/2^(i+2): pi/4 for seed 0, pi/8 for seed 1.
        const Extended angle = std::numbers::pi_v<Extended> / std::ldexp(1.0L, i + 2);
        const Extended cosine = std::cos(angle);
        const Extended negSine = -std::sin(angle);
        // One long-double step from the exact value: upward from the cosine, toward zero from the
        // negative sine, whose step is negative and so compared by magnitude.
        const Extended cosineUlp = std::nextafter(cosine, 2.0L) - cosine;
        const Extended sineUlp = std::nextafter(negSine, 0.0L) - negSine;
        EXPECT_LE(std::fabs(twiddleSeeds[i].cosine - cosine), cosineUlp) << "seed " << i;
        EXPECT_LE(std::fabs(twiddleSeeds[i].negSine - negSine), std::fabs(sineUlp)) << "seed " << i;
    }
}

struct ComplexCase {
    uint16_t points;
    int16_t sign;
    int16_t stride;
};

class ComplexFftAgainstDirectDft : public ::testing::TestWithParam<ComplexCase> {};

TEST_P(ComplexFftAgainstDirectDft, MatchesInNaturalOrder) {
    const auto [points, sign, stride] = GetParam();
    const float scale = 0.25f;
    // Real and imaginary parts get different seeds; with stride 2 each array holds twice points
    // values.
    std::vector<float> re = randomSamples(size_t(points) * stride, points);
    std::vector<float> im = randomSamples(size_t(points) * stride, points + 1u);
    std::vector<ComplexL> in(points);
    for (int j = 0; j < points; ++j) {
        in[j] = {re[j * stride], im[j * stride]};
    }
    // Positions between the strided elements belong to someone else.
    const std::vector<float> reBefore = re;
    const std::vector<float> imBefore = im;

    computeComplexFft(points, sign, re.data(), im.data(), scale, stride);

    const std::vector<ComplexL> ref = directDft(in, sign, scale);
    Extended peak = 0, worst = 0;
    // Bin k is read at k*stride, so the output must be in natural, not bit-reversed, order.
    for (int k = 0; k < points; ++k) {
        peak = std::max(peak, std::hypot(ref[k].re, ref[k].im));
        worst = std::max(worst, std::hypot(re[k * stride] - ref[k].re, im[k * stride] - ref[k].im));
    }
    EXPECT_LT(worst / peak, 1e-6L);
    // With stride 2 every odd position lies between inputs and must come back bit for bit
    // unchanged.
    for (size_t j = 1; stride == 2 && j < re.size(); j += 2) {
        ASSERT_EQ(re[j], reBefore[j]) << "position " << j;
        ASSERT_EQ(im[j], imBefore[j]) << "position " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ComplexFftAgainstDirectDft,
                         ::testing::Values(ComplexCase{4, -1, 1}, ComplexCase{4, 1, 2},
                                           ComplexCase{8, -1, 1}, ComplexCase{8, 1, 1},
                                           ComplexCase{16, -1, 2}, ComplexCase{32, 1, 1},
                                           ComplexCase{64, -1, 1}, ComplexCase{512, 1, 2},
                                           ComplexCase{1024, -1, 2}, ComplexCase{2048, -1, 1},
                                           ComplexCase{8192, 1, 1}),
                         [](const auto& info) {
                             // Gives names such as 1024_minus_stride2.
                             const ComplexCase& c = info.param;
                             return std::to_string(c.points) + (c.sign == -1 ? "_minus" : "_plus") +
                                    "_stride" + std::to_string(c.stride);
                         });

class RealFftSizes : public ::testing::TestWithParam<uint16_t> {};

TEST_P(RealFftSizes, AnalysisMatchesDirectDftWithExactZeroImaginaryEnds) {
    const uint16_t n = GetParam();
    const std::vector<float> samples = randomSamples(n, 7u * n);
    for (int16_t sign : {int16_t(-1), int16_t(1)}) {
        const float scale = 1.0f / n;
        const std::vector<float> packed = analyse(samples, sign, scale);
        EXPECT_LT(maxErrorRelativeToPeak(packed, realReference(samples, sign, scale)), 1e-6)
            << "sign " << sign;
        // The imaginary parts of bin 0 and bin N/2 must be exactly zero, not merely small.
        EXPECT_EQ(packed[1], 0.0f);
        EXPECT_EQ(packed[n + 1], 0.0f);
    }
}

TEST_P(RealFftSizes, ImpulseGivesScaleInEveryBin) {
    const uint16_t n = GetParam();
    std::vector<float> samples(n, 0.0f);
    // The DFT of a unit impulse is 1 in every bin, so each real part must equal the scale.
    samples[0] = 1.0f;
    const float scale = 0.0005f;
    const std::vector<float> packed = analyse(samples, -1, scale);
    for (int k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(packed[2 * k], scale, scale * 1e-6) << "bin " << k;
        EXPECT_NEAR(packed[2 * k + 1], 0.0f, scale * 1e-6) << "bin " << k;
    }
}

TEST_P(RealFftSizes, ConstantGivesOnlyBinZero) {
    const uint16_t n = GetParam();
    const float value = -3.0f;
    const float scale = 0.25f;
    const std::vector<float> packed = analyse(std::vector<float>(n, value), -1, scale);
    // For n = 8: 0.25 * 8 * -3 = -6 in bin 0; every other position, both end imaginary parts
    // included, must be near zero.
    const float expected = scale * n * value;
    EXPECT_NEAR(packed[0], expected, std::fabs(expected) * 1e-6);
    for (int position = 1; position < n + 2; ++position) {
        EXPECT_NEAR(packed[position], 0.0f, std::fabs(expected) * 1e-6) << "position " << position;
    }
}

TEST_P(RealFftSizes, CosineOnABinGivesHalfItsAmplitudeTimesN) {
    const uint16_t n = GetParam();
    const float amplitude = 1000.0f;
    const float scale = 1.0f / n;
    // For n = 8 these are bins 1, 1, 2 and 3, so bin 1 is tried twice.
    for (int bin : {1, n / 4 - 1, n / 4, n / 2 - 1}) {
        std::vector<float> samples(n);
        for (int i = 0; i < n; ++i) {
            // Reducing bin*i modulo n keeps the angle below 2 pi, so large-angle rounding stays
            // out of the reference tone.
            samples[i] = static_cast<float>(amplitude *
                                            std::cos(2.0 * std::numbers::pi * ((bin * i) % n) / n));
        }
        const std::vector<float> packed = analyse(samples, -1, scale);
        // With scale 1/n this is 1000/2 = 500 at every size, and the tolerance is 0.001.
        const float expected = scale * amplitude * n / 2;
        const float tolerance = expected * 2e-6f;
        for (int k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(packed[2 * k], k == bin ? expected : 0.0f, tolerance)
                << "bin " << k << " of tone at " << bin;
            EXPECT_NEAR(packed[2 * k + 1], 0.0f, tolerance) << "bin " << k << " of tone at " << bin;
        }
    }
}

TEST_P(RealFftSizes, SignZeroIsTheSameTransformAsPlusOne) {
    const uint16_t n = GetParam();
    const std::vector<float> samples = randomSamples(n, 11u);
    const std::vector<float> plusOne = analyse(samples, 1, 0.5f);
    const std::vector<float> zero = analyse(samples, 0, 0.5f);
    // Bit for bit, not near: memcmp compares every byte of both buffers.
    EXPECT_EQ(0, std::memcmp(plusOne.data(), zero.data(), plusOne.size() * sizeof(float)));

    // Both synthesis runs start from the same analysed buffer.
    std::vector<float> synthPlus = plusOne, synthZero = plusOne;
    computeRealFft(n, 1, synthPlus.data(), 1.0f, 0);
    computeRealFft(n, 0, synthZero.data(), 1.0f, 0);
    EXPECT_EQ(0, std::memcmp(synthPlus.data(), synthZero.data(), synthPlus.size() * sizeof(float)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFftSizes, ::testing::Values(8, 16, 64, 2048, 4096, 8192));

struct RoundTrip {
    const char* caller;
    uint16_t points;
    int16_t analysisSign;
    float analysisScale;
    int16_t synthesisSign;
    float synthesisScale;
};

class RealFftRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RealFftRoundTrip, ReturnsTheSamplesAndLeavesTheLastTwoPositions) {
    const RoundTrip trip = GetParam();
    const std::vector<float> samples = randomSamples(trip.points, 5u);
    std::vector<float> data = analyse(samples, trip.analysisSign, trip.analysisScale);
    // Saved to show that synthesis leaves positions N and N+1 as they were.
    const float nyquistRe = data[trip.points];
    const float nyquistIm = data[trip.points + 1];

    computeRealFft(trip.points, trip.synthesisSign, data.data(), trip.synthesisScale, 0);

    for (int i = 0; i < trip.points; ++i) {
        // Synthesis at scale 1 undoes analysis at 1/N; the tolerance is 2e-6 of full scale, about
        // 0.066.
        ASSERT_NEAR(data[i], samples[i], 32768.0f * 2e-6f) << trip.caller << " sample " << i;
    }
    EXPECT_EQ(data[trip.points], nyquistRe);
    EXPECT_EQ(data[trip.points + 1], nyquistIm);
}

// The caller names only label the cases in test output.
INSTANTIATE_TEST_SUITE_P(Callers, RealFftRoundTrip,
                         ::testing::Values(RoundTrip{"spectrum", 4096, -1, 1.0f / 4096, 1, 1.0f},
                                           RoundTrip{"bandPass", 2048, 1, 1.0f / 2048, -1, 1.0f},
                                           RoundTrip{"smallest", 8, -1, 0.125f, 1, 1.0f}),
                         [](const auto& info) { return std::string(info.param.caller); });

TEST(RealFftSynthesis, InvertsAnAnalysisOfScaleAWithScaleBTimesABN) {
    const std::vector<float> samples = randomSamples(64, 3u);
    std::vector<float> data = analyse(samples, -1, 0.5f);
    // Analysis at 0.5 and synthesis at 0.25 of 64 points give 0.5 * 0.25 * 64 = 8 times the
    // samples, with the tolerance scaled by the same 8.
    computeRealFft(64, 1, data.data(), 0.25f, 0);
    for (int i = 0; i < 64; ++i) {
        EXPECT_NEAR(data[i], samples[i] * 0.5f * 0.25f * 64, 32768.0f * 8 * 2e-6f) << i;
    }
}

// The spectrum's transform on a random full-scale frame, against a direct DFT
// carried out in long double: every bin within a few float roundings of the
// largest one.
TEST(RealFftAccuracy, FourThousandPointAnalysisAgainstLongDoubleDft) {
    const std::vector<float> frame = randomSamples(4096, 2024u);
    const float scale = 0.000005f;
    const double error =
        maxErrorRelativeToPeak(analyse(frame, -1, scale), realReference(frame, -1, scale));
    // The measured error is kept in the test report as well as printed, so it can be compared
    // between runs.
    RecordProperty("maxErrorRelativeToPeak", std::to_string(error));
    std::printf("max error relative to the largest bin: %.3g\n", error);
    // Five times tighter than the 1e-6 bound of the sized analysis tests.
    EXPECT_LT(error, 2e-7);
}

} // namespace
