#include "fftw_transform/fftw_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dsp/fft.h"

namespace {

constexpr uint16_t points = 4096;

// A frame as the tools feed it: whole-number samples of a 16-bit recording,
// or (for the synthesis) a packed spectrum, including values in positions
// the transform must ignore or keep.
std::vector<float> randomBuffer(uint32_t seed, bool nonNegative) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(nonNegative ? 0.0f : -32768.0f, 32767.0f);
    std::vector<float> buffer(points + 2);
    for (float& entry : buffer) {
        entry = std::round(value(generator));
    }
    return buffer;
}

float largestMagnitude(const std::vector<float>& buffer) {
    float largest = 0.0f;
    for (float entry : buffer) {
        largest = std::max(largest, std::fabs(entry));
    }
    return largest;
}

struct TransformCase {
    const char* name;
    int16_t sign;
    int16_t direction;
    float scale;
    bool spectrumInput;
};

class FftwTransformTest : public ::testing::TestWithParam<TransformCase> {};

// FFTW agrees with the program's transform to rounding error on every
// position, including the untouched positions of a synthesis and the exact
// zeros of an analysis, and the calls FFTW does not handle give the program's
// transform bit for bit.
TEST_P(FftwTransformTest, MatchesTheProgramsTransform) {
    const TransformCase& c = GetParam();
    ASSERT_TRUE(prepareFftwTransform(points));
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        std::vector<float> expected = randomBuffer(seed, c.spectrumInput);
        std::vector<float> actual = expected;
        computeRealFft(points, c.sign, expected.data(), c.scale, c.direction);
        fftwRealTransform(points, c.sign, actual.data(), c.scale, c.direction);

        const float tolerance = 1e-5f * largestMagnitude(expected);
        ASSERT_GT(tolerance, 0.0f);
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(actual[i], expected[i], tolerance) << "position " << i << ", seed " << seed;
        }
        if (c.direction == 0) {
            EXPECT_EQ(actual[points], expected[points]);
            EXPECT_EQ(actual[points + 1], expected[points + 1]);
        } else {
            EXPECT_EQ(actual[1], 0.0f);
            EXPECT_EQ(actual[points + 1], 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FftwTransformTest,
    ::testing::Values(TransformCase{"AnalysisBlackman", -1, 1, 0.0005f, false},
                      TransformCase{"AnalysisPlain", -1, 1, 0.000005f, false},
                      TransformCase{"Synthesis", 1, 0, 0.0005f, true},
                      TransformCase{"PassedOnAnalysis", 1, 1, 0.0005f, false},
                      TransformCase{"PassedOnSynthesis", -1, 0, 0.0005f, true}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

TEST(FftwTransform, OtherSizesArePassedOnUnchanged) {
    ASSERT_TRUE(prepareFftwTransform(points));
    EXPECT_FALSE(prepareFftwTransform(points / 2));
    std::vector<float> expected = randomBuffer(9, false);
    expected.resize(points / 2 + 2);
    std::vector<float> actual = expected;
    computeRealFft(points / 2, -1, expected.data(), 0.0005f, 1);
    fftwRealTransform(points / 2, -1, actual.data(), 0.0005f, 1);
    EXPECT_EQ(actual, expected);
}

} // namespace
