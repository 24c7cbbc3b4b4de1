/*
 * Drives drawSpectrumFrame and its helpers on a headless mode-2 screen of 697 rows, with the
 * magnitudes set by hand. It reads back the painted column, the bars at the left, the pass-band
 * and filter markers, the time axis and the input level meter. Tests set globals such as
 * magnitudes, contrastGain, smoothOn, bandPassOn, cwPeakOn and inputPeak before a draw. Afterwards
 * they inspect peakBin, columnX, eventFlags and pixels. drawFrameAt paints at the given column,
 * after which columnX has moved on, so later checks refer to columnX or to the column drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "display_fixture.h"

namespace {

// The program runs with these traps on: a division by zero or an overflow
// while drawing would end it.
class FloatingPointTraps {
public:
    // feenableexcept, a glibc extension, makes these exceptions raise SIGFPE. The destructor turns
    // every trap off again so that later tests run without them.
    FloatingPointTraps() { feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
    ~FloatingPointTraps() { fedisableexcept(FE_ALL_EXCEPT); }
};

class WaterfallTest : public testing::Test {
protected:
    DisplayBuffers buffers;

    void SetUp() override { openHeadlessScreen(2); }

    void fill(float value) {
        for (int j = 0; j < binCount; ++j) {
            magnitudes[j] = value;
        }
    }

    // Draws one frame and returns the column it painted.
    int drawFrameAt(int x) {
        // columnX is stored as int16_t, so the column is narrowed to that type.
        columnX = static_cast<int16_t>(x);
        drawSpectrumFrame();
        return x;
    }
};

// Flat noise of 1.0 with a strong bin at 300 and half of it at 290: the noise
// mean leaves out the 80 bins around the peak, (694 + 1500 - 78 - 1500) / 697.
TEST_F(WaterfallTest, ColumnAndBarsOfAKnownFrame) {
    // Low contrast with gain 0.05 and exponent 0.5 gives the worked noise colour checked below.
    contrastHigh = 0;
    contrastGain = 0.05f;
    contrastExponent = 0.5f;
    fill(1.0f);
    magnitudes[300] = 1000.0f;
    magnitudes[290] = 500.0f;
    // Bin 10 at zero lies below any noise and must get the ramp's first colour.
    magnitudes[10] = 0.0f;
    // A bar-coloured line drawn across the bar area checks that each frame erases old bars; column
    // 60 of that row must be background after the draw.
    GrUsrLine(0, rowOfDisplayBin(20), 60, rowOfDisplayBin(20), colours[barColour]);

    const int x = drawFrameAt(200);

    EXPECT_EQ(peakBin, 300);
    EXPECT_FLOAT_EQ(peakMagnitude, 1000.0f);
    // Noise: sqrt(1 / (616 / 697) * 0.05) * 251 + 6.5 = 66.2; the peak saturates.
    EXPECT_EQ(colourAt(x, rowOfDisplayBin(20)), colours[66]);
    EXPECT_EQ(colourAt(x, rowOfDisplayBin(300)), colours[255]);
    EXPECT_EQ(colourAt(x, rowOfDisplayBin(10)), colours[rampFirstColour]);
    EXPECT_EQ(colourAt(x - 1, rowOfDisplayBin(20)), colours[backgroundColour]);
    // Bins 0 to 3 are painted neither in the waterfall column nor in the bar area.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(colourAt(x, rowOfDisplayBin(j)), colours[backgroundColour]) << j;
        EXPECT_EQ(colourAt(0, rowOfDisplayBin(j)), colours[backgroundColour]) << j;
    }
    // Bars: 60 px at the peak, 30 at half of it, one pixel for the noise.
    const int peakRow = rowOfDisplayBin(300);
    EXPECT_EQ(colourAt(60, peakRow), colours[barColour]);
    EXPECT_EQ(colourAt(61, peakRow), colours[backgroundColour]);
    const int halfRow = rowOfDisplayBin(290);
    EXPECT_EQ(colourAt(30, halfRow), colours[barColour]);
    EXPECT_EQ(colourAt(31, halfRow), colours[backgroundColour]);
    const int noiseRow = rowOfDisplayBin(20);
    EXPECT_EQ(colourAt(0, noiseRow), colours[barColour]);
    EXPECT_EQ(colourAt(1, noiseRow), colours[backgroundColour]);
    EXPECT_EQ(colourAt(60, noiseRow), colours[backgroundColour]);
}

// Bins 100 and 400 tie at 7, and the lower index wins. A following all-zero frame keeps peakBin at
// 100 but drops peakMagnitude to 0.
TEST_F(WaterfallTest, PeakIsTheLowestOfEqualBinsAndIsKeptThroughASilentFrame) {
    fill(1.0f);
    magnitudes[100] = 7.0f;
    magnitudes[400] = 7.0f;
    drawFrameAt(200);
    EXPECT_EQ(peakBin, 100);
    EXPECT_FLOAT_EQ(peakMagnitude, 7.0f);
    fill(0.0f);
    drawFrameAt(201);
    EXPECT_EQ(peakBin, 100);
    EXPECT_FLOAT_EQ(peakMagnitude, 0.0f);
}

TEST_F(WaterfallTest, SmoothingAveragesNineFramesCountingTheEmptyOnesAtFirst) {
    smoothOn = 1;
    fill(9.0f);
    drawFrameAt(200);
    // A nine-frame ring starts zeroed, so the first frame of 9 averages to 9 / 9 = 1 and the
    // second to 18 / 9 = 2.
    EXPECT_FLOAT_EQ(magnitudes[50], 1.0f);
    fill(9.0f);
    drawFrameAt(201);
    EXPECT_FLOAT_EQ(magnitudes[50], 2.0f); // the ring keeps the unsmoothed values
    // A frame drawn with smoothing off still enters the ring unsmoothed, which the last average
    // shows.
    smoothOn = 0;
    fill(18.0f);
    drawFrameAt(202);
    EXPECT_FLOAT_EQ(magnitudes[50], 18.0f);
    smoothOn = 1;
    fill(0.0f);
    drawFrameAt(203);
    EXPECT_FLOAT_EQ(magnitudes[50], 4.0f); // (9 + 9 + 18 + 0) / 9
}

struct ExtremeFrame {
    const char* name;
    float noise;     // every bin
    float peak;      // bin 300
    bool darkColumn; // no noise left outside the peak: mean 0
    bool emptyBars;  // no peak either
};

class ExtremeFrames : public WaterfallTest, public testing::WithParamInterface<ExtremeFrame> {};

TEST_P(ExtremeFrames, DrawWithoutAFault) {
    const ExtremeFrame& frame = GetParam();
    fill(frame.noise);
    magnitudes[300] = frame.peak;
    int x = 0;
    {
        // The traps are active only around the draw; the checks after it run with the
        // floating-point environment restored.
        FloatingPointTraps traps;
        x = drawFrameAt(200);
    }
    EXPECT_EQ(eventFlags, 0);
    const GrColor peakColour = colourAt(x, rowOfDisplayBin(300));
    // When no noise remains outside the peak the mean is 0 and the whole column, peak included,
    // takes the ramp's first colour; otherwise the peak saturates at 255.
    EXPECT_EQ(peakColour, colours[frame.darkColumn ? rampFirstColour : 255]);
    if (frame.darkColumn) {
        EXPECT_EQ(colourAt(x, rowOfDisplayBin(20)), colours[rampFirstColour]);
    }
    EXPECT_EQ(colourAt(0, rowOfDisplayBin(300)),
              colours[frame.emptyBars ? backgroundColour : barColour]);
    EXPECT_EQ(colourAt(60, rowOfDisplayBin(300)),
              colours[frame.emptyBars ? backgroundColour : barColour]);
}

// In the third case, noise of 1e-37 per bin is lost to rounding in a total that holds 1e8. Taking
// the peak back out leaves a mean of 0, so that column is dark as well.
INSTANTIATE_TEST_SUITE_P(
    Frames, ExtremeFrames,
    testing::Values(ExtremeFrame{"digitalSilence", 0.0f, 0.0f, true, true},
                    ExtremeFrame{"lonePeakWithoutNoise", 0.0f, 1000.0f, true, false},
                    ExtremeFrame{"noiseLostUnderTheRoundingOfAPeak", 1e-37f, 1e8f, true, false},
                    ExtremeFrame{"strongPeakOverFaintNoise", 1e-3f, 1e6f, false, false}),
    [](const testing::TestParamInfo<ExtremeFrame>& info) { return info.param.name; });

TEST_F(WaterfallTest, ColumnWrapsToTheLeftEdgeAfterTheLastColumn) {
    fill(1.0f);
    lastScaleMarkX = 500;
    // The column at maxX - 100 is the last one inside the outline. Drawing it wraps columnX back
    // to 100 and resets lastScaleMarkX to 0. A green line then spans rows 41 to binCount + 40 two
    // columns ahead, at 102.
    const int x = drawFrameAt(maxX - 100);
    EXPECT_NE(colourAt(x, rowOfDisplayBin(20)), colours[backgroundColour]);
    EXPECT_EQ(columnX, 100);
    EXPECT_EQ(lastScaleMarkX, 0);
    EXPECT_EQ(colourAt(102, 300), colours[greenColour]);
    EXPECT_EQ(colourAt(102, 41), colours[greenColour]);
    EXPECT_EQ(colourAt(102, binCount + 40), colours[greenColour]);

    // An ordinary frame advances columnX by one, and the green line moves with it to columnX + 2.
    drawFrameAt(500);
    EXPECT_EQ(columnX, 501);
    EXPECT_EQ(colourAt(503, rowOfDisplayBin(20)), colours[greenColour]);
}

struct PassBandCase {
    int16_t lowCutHz, highCutHz;
    int lowRow, highRow; // the red bar's ends after clamping
};

class PassBand : public WaterfallTest, public testing::WithParamInterface<PassBandCase> {};

// 8192 Hz, 697 rows: edge f lies on row 737 - f / 2 + 100.
TEST_P(PassBand, BarIsClampedToTheFrame) {
    // Edges inside the frame land on 837 - f / 2, so 310 Hz gives 682 and 1010 Hz gives 332. Edges
    // beyond the frame are clamped to the limits the other cases list.
    const PassBandCase& band = GetParam();
    bandPassOn = 1;
    lowCutHz = band.lowCutHz;
    highCutHz = band.highCutHz;
    fill(1.0f);
    drawFrameAt(203);
    const int top = std::min(band.lowRow, band.highRow);
    const int bottom = std::max(band.lowRow, band.highRow);
    for (int column : {columnX + 0, columnX + 1}) {
        for (int y = top; y <= bottom; ++y) {
            // Where a 50-px head tick falls inside the bar it shows white over the red, so those
            // rows expect white.
            const bool headTick = y < binCount + 40 && (binCount + 40 - y) % 50 == 0;
            EXPECT_EQ(colourAt(column, y), colours[headTick ? whiteColour : redColour])
                << column << "," << y;
        }
        // The rows just outside the expected ends must not be red, so the bar is no longer than
        // expected.
        EXPECT_NE(colourAt(column, top - 1), colours[redColour]) << column;
        EXPECT_NE(colourAt(column, bottom + 1), colours[redColour]) << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, PassBand,
                         testing::Values(PassBandCase{310, 1010, 682, 332},
                                         PassBandCase{50, 4000, 733, 41},
                                         PassBandCase{3000, 3500, 40, 41},
                                         PassBandCase{60, 100, 733, 737}));

struct MarkerCase {
    float filterHz;
    int row; // centre of the yellow bar, or 0 for none
};

class FilterMarker : public WaterfallTest, public testing::WithParamInterface<MarkerCase> {};

// The marker centre follows the same 837 - f / 2 rows: 220 Hz gives 727 and 1580 Hz gives 47. At
// exactly 200 Hz or 1592 Hz, or beyond them, no marker is drawn.
TEST_P(FilterMarker, ShowsOnlyStrictlyInsideTheBand) {
    const MarkerCase& marker = GetParam();
    cwPeakOn = 1;
    filterHz = marker.filterHz;
    fill(1.0f);
    drawFrameAt(203);
    const int x = columnX;
    const int yellowRows = countInColumn(x + 1, 41, binCount + 40, colours[yellowColour]);
    if (marker.row == 0) {
        EXPECT_EQ(yellowRows, 0);
        return;
    }
    // The marker is nine rows tall, from centre - 4 to centre + 4, and three columns wide, from
    // columnX to columnX + 2.
    EXPECT_EQ(yellowRows, 9);
    for (int column : {x, x + 1, x + 2}) {
        EXPECT_EQ(colourAt(column, marker.row - 4), colours[yellowColour]);
        EXPECT_EQ(colourAt(column, marker.row + 4), colours[yellowColour]);
    }
}

// endHz is 200 + 696 * 2 = 1592 Hz at 8192 Hz.
INSTANTIATE_TEST_SUITE_P(Limits, FilterMarker,
                         testing::Values(MarkerCase{1010.0f, 332}, MarkerCase{220.0f, 727},
                                         MarkerCase{1580.0f, 47}, MarkerCase{200.0f, 0},
                                         MarkerCase{1592.0f, 0}, MarkerCase{3000.0f, 0}));

// Drawing at 209 makes columnX 210, a multiple of ten. Column 209 gets a marker dot every 50 px up
// from the bottom, 13 of them in 697 rows, and the head ticks at 210 and 212 turn white.
TEST_F(WaterfallTest, MarkerDotsOnEveryTenthColumnAndHeadTicksOnEveryColumn) {
    markersOn = 1;
    fill(1.0f);
    drawFrameAt(209); // columnX becomes 210
    for (int y = binCount + 40 - 50; y > 40; y -= 50) {
        EXPECT_EQ(colourAt(209, y), colours[markerDotColour]) << y;
        EXPECT_EQ(colourAt(210, y), colours[whiteColour]) << y;
        EXPECT_EQ(colourAt(212, y), colours[whiteColour]) << y;
    }
    EXPECT_EQ(countInColumn(209, 41, binCount + 40, colours[markerDotColour]), 13);

    // At columnX 211 no dots are drawn, but column 211 still gets its 13 white head ticks.
    drawFrameAt(210); // columnX 211: no dots
    EXPECT_EQ(countInColumn(210, 41, binCount + 40, colours[markerDotColour]), 0);
    EXPECT_EQ(countInColumn(211, 41, binCount + 40, colours[whiteColour]), 13);

    // With markersOn cleared, even the column drawn at 219, whose columnX becomes 220, gets no
    // dots.
    markersOn = 0;
    drawFrameAt(219);
    EXPECT_EQ(countInColumn(219, 41, binCount + 40, colours[markerDotColour]), 0);
}

TEST_F(WaterfallTest, GuardCheckStopsTheLoopButTheFrameIsDrawnToTheEnd) {
    // A value in the guard area's last element together with a full-scale input makes the frame
    // set checkpoint 5 and stopRequest. The drawing still runs on through the level meter, whose
    // red top shows.
    guardArea[4095] = 1.0f;
    inputPeak = 32767.0f;
    fill(1.0f);
    drawFrameAt(200);
    EXPECT_EQ(checkpoint, 5);
    EXPECT_EQ(eventFlags, stopRequest);
    EXPECT_EQ(colourAt(106, binCount - 60), colours[redColour]); // the level meter came after
}

// Draws the time axis under successive columns, one local time per frame.
class TimeAxisTest : public WaterfallTest {
protected:
    std::tm at(int hour, int minute, int second) {
        std::tm time{};
        time.tm_year = 124;
        time.tm_mon = 5;
        time.tm_mday = 1;
        time.tm_hour = hour;
        time.tm_min = minute;
        time.tm_sec = second;
        return time;
    }
    // A ten-second tick is four yellow rows, binCount + 42 to + 45, in column x.
    bool hasTenSecondTick(int x) {
        return countInColumn(x, binCount + 42, binCount + 45, colours[yellowColour]) == 4;
    }
};

// Frame x sets columnX to x + 1, so each tick appears in column x. Only the first frame of seconds
// 10 and 20 ticks, because a tick arms again only after a second that is not a multiple of ten.
TEST_F(TimeAxisTest, OneTickPerTenSecondMarkAtSeveralFramesPerSecond) {
    // Six frames a second, as at 24576 Hz, from 12:33:08 to 12:33:21.
    int ticks = 0;
    int x = 200;
    for (int second = 8; second <= 21; ++second) {
        for (int frame = 0; frame < 6; ++frame, ++x) {
            columnX = static_cast<int16_t>(x + 1);
            drawTimeAxisColumn(at(12, 33, second));
            const bool tick = hasTenSecondTick(x);
            EXPECT_EQ(tick, (second == 10 || second == 20) && frame == 0) << second << "/" << frame;
            ticks += tick ? 1 : 0;
        }
    }
    EXPECT_EQ(ticks, 2);
}

// A fresh fixture whose first time seen is second 40 draws no tick, because the tick starts
// unarmed.
TEST_F(TimeAxisTest, NoTickBeforeTheFirstNonMultipleHasArmedIt) {
    columnX = 301;
    drawTimeAxisColumn(at(12, 33, 40));
    EXPECT_FALSE(hasTenSecondTick(300));
}

// The step from 9:04:59 to 9:05:00 draws a nine-row minute tick at rows binCount + 42 to + 50. It
// formats the label 09:05, holds it for 25 columns, and shows it 19 px left of the tick, at x 281
// and maxY - 14.
TEST_F(TimeAxisTest, MinuteMarkGetsALongTickAndAHeldLabel) {
    columnX = 300;
    drawTimeAxisColumn(at(9, 4, 59));
    columnX = 301;
    drawTimeAxisColumn(at(9, 5, 0));
    EXPECT_STREQ(timeLabel, "09:05 ");
    EXPECT_EQ(minuteLabelHold, 25);
    EXPECT_EQ(countInColumn(300, binCount + 42, binCount + 50, colours[yellowColour]), 9);
    EXPECT_TRUE(showsText(281, maxY - 14, "09:05 ", yellowColour, backgroundColour));

    // While the label is held only the tick rows are erased, afterwards all 30 rows.
    GrUsrLine(301, binCount + 42, 301, maxY, colours[200]);
    columnX = 302;
    drawTimeAxisColumn(at(9, 5, 0));
    EXPECT_EQ(minuteLabelHold, 24);
    EXPECT_EQ(countInColumn(301, binCount + 42, binCount + 50, colours[backgroundColour]), 9);
    EXPECT_EQ(colourAt(301, binCount + 51), colours[200]);
    // Once the hold is cleared, the next column is erased from binCount + 42 downward; the 29 rows
    // up to binCount + 70 must all be background.
    minuteLabelHold = 0;
    GrUsrLine(302, binCount + 42, 302, maxY, colours[200]);
    columnX = 303;
    drawTimeAxisColumn(at(9, 5, 1));
    EXPECT_EQ(countInColumn(302, binCount + 42, binCount + 70, colours[backgroundColour]), 29);
}

struct MeterCase {
    float inputPeak;
    int greenTop; // highest green row, counted from binCount
    int redTop;   // highest red row, or 0 for none
};

class LevelMeter : public WaterfallTest, public testing::WithParamInterface<MeterCase> {};

// Reads column 106 inside the meter box, which spans x 101 to 111 and y binCount - 61 to + 39.
// Green fills from greenTop to the bottom, and red replaces it from redTop down to binCount - 36,
// the three-quarter mark.
TEST_P(LevelMeter, GreenUpToThreeQuartersRedAbove) {
    const MeterCase& meter = GetParam();
    inputPeak = meter.inputPeak;
    GrUsrFilledBox(101, binCount - 61, 111, binCount + 39, colours[200]);
    drawLevelMeter();
    const int n = binCount;
    EXPECT_EQ(colourAt(101, n + 39), colours[whiteColour]);
    EXPECT_EQ(colourAt(111, n - 61), colours[whiteColour]);
    for (int y = n - 60; y <= n + 38; ++y) {
        GrColor expected = colours[backgroundColour];
        if (y >= n + meter.greenTop) {
            expected = colours[barColour];
        }
        if (meter.redTop != 0 && y >= n + meter.redTop && y <= n - 36) {
            expected = colours[redColour];
        }
        EXPECT_EQ(colourAt(106, y), expected) << "row " << y - n;
    }
}

// 100 rows span full scale, 32767, so 24575.25 is three quarters and reaches row binCount - 36.
// Zero fills only row binCount + 39, which the white outline covers.
INSTANTIATE_TEST_SUITE_P(Levels, LevelMeter,
                         testing::Values(MeterCase{0.0f, 39, 0}, // one row, hidden by the outline
                                         MeterCase{12287.625f, 1, 0},     // half of 75: 38 rows
                                         MeterCase{24575.25f, -36, 0},    // exactly 75
                                         MeterCase{32767.0f, -36, -61})); // full scale: 100

} // namespace
