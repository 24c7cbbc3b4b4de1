/*
 * Opens a headless screen in each video mode and checks the result by reading pixels back. It
 * covers the screen size and row count per mode, the yellow outline around the waterfall and the
 * nine button rectangles with their labels and state colours. It also covers the title and time
 * labels, the frequency scale ticks per sample rate, and a partial frame redraw. Each fixture
 * holds a DisplayBuffers member, which is constructed before the test body opens the screen.
 * buttonRect, drawButtons and drawFrame are called only after openHeadlessScreen.
 */
#include <gtest/gtest.h>

#include "display/screen.h"
#include "display_fixture.h"

namespace {

// Expected values for one mode: the largest x and y, the number of waterfall rows, and the
// vertical distance between button tops.
struct ModeGeometry {
    int mode;
    int maxX, maxY, binCount;
    int buttonPitch; // [px]
};

class ScreenGeometry : public testing::TestWithParam<ModeGeometry> {
protected:
    DisplayBuffers buffers;
};

TEST_P(ScreenGeometry, SizeAndRowsFollowTheVideoMode) {
    const ModeGeometry& expected = GetParam();
    openHeadlessScreen(expected.mode);
    EXPECT_EQ(maxX, expected.maxX);
    EXPECT_EQ(maxY, expected.maxY);
    EXPECT_EQ(binCount, expected.binCount);
    EXPECT_EQ(GrMaxX(), expected.maxX);
    EXPECT_EQ(GrMaxY(), expected.maxY);
}

TEST_P(ScreenGeometry, FrameOutlineIsYellowAroundTheWaterfall) {
    const ModeGeometry& expected = GetParam();
    openHeadlessScreen(expected.mode);
    const int right = expected.maxX - 100;
    // The outline lies at x 99 and maxX - 100 and at y 39 and binCount + 41; in mode 0 that is 99
    // to 539 by 39 to 450.
    const int bottom = expected.binCount + 41;
    for (auto [x, y] : {std::pair{99, 39}, {right, 39}, {99, bottom}, {right, bottom}, {400, 39}}) {
        EXPECT_EQ(colourAt(x, y), colours[yellowColour]) << x << "," << y;
    }
    // Row 38 above the top line, row 40 below it and the column right of the outline all stay
    // background, so the outline is one pixel wide.
    EXPECT_EQ(colourAt(400, 38), colours[backgroundColour]);
    EXPECT_EQ(colourAt(400, 40), colours[backgroundColour]);
    EXPECT_EQ(colourAt(right + 1, 300), colours[backgroundColour]);
}

TEST_P(ScreenGeometry, ButtonsSitAtTheirRectanglesInTheirDefaultColours) {
    const ModeGeometry& expected = GetParam();
    openHeadlessScreen(expected.mode);
    // Character k - 1 is 1 for a button drawn red and 0 for one drawn green; the same pattern is
    // what buttonState holds before any toggle.
    const char* defaults = "101000001";
    for (int k = 1; k <= 9; ++k) {
        const int x1 = expected.maxX - 90;
        const int x2 = expected.maxX - 20;
        // Buttons stack down from y 45 at buttonPitch; in mode 0, button 9 spans 45 + 45 * 8 = 405
        // to 440.
        const int y1 = 45 + expected.buttonPitch * (k - 1);
        const int y2 = y1 + 35;
        const ButtonRect rect = buttonRect(k);
        EXPECT_EQ(rect.x1, x1);
        EXPECT_EQ(rect.x2, x2);
        EXPECT_EQ(rect.y1, y1);
        EXPECT_EQ(rect.y2, y2);
        const GrColor fill = colours[defaults[k - 1] == '1' ? redColour : greenColour];
        // The corners carry the white outline, pixels one step inside carry the fill, and pixels
        // just outside are background.
        EXPECT_EQ(colourAt(x1, y1), colours[whiteColour]) << k;
        EXPECT_EQ(colourAt(x2, y2), colours[whiteColour]) << k;
        EXPECT_EQ(colourAt(x1 + 1, y2 - 1), fill) << k;
        EXPECT_EQ(colourAt(x2 - 1, y2 - 1), fill) << k;
        EXPECT_EQ(colourAt(x1 - 1, y1), colours[backgroundColour]) << k;
        EXPECT_EQ(colourAt(x1, y2 + 1), colours[backgroundColour]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenGeometry,
                         testing::Values(ModeGeometry{0, 639, 479, 409, 45},
                                         ModeGeometry{1, 799, 599, 529, 60},
                                         ModeGeometry{2, 1023, 767, 697, 60}),
                         [](const testing::TestParamInfo<ModeGeometry>& info) {
                             return "mode" + std::to_string(info.param.mode);
                         });

class ScreenTest : public testing::Test {
protected:
    DisplayBuffers buffers;
};

TEST_F(ScreenTest, ButtonsShowLabelsAndStatesAndMirrorThemIntoButtonState) {
    openHeadlessScreen(2);
    const ButtonRect estim = buttonRect(1);
    // Each button shows a title at (x1 + 3, y1 + 4) and a state line at (x1 + 5, y1 + 20), white
    // on the button's fill.
    EXPECT_TRUE(showsText(estim.x1 + 3, estim.y1 + 4, "ESTIM.", whiteColour, redColour));
    EXPECT_TRUE(showsText(estim.x1 + 5, estim.y1 + 20, "BLACKM.", whiteColour, redColour));
    const ButtonRect contrast = buttonRect(9);
    EXPECT_TRUE(showsText(contrast.x1 + 3, contrast.y1 + 4, "CONTRAST", whiteColour, redColour));
    EXPECT_TRUE(showsText(contrast.x1 + 5, contrast.y1 + 20, "HIGH", whiteColour, redColour));

    // With estimBlackman cleared and trackOn set, a redraw for toggledKey turns button 1 green
    // showing FFT and button 7 red showing ON. buttonState changes to match, from 101000001 to
    // 001000101.
    estimBlackman = 0;
    trackOn = 1;
    drawButtons(toggledKey);
    EXPECT_STREQ(buttonState, "001000101");
    EXPECT_TRUE(showsText(estim.x1 + 5, estim.y1 + 20, "FFT", whiteColour, greenColour));
    const ButtonRect track = buttonRect(7);
    EXPECT_TRUE(showsText(track.x1 + 3, track.y1 + 4, "TRACK", whiteColour, redColour));
    EXPECT_TRUE(showsText(track.x1 + 5, track.y1 + 20, "ON", whiteColour, redColour));
}

TEST_F(ScreenTest, OtherKeysDrawNoButtons) {
    openHeadlessScreen(2);
    estimBlackman = 0;
    // A key other than toggledKey leaves the buttons as they were drawn, so buttonState and button
    // 1's red fill keep their defaults even though estimBlackman changed.
    drawButtons('b');
    EXPECT_STREQ(buttonState, "101000001");
    EXPECT_EQ(colourAt(buttonRect(1).x1 + 1, buttonRect(1).y1 + 1), colours[redColour]);
}

TEST_F(ScreenTest, TitleTimeLabelsAndScaleUnitSitInPlace) {
    openHeadlessScreen(2);
    // The title is placed at half of the width less 200, moved 36 px left; in mode 2 that is 823 /
    // 2 - 36 = 375.
    EXPECT_TRUE(showsText((1023 - 200) / 2 - 36, 8, "QUORLEX 2.21 was written by: ", yellowColour,
                          backgroundColour));
    EXPECT_TRUE(showsText(20, 767 - 26, "Local", yellowColour, backgroundColour));
    EXPECT_TRUE(showsText(20, 767 - 14, "Time:", yellowColour, backgroundColour));
}

// One sample-rate case: the rate, its index, the expected pixels between major ticks, and the
// label expected at the second major tick.
struct TickCase {
    uint16_t rate;
    int16_t rateIndex;
    int majorSpacing; // [px]
    const char* secondLabel;
};

class ScaleTicks : public testing::TestWithParam<TickCase> {
protected:
    DisplayBuffers buffers;
};

TEST_P(ScaleTicks, MajorAndMinorTicksAndLabelsFollowTheRate) {
    const TickCase& tick = GetParam();
    openHeadlessScreen(2, tick.rate, tick.rateIndex);
    EXPECT_EQ(majorTickSpacing(), tick.majorSpacing);
    const int bottom = binCount + 40;
    const GrColor white = colours[whiteColour];
    for (int y = 41; y <= bottom; ++y) {
        const int fromBottom = bottom - y;
        // Rows are counted up from the bottom row. Every majorSpacing is a major tick and every
        // fifth of that a minor one: 10 px at spacing 50, or 14 px at spacing 74 because 74 / 5
        // truncates.
        const bool major = fromBottom % tick.majorSpacing == 0;
        const bool minor = fromBottom % (tick.majorSpacing / 5) == 0;
        // Column 93 is white only on major ticks and column 96 on major and minor ones. Column 99,
        // the outline's left line, is white at any tick and yellow elsewhere.
        EXPECT_EQ(colourAt(93, y) == white, major) << "row " << y;
        EXPECT_EQ(colourAt(96, y) == white, major || minor) << "row " << y;
        EXPECT_EQ(colourAt(99, y), major || minor ? white : colours[yellowColour]) << "row " << y;
    }
    // The bottom label reads 0.2 in every case. The label one major spacing up depends on the
    // rate: 0.3 at 8192 Hz, and 0.4 at 11025 Hz with its 74 px spacing.
    EXPECT_TRUE(showsText(60, bottom - 8, " 0.2", whiteColour, backgroundColour));
    EXPECT_TRUE(showsText(60, bottom - tick.majorSpacing - 8, tick.secondLabel, whiteColour,
                          backgroundColour));
}

INSTANTIATE_TEST_SUITE_P(Rates, ScaleTicks,
                         testing::Values(TickCase{8192, 0, 50, " 0.3"},
                                         TickCase{16384, 1, 50, " 0.4"},
                                         TickCase{24576, 2, 50, " 0.5"},
                                         TickCase{11025, 0, 74, " 0.4"}),
                         [](const testing::TestParamInfo<TickCase>& info) {
                             return "rate" + std::to_string(info.param.rate);
                         });

TEST_F(ScreenTest, RedrawWithoutFullWritesNewLabelsOverTheOldOnesAndKeepsTheWaterfall) {
    openHeadlessScreen(2);
    // A waterfall pixel and a gap cut into the outline's left line show what drawFrame(false)
    // leaves alone.
    GrUsrPlot(300, 300, colours[200]);
    GrUsrLine(99, 100, 99, 120, colours[backgroundColour]); // a gap in the frame line
    startHz = 2200.0f;
    // With startHz at 2200, the partial redraw writes new scale labels 50 px apart from 2.2
    // upward. It repaints neither the waterfall nor the cut outline; only drawFrame(true) restores
    // the yellow line.
    drawFrame(false);
    EXPECT_TRUE(showsText(60, binCount + 40 - 8, " 2.2", whiteColour, backgroundColour));
    EXPECT_TRUE(showsText(60, binCount + 40 - 58, " 2.3", whiteColour, backgroundColour));
    EXPECT_EQ(colourAt(300, 300), colours[200]);
    EXPECT_EQ(colourAt(99, 101), colours[backgroundColour]);
    drawFrame(true);
    EXPECT_EQ(colourAt(99, 101), colours[yellowColour]);
}

} // namespace
