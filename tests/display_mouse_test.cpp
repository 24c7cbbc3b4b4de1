/*
 * Calls updateMouseHz, editWithMouse and hitButton directly, with mouseEvent and mouseHz set by
 * hand on a headless screen at 8192 Hz. updateMouseHz turns the pointer row into a frequency.
 * editWithMouse uses that frequency to tune the peak filter or drag the pass-band edges. hitButton
 * turns a left click strictly inside a button into that button's key, at most once per 300 ms.
 * pointAt runs the first step so that edit tests can name a frequency.
 */
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "dsp/cw_peak.h"

namespace {

class MouseTest : public testing::Test {
protected:
    DisplayBuffers buffers;

    void SetUp() override { openHeadlessScreen(2); }

    // The pointer on the waterfall at frequency hz (8192 Hz: 2 Hz per row).
    void pointAt(float hz, int buttons) {
        // Row maxY - 30 is the bottom bin at startHz, and each row up adds binHz. For example, 700
        // Hz is 250 rows above it.
        mouseEvent =
            pointerEvent(400, static_cast<int>(maxY - 30 - (hz - startHz) / binHz), buttons);
        updateMouseHz();
    }
};

// Row 737 is the bottom bin at 200 Hz, so maxY - 30 is 737. The mapping is not limited to the
// waterfall: row 0 gives 200 + 737 * 2 = 1674 Hz, and row 767, 30 rows below the bottom bin, gives
// 140 Hz, or -60 Hz once startHz is 0.
TEST_F(MouseTest, FrequencyOfThePointerRowAnywhereOnTheScreen) {
    const struct {
        int y;
        float hz;
    } rows[] = {{737, 200.0f}, {736, 202.0f}, {41, 1592.0f}, {0, 1674.0f}, {767, 140.0f}};
    for (const auto& row : rows) {
        mouseEvent = pointerEvent(1000, row.y, 0);
        updateMouseHz();
        EXPECT_FLOAT_EQ(mouseHz, row.hz) << row.y;
    }
    startHz = 0.0f;
    mouseEvent = pointerEvent(50, 767, 0);
    updateMouseHz();
    EXPECT_FLOAT_EQ(mouseHz, -60.0f);
}

// With track off, the left button sets filterHz to the pointer frequency and recomputes the
// coefficients, even with the pass band on.
TEST_F(MouseTest, LeftButtonTunesTheCwPeakWhileTrackIsOff) {
    cwPeakOn = 1;
    bandPassOn = 1;
    pointAt(700.0f, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 700.0f);
    const CwPeakState tunedTo700 = cwPeak;
    pointAt(900.0f, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 900.0f);
    EXPECT_NE(cwPeak.cwA1, tunedTo700.cwA1);

    // The right button does nothing here, not even to the pass band.
    pointAt(1200.0f, GR_M_RIGHT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 900.0f);
    EXPECT_EQ(highCutHz, 4000);
    EXPECT_EQ(lowCutHz, 50);
}

// 50 Hz is rejected and the filter keeps 1000 Hz; 52 Hz is the first row above it and is accepted.
TEST_F(MouseTest, CwPeakIsTunedOnlyAboveFiftyHertz) {
    cwPeakOn = 1;
    startHz = 0.0f;
    pointAt(50.0f, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 1000.0f);
    pointAt(52.0f, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 300.0f); // handed to the filter set-up, which raises it
}

// With track on, the left button moves the low pass-band edge to 700 and leaves the peak filter at
// 1000 Hz.
TEST_F(MouseTest, WithTrackOnTheMouseSetsThePassBandInstead) {
    cwPeakOn = 1;
    trackOn = 1;
    bandPassOn = 1;
    pointAt(700.0f, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 1000.0f);
    EXPECT_EQ(lowCutHz, 700);
}

struct EdgeCase {
    const char* name;
    int16_t lowBefore, highBefore;
    float pointerHz;
    int buttons;
    int16_t lowAfter, highAfter;
};

class PassBandEdges : public MouseTest, public testing::WithParamInterface<EdgeCase> {};

// mouseHz is set directly after the pointer event, so each edge case gets an exact frequency. The
// left button moves the low edge and the right button the high edge.
TEST_P(PassBandEdges, EdgesKeepTheirLimits) {
    const EdgeCase& edge = GetParam();
    bandPassOn = 1;
    lowCutHz = edge.lowBefore;
    highCutHz = edge.highBefore;
    startHz = 0.0f;
    mouseEvent = pointerEvent(400, 0, edge.buttons);
    mouseHz = edge.pointerHz;
    editWithMouse();
    EXPECT_EQ(lowCutHz, edge.lowAfter);
    EXPECT_EQ(highCutHz, edge.highAfter);
}

// Edges are truncated to whole hertz (300.7 becomes 300). The low edge is kept at least 50 and at
// least 50 below the high one, so 990 against 1000 gives 950. The high edge is kept at least 50
// above the low one and at most 4096, so 4050 is allowed. With both buttons, the low edge moves
// first against the old high edge, then the high edge moves to 2000.
INSTANTIATE_TEST_SUITE_P(
    Drags, PassBandEdges,
    testing::Values(EdgeCase{"lowEdgeFollows", 50, 3000, 300.7f, GR_M_LEFT, 300, 3000},
                    EdgeCase{"lowEdgeNotBelow50", 300, 3000, 20.0f, GR_M_LEFT, 50, 3000},
                    EdgeCase{"lowEdgeNotNearHigh", 300, 1000, 990.0f, GR_M_LEFT, 950, 1000},
                    EdgeCase{"highEdgeFollows", 300, 3000, 2500.9f, GR_M_RIGHT, 300, 2500},
                    EdgeCase{"highEdgeNotNearLow", 300, 3000, 310.0f, GR_M_RIGHT, 300, 350},
                    EdgeCase{"highEdgeUpToHalfTheRate", 300, 3000, 5000.0f, GR_M_RIGHT, 300, 4096},
                    EdgeCase{"highEdgeAboveTheFileLimit", 300, 3000, 4050.0f, GR_M_RIGHT, 300,
                             4050},
                    EdgeCase{"bothLowFirst", 300, 1000, 2000.0f, GR_M_LEFT | GR_M_RIGHT, 950, 2000},
                    EdgeCase{"noButtonNoChange", 300, 1000, 2000.0f, 0, 300, 1000},
                    EdgeCase{"middleButtonNoChange", 300, 1000, 2000.0f, GR_M_MIDDLE, 300, 1000}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return info.param.name; });

// Columns from maxX - 100 rightwards are outside the editing area; maxX - 101 is the first column
// that tunes.
TEST_F(MouseTest, NothingIsEditedRightOfTheWaterfall) {
    bandPassOn = 1;
    cwPeakOn = 1;
    mouseHz = 700.0f;
    for (int x : {maxX - 100, maxX - 50, maxX + 0}) {
        mouseEvent = pointerEvent(x, 300, GR_M_LEFT | GR_M_RIGHT);
        editWithMouse();
    }
    EXPECT_FLOAT_EQ(filterHz, 1000.0f);
    mouseEvent = pointerEvent(maxX - 101, 300, GR_M_LEFT);
    editWithMouse();
    EXPECT_FLOAT_EQ(filterHz, 700.0f);
}

// Clicks one pixel inside the left and bottom outline of each button, 300 ms apart so that none is
// held off. The keys follow the button order e, s, l, d, b, p, t, m, c.
TEST_F(MouseTest, EveryButtonYieldsItsKeyWhenClickedStrictlyInside) {
    uint32_t now = 1000;
    for (int k = 1; k <= 9; ++k) {
        const ButtonRect rect = buttonRect(k);
        msCounter = now;
        mouseEvent = pointerEvent(rect.x1 + 1, rect.y2 - 1, GR_M_LEFT);
        EXPECT_EQ(hitButton(), "esldbptmc"[k - 1]) << k;
        EXPECT_EQ(lastButtonClickMs, now);
        now += 300;
    }
}

// Outline pixels and points below the button return 0 and record no time. The right button never
// counts as a click.
TEST_F(MouseTest, OutlineRowsAndColumnsAreNotInside) {
    msCounter = 5000;
    const ButtonRect rect = buttonRect(4);
    const int midX = (rect.x1 + rect.x2) / 2;
    const int midY = (rect.y1 + rect.y2) / 2;
    for (auto [x, y] : {std::pair{rect.x1, midY},
                        {rect.x2, midY},
                        {midX, rect.y1},
                        {midX, rect.y2},
                        {midX, rect.y2 + 10}}) {
        mouseEvent = pointerEvent(x, y, GR_M_LEFT);
        EXPECT_EQ(hitButton(), 0) << x << "," << y;
    }
    EXPECT_EQ(lastButtonClickMs, 0u);
    mouseEvent = pointerEvent(midX, midY, GR_M_RIGHT);
    EXPECT_EQ(hitButton(), 0);
}

// lastButtonClickMs starts at 0, so 299 is too early and 300 is the first accepted. Each accepted
// click restarts the wait: 450 and 599 fail, while 600 and 900 pass.
TEST_F(MouseTest, OneClickPer300Milliseconds) {
    const ButtonRect rect = buttonRect(2);
    mouseEvent = pointerEvent(rect.x1 + 10, rect.y1 + 10, GR_M_LEFT);
    const struct {
        uint32_t ms;
        int key;
    } passes[] = {{299, 0}, {300, 's'}, {450, 0}, {599, 0}, {600, 's'}, {900, 's'}};
    for (const auto& pass : passes) {
        msCounter = pass.ms;
        EXPECT_EQ(hitButton(), pass.key) << pass.ms;
    }
}

// The millisecond counter wraps after 49.7 days: clicks must neither be held
// off until it catches up again nor come early.
TEST_F(MouseTest, ClickTimingHoldsAcrossTheCounterWrap) {
    // The differences are unsigned. 0x10 - 0xFFFFFE00 = 0x210 (528 ms) passes, and 0x100 - 0x10 =
    // 240 fails. 0xFFFFFF00 after 0x10 gives a difference near 2^32 and passes. 0x2C - 0xFFFFFF00
    // = 0x12C, exactly 300, also passes.
    const ButtonRect rect = buttonRect(2);
    mouseEvent = pointerEvent(rect.x1 + 10, rect.y1 + 10, GR_M_LEFT);
    const struct {
        uint32_t ms;
        int key;
    } passes[] = {{0xFFFFFE00u, 's'}, {0x00000010u, 's'}, {0x00000100u, 0},
                  {0xFFFFFF00u, 's'}, {0xFFFFFFF0u, 0},   {0x0000002Cu, 's'}};
    for (const auto& pass : passes) {
        msCounter = pass.ms;
        EXPECT_EQ(hitButton(), pass.key) << std::hex << pass.ms;
    }
}

} // namespace
