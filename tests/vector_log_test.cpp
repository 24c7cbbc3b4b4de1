#include "vector_log/vector_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// Within a few units in the last place of log10(x + 1), for every count
// (the last values of a row that is not a multiple of four included) and
// for magnitudes from zero to the largest a frame can give.
TEST(VectorLog, AgreesWithTheScalarLogarithm) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> exponent(-12.0f, 12.0f);
    for (int count = 1; count <= 13; ++count) {
        std::vector<float> values(count);
        for (float& value : values) {
            value = std::pow(10.0f, exponent(generator));
        }
        std::vector<float> logs = values;
        vectorLogOfOnePlus(logs.data(), count);
        for (int i = 0; i < count; ++i) {
            const float expected = std::log10(values[i] + 1.0f);
            EXPECT_NEAR(logs[i], expected, 4 * std::numeric_limits<float>::epsilon() * expected)
                << "value " << values[i] << " of " << count;
        }
    }
    float zero = 0.0f;
    vectorLogOfOnePlus(&zero, 1);
    EXPECT_EQ(zero, 0.0f);
    float infinite = std::numeric_limits<float>::infinity();
    vectorLogOfOnePlus(&infinite, 1);
    EXPECT_EQ(infinite, std::numeric_limits<float>::infinity());
}

// Values past count stay as they are.
TEST(VectorLog, LeavesTheValuesAfterTheRowAlone) {
    std::vector<float> values = {9.0f, 99.0f, 999.0f, 5.0f, 6.0f, 7.0f};
    vectorLogOfOnePlus(values.data(), 3);
    EXPECT_NEAR(values[0], 1.0f, 1e-6f);
    EXPECT_NEAR(values[1], 2.0f, 1e-6f);
    EXPECT_NEAR(values[2], 3.0f, 1e-6f);
    EXPECT_EQ(values[3], 5.0f);
    EXPECT_EQ(values[4], 6.0f);
    EXPECT_EQ(values[5], 7.0f);
}

} // namespace
