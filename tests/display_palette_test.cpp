/*
 * Checks the 256-entry palette table in three ways. First, selected entries are compared with
 * hand-picked 6-bit values. Second, from one past rampFirstColour upward, red and blue may rise by
 * at most one step per entry while green stays equal to red or one above it. Third, after
 * allocatePalette on a headless driver, the driver's palette holds each 6-bit value v as 4v + 3.
 * The allocation test needs a graphics mode to be set before allocatePalette, so it selects the
 * headless driver and sets 640 by 480 first.
 */
#include <gtest/gtest.h>

#include "display/geometry.h"
#include "display/palette.h"
#include "grx/grx.h"
#include "grx/headless.h"

namespace {

// One expected table entry: its index into paletteTable and the three channel values, each 0 to
// 63.
struct SpotCheck {
    int index;
    int red, green, blue; // 6-bit
};

// Read off the ramp's run tables by hand: run ends, the green early steps,
// the named colours, and 90, 128, 200.
const SpotCheck spotChecks[] = {
    {0, 0, 63, 0},     {1, 60, 60, 63},   {2, 0, 10, 22},    {3, 63, 63, 0},    {4, 63, 0, 4},
    {5, 0, 42, 0},     {6, 0, 0, 5},      {7, 0, 0, 6},      {12, 0, 0, 10},    {13, 1, 1, 10},
    {23, 1, 2, 16},    {24, 2, 2, 17},    {31, 2, 3, 20},    {38, 3, 4, 23},    {39, 4, 4, 24},
    {50, 5, 6, 28},    {64, 8, 8, 32},    {65, 8, 8, 33},    {66, 8, 9, 33},    {89, 13, 14, 39},
    {90, 14, 14, 39},  {100, 16, 16, 41}, {121, 21, 22, 45}, {127, 23, 23, 46}, {128, 23, 23, 47},
    {129, 24, 24, 47}, {143, 27, 28, 49}, {150, 29, 30, 50}, {174, 36, 37, 54}, {187, 40, 41, 55},
    {200, 45, 45, 57}, {203, 45, 46, 57}, {204, 46, 46, 57}, {205, 46, 46, 58}, {231, 55, 55, 60},
    {240, 58, 58, 61}, {250, 61, 61, 62}, {251, 61, 61, 63}, {254, 62, 62, 63}, {255, 63, 63, 63},
};

class PaletteSpotCheck : public testing::TestWithParam<SpotCheck> {};

TEST_P(PaletteSpotCheck, TableEntryHasTheDocumentedValues) {
    const SpotCheck& check = GetParam();
    const PaletteEntry& entry = paletteTable[check.index];
    EXPECT_EQ(entry.red, check.red);
    EXPECT_EQ(entry.green, check.green);
    EXPECT_EQ(entry.blue, check.blue);
}

INSTANTIATE_TEST_SUITE_P(Ramp, PaletteSpotCheck, testing::ValuesIn(spotChecks),
                         [](const testing::TestParamInfo<SpotCheck>& info) {
                             // Each instance is named after its index, such as entry128, so a
                             // failing entry can be found by name.
                             return "entry" + std::to_string(info.param.index);
                         });

TEST(Palette, RampRisesFromDarkBlueToWhiteWithGreenAtMostOneAboveRed) {
    // Starts one past rampFirstColour so every compared pair lies inside the ramp; entries below
    // it are not held to the slope.
    for (int i = rampFirstColour + 1; i < 256; ++i) {
        const PaletteEntry& previous = paletteTable[i - 1];
        const PaletteEntry& entry = paletteTable[i];
        EXPECT_GE(entry.red, previous.red) << i;
        EXPECT_LE(entry.red, previous.red + 1) << i;
        EXPECT_GE(entry.blue, previous.blue) << i;
        EXPECT_LE(entry.blue, previous.blue + 1) << i;
        EXPECT_GE(entry.green, entry.red) << i;
        EXPECT_LE(entry.green, entry.red + 1) << i;
    }
}

// 4v + 3 spreads the 6-bit range over the 8-bit channel: 0 becomes 3, 23 becomes 95 and 63 becomes
// 255.
TEST(Palette, AllocationGivesEverySixBitValueAsFourTimesPlusThree) {
    grxUseHeadless();
    ASSERT_NE(GrSetDriver(nullptr), 0);
    ASSERT_NE(GrSetMode(GR_width_height_graphics, 640, 480), 0);
    allocatePalette();
    for (int i = 0; i < 256; ++i) {
        // colours[i] is the driver colour handed out for table entry i; reading that colour back
        // shows what the driver actually stored.
        const GrxRgb rgb = grxPaletteEntry(static_cast<int>(colours[i]));
        EXPECT_EQ(rgb.r, 4 * paletteTable[i].red + 3) << i;
        EXPECT_EQ(rgb.g, 4 * paletteTable[i].green + 3) << i;
        EXPECT_EQ(rgb.b, 4 * paletteTable[i].blue + 3) << i;
    }
}

} // namespace
