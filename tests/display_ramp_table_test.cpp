#include "display/ramp_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "config/settings.h"
#include "display/geometry.h"
#include "display/waterfall.h"

namespace {

struct Contrast {
    const char* name;
    float gain;
    float exponent;
};

void PrintTo(const Contrast& c, std::ostream* out) {
    *out << c.name;
}

class RampTable : public ::testing::TestWithParam<Contrast> {
protected:
    void SetUp() override {
        savedGain = contrastGain;
        savedExponent = contrastExponent;
        contrastExponent = GetParam().exponent;
    }
    void TearDown() override {
        contrastGain = savedGain;
        contrastExponent = savedExponent;
    }

    // The table's colours for the magnitudes, against rampColourIndex.
    static void expectSameColours(const RampColourTable& table, const std::vector<float>& values,
                                  float mean) {
        std::vector<uint8_t> colours(values.size());
        table.coloursOf(values.data(), static_cast<int>(values.size()), mean, colours.data());
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(colours[i], rampColourIndex(values[i], mean))
                << "magnitude " << values[i] << " (bits " << std::bit_cast<uint32_t>(values[i])
                << "), mean " << mean;
        }
    }

    float savedGain = 0.0f;
    float savedExponent = 0.0f;
};

// With gain 1 and mean 1 the magnitude is the ratio itself: every ratio from
// 0 to infinity in steps of a few thousand bit patterns, and every single one
// across the top colours, where the boundaries lie closest together.
TEST_P(RampTable, EveryRatioGetsTheComputedColour) {
    contrastGain = 1.0f;
    const RampColourTable table;
    std::vector<float> ratios;
    constexpr uint32_t infinityBits = 0x7f800000;
    for (uint32_t bits = 0; bits < infinityBits; bits += 4099) {
        ratios.push_back(std::bit_cast<float>(bits));
    }
    ratios.push_back(std::numeric_limits<float>::infinity());
    ratios.push_back(std::numeric_limits<float>::denorm_min());
    ratios.push_back(-0.0f);
    expectSameColours(table, ratios, 1.0f);

    // Ratios 0.8 to 1.0 cover the brightest colours at either exponent.
    ratios.clear();
    for (uint32_t bits = std::bit_cast<uint32_t>(0.8f); bits <= std::bit_cast<uint32_t>(1.0f);
         ++bits) {
        ratios.push_back(std::bit_cast<float>(bits));
    }
    expectSameColours(table, ratios, 1.0f);
}

// Real magnitudes and noise means with the contrast's own gain, read at each
// lookup; a frame without noise gets the darkest colour.
TEST_P(RampTable, MagnitudesAgainstTheMeanWithTheGain) {
    contrastGain = GetParam().gain;
    const RampColourTable table;
    std::mt19937 generator(11);
    std::exponential_distribution<float> magnitude(0.3f);
    for (const float mean : {0.02f, 0.7f, 3.5f, 250.0f}) {
        std::vector<float> values(1000);
        for (float& value : values) {
            value = magnitude(generator) * mean;
        }
        expectSameColours(table, values, mean);
    }
    std::vector<uint8_t> colours(3, 0);
    const std::vector<float> values = {0.0f, 1.0f, 1e30f};
    for (const float mean : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        table.coloursOf(values.data(), 3, mean, colours.data());
        EXPECT_EQ(colours, std::vector<uint8_t>(3, rampFirstColour)) << "mean " << mean;
    }
}

INSTANTIATE_TEST_SUITE_P(Contrasts, RampTable,
                         ::testing::Values(Contrast{"High", 0.2f, 0.8f},
                                           Contrast{"HighAtTheThirdRate", 0.15f, 0.8f},
                                           Contrast{"Low", 0.05f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
