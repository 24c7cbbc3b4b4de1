/*
 * Checks the status texts drawn around the waterfall on a headless screen. These are the credit
 * name that fades through palette entries, the Moon position, the UTC clock with the period
 * letter, the recording state, the mouse and peak frequencies, the CPU load and the load clock.
 * Tests set the shared globals the drawing functions read, such as msCounter, timeFields,
 * emePeriodMin, columnX, cpuLoad and overrunHold. They then call one drawing function and read the
 * pixels back with showsText or countInColumn. Most fixtures open mode 2, whose largest
 * coordinates are 1023 by 767.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "display_fixture.h"
#include "wav/recording.h"

namespace {

class StatusTest : public testing::Test {
protected:
    DisplayBuffers buffers;

    void SetUp() override { openHeadlessScreen(2); }

    // The credit starts 196 px right of (maxX - 200) / 2; in mode 2 that is 411 + 196 = 607.
    int creditX() const { return (maxX - 200) / 2 + 196; }
};

TEST_F(StatusTest, CreditFadesUpAndDownThenTheOtherNameFollows) {
    EXPECT_EQ(std::string(creditNames[0]).size(), 6u);
    EXPECT_EQ(std::string(creditNames[1]).size(), 6u);
    // The first call draws the first name in palette entry 129 and records the time of the call in
    // lastCreditMs.
    msCounter = 1234;
    updateCreditAndMoon();
    EXPECT_EQ(creditColourIndex, 129);
    EXPECT_EQ(lastCreditMs, 1234u);
    EXPECT_TRUE(showsText(creditX(), 8, creditNames[0], 129, backgroundColour));

    // 126 more calls raise the colour one entry each, from 129 to 255, where the step turns to -1.
    for (int step = 2; step <= 127; ++step) {
        updateCreditAndMoon();
    }
    EXPECT_EQ(creditColourIndex, 255);
    EXPECT_EQ(creditColourStep, -1);
    EXPECT_EQ(creditNameIndex, 0);
    // 126 calls down bring the colour back to 129 with the same name still showing.
    for (int step = 1; step <= 126; ++step) {
        updateCreditAndMoon();
    }
    EXPECT_EQ(creditColourIndex, 129);
    EXPECT_EQ(creditNameIndex, 0);
    updateCreditAndMoon(); // 254 steps: back at grey, the other name's turn
    EXPECT_EQ(creditColourIndex, 128);
    EXPECT_EQ(creditColourStep, 1);
    EXPECT_EQ(creditNameIndex, 1);
    EXPECT_TRUE(showsText(creditX(), 8, creditNames[1], 128, backgroundColour));
}

TEST_F(StatusTest, MoonTextCarriesThePositionForTheCurrentTime) {
    const std::time_t before = std::time(nullptr);
    updateCreditAndMoon();
    // nowSeconds must be read from the system clock during the call, and timeFields is compared
    // with the UTC breakdown of nowSeconds.
    EXPECT_GE(nowSeconds, before);
    EXPECT_LE(nowSeconds, std::time(nullptr));
    std::tm utc{};
    gmtime_r(&nowSeconds, &utc);
    EXPECT_EQ(timeFields.tm_hour, utc.tm_hour);
    EXPECT_EQ(timeFields.tm_min, utc.tm_min);
    EXPECT_GE(moonAzimuth, 0.0);
    EXPECT_LE(moonAzimuth, 360.0);
    EXPECT_GE(moonElevation, -90.0);
    EXPECT_LE(moonElevation, 90.0);
    // In mode 2 the Moon text has three spaces before EL; the mode-0 test below expects one.
    char expected[64];
    std::snprintf(expected, sizeof expected, "Moon  AZ:%4.0f   EL:%4.0f", moonAzimuth,
                  moonElevation);
    EXPECT_TRUE(showsText(444, statusRowY, expected, whiteColour, clockBackColour)) << expected;
}

TEST(StatusSeparator, MoonTextIsNarrowerOnTheSmallestScreen) {
    DisplayBuffers buffers;
    openHeadlessScreen(0);
    updateCreditAndMoon();
    char expected[64];
    std::snprintf(expected, sizeof expected, "Moon  AZ:%4.0f EL:%4.0f", moonAzimuth, moonElevation);
    EXPECT_TRUE(showsText(444, statusRowY, expected, whiteColour, clockBackColour)) << expected;
}

// One period case: the period length in minutes, the UTC minute, and the expected letter and
// colour.
struct PeriodCase {
    int16_t periodMin;
    int utcMinute;
    char letter;
    int colourIndex;
};

class EmePeriods : public testing::TestWithParam<PeriodCase> {};

TEST_P(EmePeriods, LetterAndColourFollowTheUtcMinute) {
    const PeriodCase& expected = GetParam();
    emePeriodMin = expected.periodMin;
    const EmePeriod period = currentEmePeriod(expected.utcMinute);
    EXPECT_EQ(period.letter, expected.letter);
    EXPECT_EQ(period.colourIndex, expected.colourIndex);
}

// In every case the letter follows the parity of minute / periodMin: even gives a red E and odd a
// green W. For example, minute 3 with a 2-minute period is period 1, so W. A period length of 0
// gives a blank on the clock background.
INSTANTIATE_TEST_SUITE_P(
    Minutes, EmePeriods,
    testing::Values(PeriodCase{1, 0, 'E', redColour}, PeriodCase{1, 1, 'W', greenColour},
                    PeriodCase{1, 58, 'E', redColour}, PeriodCase{2, 1, 'E', redColour},
                    PeriodCase{2, 2, 'W', greenColour}, PeriodCase{2, 3, 'W', greenColour},
                    PeriodCase{2, 4, 'E', redColour}, PeriodCase{10, 19, 'W', greenColour},
                    PeriodCase{10, 20, 'E', redColour}, PeriodCase{0, 0, ' ', clockBackColour},
                    PeriodCase{0, 37, ' ', clockBackColour}));

// At 7:06 with 2-minute periods the period is 3, odd, so the clock reads " 7:06:09 W " on green.
// Four rows just above the bottom edge, binCount + 37 to + 40, at columnX take the same colour
// while the row above stays background.
TEST_F(StatusTest, ClockShowsUtcWithThePeriodLetterAndMarksTheNextColumn) {
    timeFields.tm_hour = 7;
    timeFields.tm_min = 6;
    timeFields.tm_sec = 9;
    emePeriodMin = 2;
    columnX = 345;
    drawClock();
    EXPECT_TRUE(showsText(maxX - 152, 8, "GMT: ", whiteColour, clockBackColour));
    EXPECT_TRUE(showsText(maxX - 112, 8, " 7:06:09 W ", whiteColour, greenColour));
    EXPECT_EQ(countInColumn(345, binCount + 37, binCount + 40, colours[greenColour]), 4);
    EXPECT_EQ(colourAt(345, binCount + 36), colours[backgroundColour]);
}

TEST_F(StatusTest, WithoutAPeriodLengthTheLetterIsBlankAndNoStripIsDrawn) {
    timeFields.tm_hour = 23;
    timeFields.tm_min = 59;
    timeFields.tm_sec = 58;
    // With no period length the letter is a space, the text stays on clockBackColour, and the four
    // rows at columnX stay background.
    emePeriodMin = 0;
    columnX = 345;
    drawClock();
    EXPECT_TRUE(showsText(maxX - 112, 8, "23:59:58   ", whiteColour, clockBackColour));
    EXPECT_EQ(countInColumn(345, binCount + 37, binCount + 40, colours[backgroundColour]), 4);
}

// Runs in a fresh directory of its own: the recording file is created in the current one.
class RecordingStateTest : public StatusTest {
protected:
    // The directory the test started in, restored in TearDown before the temporary folder is
    // removed.
    std::filesystem::path previousDirectory;
    std::filesystem::path directory;

    void SetUp() override {
        StatusTest::SetUp();
        previousDirectory = std::filesystem::current_path();
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's name.
        char pattern[] = "/tmp/quorlex-display-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        std::filesystem::current_path(directory);
    }
    void TearDown() override {
        // An open recording is finished before the folder that holds it is deleted.
        if (isRecordingOpen()) {
            finishRecording();
        }
        std::filesystem::current_path(previousDirectory);
        std::filesystem::remove_all(directory);
    }
};

TEST_F(RecordingStateTest, BlankUntilAFileIsOpenThenRecordingOrPaused) {
    // recordingOn on its own shows nothing. The field stays blank until makeRecordingName and a
    // first recordBlock have opened the file.
    recordingOn = 1;
    drawRecordingState();
    EXPECT_TRUE(showsText(364, statusRowY, "         ", redColour, backgroundColour));

    makeRecordingName();
    const int16_t block[1024] = {};
    // recordBlock is given a byte count: 1024 silent 16-bit samples are 2048 bytes.
    ASSERT_EQ(recordBlock(block, sizeof block), 0);
    drawRecordingState();
    EXPECT_TRUE(showsText(364, statusRowY, "Recording", whiteColour, redColour));

    // Clearing recordingOn while the file is still open shows Paused in yellow on red.
    recordingOn = 0;
    drawRecordingState();
    EXPECT_TRUE(showsText(364, statusRowY, "<Paused> ", yellowColour, redColour));
}

TEST_F(StatusTest, ScaleUnitAndMouseFrequency) {
    drawKhzLabel();
    EXPECT_TRUE(showsText(33, maxY - 38, "kHz", whiteColour, backgroundColour));
    // The frequency is printed as a whole number right-aligned in four places, so 1234.4 shows as
    // 1234 and 87 as "  87".
    mouseHz = 1234.4f;
    drawMouseText();
    EXPECT_TRUE(showsText(244, statusRowY, "Mouse: 1234 Hz", yellowColour, backgroundColour));
    mouseHz = 87.0f;
    drawMouseText();
    EXPECT_TRUE(showsText(244, statusRowY, "Mouse:   87 Hz", yellowColour, backgroundColour));
}

TEST_F(StatusTest, PeakTextGivesTheFrequencyOfThePeakBin) {
    // 900 = 200 + 350 * 2, which fits a start of 200 Hz and 2 Hz per bin, the same figures the
    // waterfall tests use for their end frequency.
    peakBin = 350;
    drawPeakText();
    EXPECT_TRUE(showsText(100, statusRowY, "Peak at:  900 Hz ", yellowColour, backgroundColour));
}

struct CpuCase {
    int mode;
    int x; // [px]
};

class CpuText : public testing::TestWithParam<CpuCase> {
protected:
    DisplayBuffers buffers;
};

TEST_P(CpuText, PlacedByModeAndRedWhileAnOverrunIsHeld) {
    openHeadlessScreen(GetParam().mode);
    // The load is shown as a percentage with one decimal, 0.125 as 12.5%. A nonzero overrunHold
    // turns the text red even at loads over 100%.
    cpuLoad = 0.125f;
    drawCpuText();
    EXPECT_TRUE(showsText(GetParam().x, statusRowY, "CPU:  12.5%", yellowColour, backgroundColour));
    overrunHold = 3;
    cpuLoad = 1.5f;
    drawCpuText();
    EXPECT_TRUE(showsText(GetParam().x, statusRowY, "CPU: 150.0%", redColour, backgroundColour));
}

// The text sits at the left edge in mode 0, and 124 or 228 px in from the right edge in the larger
// modes.
INSTANTIATE_TEST_SUITE_P(Modes, CpuText,
                         testing::Values(CpuCase{0, 0}, CpuCase{1, 799 - 124},
                                         CpuCase{2, 1023 - 228}));

// A frame's work takes well under a millisecond: the load is measured in
// microseconds from the block's arrival to the end of the drawing.
struct MeasuredLoadCase {
    uint16_t rateHz;
    uint32_t arrivalUs;
    uint32_t workUs;
    const char* shown;
};

class MeasuredLoad : public testing::TestWithParam<MeasuredLoadCase> {
protected:
    DisplayBuffers buffers;
};

// loadUs is the difference of two 32-bit microsecond stamps, so unsigned wraparound still yields
// 20833 across the clock's rollover.
TEST_P(MeasuredLoad, CpuTextShowsTheTimeFromArrivalToTheEndOfDrawing) {
    const MeasuredLoadCase& c = GetParam();
    openHeadlessScreen(2, c.rateHz);
    frameStartUs = c.arrivalUs;
    measureLoad(c.arrivalUs + c.workUs);
    drawCpuText();
    EXPECT_EQ(loadUs, c.workUs);
    EXPECT_TRUE(showsText(1023 - 228, statusRowY, c.shown, yellowColour, backgroundColour))
        << c.shown;
}

// The shown loads fit a 2048-sample frame. At 24576 Hz the frame lasts about 83333 µs, so 500 µs
// shows 0.6% and 20833 µs shows 25%. At 16384 Hz, 93750 µs out of 125000 µs is 75%.
INSTANTIATE_TEST_SUITE_P(
    Rates, MeasuredLoad,
    testing::Values(MeasuredLoadCase{24576, 5'000'000, 500, "CPU:   0.6%"},
                    MeasuredLoadCase{8192, 5'000'000, 500, "CPU:   0.2%"},
                    MeasuredLoadCase{16384, 5'000'000, 93'750, "CPU:  75.0%"},
                    // the microsecond clock wraps during the frame
                    MeasuredLoadCase{24576, 0xFFFFFE00u, 20'833, "CPU:  25.0%"}));

TEST(LoadClock, CountsMicrosecondsOfTheMonotonicClock) {
    const uint32_t first = loadClockUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    // Subtracting unsigned stamps keeps the elapsed time correct even if the counter wraps between
    // the two reads.
    const uint32_t elapsedUs = loadClockUs() - first;
    EXPECT_GE(elapsedUs, 3000u);
    EXPECT_LT(elapsedUs, 2'000'000u); // a host stall, not a wrong unit
}

} // namespace
