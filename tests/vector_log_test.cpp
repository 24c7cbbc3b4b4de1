#include "vector_log/vector_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using LogScaleFunction = void (*)(float*, int);

// The dispatching function and each variant this processor can run.
std::vector<std::pair<const char*, LogScaleFunction>> variants() {
    std::vector<std::pair<const char*, LogScaleFunction>> all = {{"chosen", vectorLogOfOnePlus}};
#if defined(__x86_64__)
    all.emplace_back("by 4", vectorLogOfOnePlusBy4);
    if (__builtin_cpu_supports("avx2")) {
        all.emplace_back("by 8", vectorLogOfOnePlusBy8);
    }
#endif
    return all;
}

// Within a few units in the last place of log10(x + 1), for every count
// (the last values of a row that is not a multiple of the width included)
// and for magnitudes from zero to the largest a frame can give; values past
// count stay as they are.
TEST(VectorLog, AgreesWithTheScalarLogarithm) {
    for (const auto& [name, logScale] : variants()) {
        std::mt19937 generator(5);
        std::uniform_real_distribution<float> exponent(-12.0f, 12.0f);
        for (int count = 1; count <= 19; ++count) {
            std::vector<float> values(count + 3);
            for (float& value : values) {
                value = std::pow(10.0f, exponent(generator));
            }
            std::vector<float> logs = values;
            logScale(logs.data(), count);
            for (int i = 0; i < count; ++i) {
                const float expected = std::log10(values[i] + 1.0f);
                ASSERT_NEAR(logs[i], expected, 4 * std::numeric_limits<float>::epsilon() * expected)
                    << name << ": value " << values[i] << " of " << count;
            }
            for (int i = count; i < count + 3; ++i) {
                ASSERT_EQ(logs[i], values[i]) << name << ": past the row, " << i << " of " << count;
            }
        }
        std::vector<float> exact = {0.0f, 9.0f, 99.0f, std::numeric_limits<float>::infinity()};
        logScale(exact.data(), 4);
        EXPECT_EQ(exact[0], 0.0f) << name;
        EXPECT_NEAR(exact[1], 1.0f, 1e-6f) << name;
        EXPECT_NEAR(exact[2], 2.0f, 1e-6f) << name;
        EXPECT_EQ(exact[3], std::numeric_limits<float>::infinity()) << name;
    }
}

} // namespace
