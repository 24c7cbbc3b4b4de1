/*
 * Drives the single-key command handler executeCommand, the peak tracker and the bypass switch,
 * and checks the globals, mixer registers, sound-card writes and screen pixels they change. Each
 * fixture opens a headless screen in video mode 2 at 8192 Hz through openHeadlessScreen, which
 * first resets every switch to its start-up value, so tests may set globals freely. A
 * MixerRegisters member answers the mixer ports, while RateChangeTest instead starts the virtual
 * card and records the bytes sent to its DSP write port. Screen checks redraw text over itself or
 * count coloured pixels rather than comparing whole frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/card.h"
#include "display/screen.h"
#include "display_fixture.h"
#include "display_mixer_fake.h"
#include "dsp/cw_peak.h"
#include "pc/ports.h"

namespace {

// Members are built before SetUp runs, so the buffer pointers and the fake mixer ports are in
// place when the screen is opened and drawn. Both are undone when the fixture is destroyed.
class CommandTest : public testing::Test {
protected:
    DisplayBuffers buffers;
    MixerRegisters mixer;

    void SetUp() override { openHeadlessScreen(2); }

    // The large "P" of the bypass, left of the scale labels.
    static int whitePixelsAroundTheIndicator() {
        // Counts pixels in the 30 by 40 box from (62,15) to (91,54) that show the white palette
        // entry. The bypass test needs more than ten of them while bypassed and none afterwards.
        int lit = 0;
        for (int y = 15; y < 55; ++y) {
            for (int x = 62; x < 92; ++x) {
                lit += colourAt(x, y) == colours[whiteColour] ? 1 : 0;
            }
        }
        return lit;
    }
};

// One switch key: the global flag it flips and its 1-based position in the button bar.
struct ToggleCase {
    char key;
    int16_t* flag;
    int button;
};

class ToggleCommands : public CommandTest, public testing::WithParamInterface<ToggleCase> {};

// Each key must return toggledKey and flip its flag from the current value and back. It must also
// be the key stored for its button; buttonKeys is indexed from 0, hence button - 1.
TEST_P(ToggleCommands, KeyTogglesItsSwitchAndAsksForTheButtons) {
    const ToggleCase& toggle = GetParam();
    const int16_t before = *toggle.flag;
    EXPECT_EQ(executeCommand(toggle.key), toggledKey);
    EXPECT_EQ(*toggle.flag, before ? 0 : 1);
    EXPECT_EQ(executeCommand(toggle.key), toggledKey);
    EXPECT_EQ(*toggle.flag, before);
    EXPECT_EQ(buttonKeys[toggle.button - 1], toggle.key);
}

// The name generator uses the key character itself as the case name, which works because every key
// here is a distinct lower-case letter.
INSTANTIATE_TEST_SUITE_P(
    Switches, ToggleCommands,
    testing::Values(ToggleCase{'e', &estimBlackman, 1}, ToggleCase{'s', &smoothOn, 2},
                    ToggleCase{'l', &scaleLog, 3}, ToggleCase{'d', &denoiserOn, 4},
                    ToggleCase{'b', &bandPassOn, 5}, ToggleCase{'p', &cwPeakOn, 6},
                    ToggleCase{'t', &trackOn, 7}, ToggleCase{'m', &markersOn, 8},
                    ToggleCase{'c', &contrastHigh, 9}),
    [](const testing::TestParamInfo<ToggleCase>& info) { return std::string(1, info.param.key); });

// Only the change to FFT touches the scale: it forces linear, while the change back keeps whatever
// scale is set.
TEST_F(CommandTest, EstimToFftAlsoSwitchesScaleToLin) {
    estimBlackman = 1;
    scaleLog = 1;
    executeCommand('e');
    EXPECT_EQ(estimBlackman, 0);
    EXPECT_EQ(scaleLog, 0);
    scaleLog = 1; // LOG while on FFT, then back to BLACKM.: SCALE stays
    executeCommand('e');
    EXPECT_EQ(estimBlackman, 1);
    EXPECT_EQ(scaleLog, 1);
}

// Start-up has contrastHigh at 1, so the first 'c' selects low contrast and the second restores
// 0.2 and 0.8. At rateIndex 2 the high-contrast gain is 0.15 instead, so the gain depends on the
// rate as well as on the switch.
TEST_F(CommandTest, ContrastFollowsTheSwitchAndTheRate) {
    contrastHigh = 1;
    executeCommand('c');
    EXPECT_FLOAT_EQ(contrastGain, 0.05f);
    EXPECT_FLOAT_EQ(contrastExponent, 0.5f);
    executeCommand('c');
    EXPECT_FLOAT_EQ(contrastGain, 0.2f);
    EXPECT_FLOAT_EQ(contrastExponent, 0.8f);
    rateIndex = 2;
    executeCommand('c');
    executeCommand('c');
    EXPECT_FLOAT_EQ(contrastGain, 0.15f);
}

// The first 'p' turns the peak filter on, which sets the output gain value to 0x80 and raises
// outputGainPending. The second press is made while bypassOn is set; it must leave the value at 0
// and raise no request.
TEST_F(CommandTest, CwPeakSetsTheOutputGainRequestUnlessBypassed) {
    outputGainPending = 0;
    executeCommand('p');
    EXPECT_EQ(outputGainValue, 0x80);
    EXPECT_EQ(outputGainPending, 1);
    outputGainPending = 0;
    bypassOn = true;
    executeCommand('p');
    EXPECT_EQ(outputGainValue, 0);
    EXPECT_EQ(outputGainPending, 0);
}

// peakBin counts from the bottom displayed bin, and startBin is 100 at start-up (200 Hz at 2 Hz
// per bin). Without track the press keeps the default 1000 Hz. With track it recentres, and the
// recomputed coefficient cwA1 must differ from the one for 1000 Hz.
TEST_F(CommandTest, CwPeakWithTrackRecentresTheFilterOnTheStrongestBin) {
    peakBin = 300;
    executeCommand('p');
    EXPECT_FLOAT_EQ(filterHz, 1000.0f);
    const CwPeakState at1000 = cwPeak;
    trackOn = 1;
    executeCommand('p');
    EXPECT_FLOAT_EQ(filterHz, 800.0f); // (300 + 100) * 2
    EXPECT_NE(cwPeak.cwA1, at1000.cwA1);
}

// eventFlags must equal stopRequest afterwards, so the pending blockReady bit is replaced rather
// than kept alongside it.
TEST_F(CommandTest, EscapeStopsTheLoop) {
    eventFlags = blockReady;
    EXPECT_EQ(executeCommand(escapeKey), escapeKey);
    EXPECT_EQ(eventFlags, stopRequest);
}

// Unlike the switch keys, 'r' returns the key itself rather than toggledKey.
TEST_F(CommandTest, RecordingKeyTogglesWithoutRedrawingTheButtons) {
    EXPECT_EQ(executeCommand('r'), 'r');
    EXPECT_EQ(recordingOn, 1);
    EXPECT_EQ(executeCommand('r'), 'r');
    EXPECT_EQ(recordingOn, 0);
}

// Each key outside the command set, including 0 and 255, is returned unchanged. It raises no event
// flag, makes no mixer write, keeps the button string and leaves the axis at 200 Hz.
TEST_F(CommandTest, UnknownKeysDoNothing) {
    const std::string before = buttonState;
    for (int key : {int{'a'}, int{'h'}, int{'x'}, int{'K'}, int{'G'}, int{'O'}, int{'T'}, 0, 255}) {
        EXPECT_EQ(executeCommand(key), key);
    }
    EXPECT_EQ(eventFlags, 0);
    EXPECT_EQ(mixer.writeCount, 0);
    EXPECT_EQ(before, buttonState);
    EXPECT_FLOAT_EQ(startHz, 200.0f);
}

// Both volume registers 0x30 and 0x31 move by 8. 'H' stops at 0xF8: 0xEF goes to 0xF7 and 0xF8
// stays. 'P' stops at 0: 0x09 goes to 0x01, while 0x08 and 0x03 go to 0x00.
TEST_F(CommandTest, MasterVolumeStepsByEightWithinItsRange) {
    const struct {
        uint8_t before;
        int key;
        uint8_t after;
    } steps[] = {{0xD0, 'H', 0xD8}, {0xEF, 'H', 0xF7}, {0xF0, 'H', 0xF8}, {0xF8, 'H', 0xF8},
                 {0xD0, 'P', 0xC8}, {0x09, 'P', 0x01}, {0x08, 'P', 0x00}, {0x03, 'P', 0x00}};
    for (const auto& step : steps) {
        mixer.value[0x30] = step.before;
        mixer.value[0x31] = step.before;
        executeCommand(step.key);
        EXPECT_EQ(mixer.value[0x30], step.after) << int(step.before) << " " << char(step.key);
        EXPECT_EQ(mixer.value[0x31], step.after) << int(step.before) << " " << char(step.key);
    }
}

// At 8192 Hz the display shows 697 bins 2 Hz apart, from 200 to 1592 Hz. Twelve 200-Hz steps lift
// the bottom to 2600 Hz (bin 1300) and the top to 3992 Hz. The thirteenth step is refused, so
// neither end moves.
TEST_F(CommandTest, PageUpScrollsUntilTheTopWouldPassHalfTheRate) {
    EXPECT_FLOAT_EQ(endHz, 1592.0f);
    for (int step = 1; step <= 12; ++step) {
        executeCommand('I');
    }
    EXPECT_FLOAT_EQ(startHz, 2600.0f);
    EXPECT_FLOAT_EQ(endHz, 3992.0f);
    EXPECT_EQ(startBin, 1300);
    // The bottom axis label, in kHz, is drawn eight rows above the last waterfall row at binCount
    // + 40.
    EXPECT_TRUE(showsText(60, binCount + 40 - 8, " 2.6", whiteColour, backgroundColour));
    executeCommand('I'); // 3992 + 200 is not below 4096
    EXPECT_FLOAT_EQ(startHz, 2600.0f);
    EXPECT_FLOAT_EQ(endHz, 3992.0f);
}

// With 100-Hz steps, two presses take the bottom from 200 to 0, and the top follows as 0 + 696 * 2
// = 1392. A third press cannot go below 0 and changes nothing.
TEST_F(CommandTest, PageDownStopsAtZero) {
    scrollAmountHz = 100;
    executeCommand('Q');
    executeCommand('Q');
    EXPECT_FLOAT_EQ(startHz, 0.0f);
    EXPECT_EQ(startBin, 0);
    EXPECT_FLOAT_EQ(endHz, 1392.0f);
    executeCommand('Q');
    EXPECT_FLOAT_EQ(startHz, 0.0f);
    EXPECT_TRUE(showsText(60, binCount + 40 - 8, " 0.0", whiteColour, backgroundColour));
}

// A scroll paints the two columns left of columnX yellow over the full waterfall height (binCount
// rows from row 41) and records columnX in lastScaleMarkX. At 308 the distance from the last mark
// is 8, so no mark is drawn. At 309 it is 9, and a new mark appears.
TEST_F(CommandTest, AxisChangeMarksTheWaterfallAtMostOnceInNineColumns) {
    columnX = 300;
    executeCommand('I');
    EXPECT_EQ(lastScaleMarkX, 300);
    for (int x : {298, 299}) {
        EXPECT_EQ(countInColumn(x, 41, binCount + 40, colours[yellowColour]), binCount) << x;
    }
    columnX = 308;
    executeCommand('I');
    EXPECT_EQ(lastScaleMarkX, 300);
    EXPECT_EQ(countInColumn(307, 41, binCount + 40, colours[yellowColour]), 0);
    columnX = 309;
    executeCommand('Q');
    EXPECT_EQ(lastScaleMarkX, 309);
    EXPECT_EQ(countInColumn(308, 41, binCount + 40, colours[yellowColour]), binCount);
}

// The rate stays put for '-' at index 0, for '+' while wavInputMode is set, and for '+' at index
// 2, the top of the range.
TEST_F(CommandTest, RateKeysAreIgnoredAtTheEndsOfTheRangeAndForFiles) {
    executeCommand('-');
    EXPECT_EQ(rateIndex, 0);
    EXPECT_EQ(sampleRate, 8192);
    wavInputMode = 1;
    executeCommand('+');
    EXPECT_EQ(rateIndex, 0);
    EXPECT_EQ(sampleRate, 8192);
    wavInputMode = 0;
    rateIndex = 2;
    sampleRate = 24576;
    executeCommand('+');
    EXPECT_EQ(rateIndex, 2);
    EXPECT_EQ(sampleRate, 24576);
}

// A pixel plotted in the waterfall must be wiped to background, and columnX returns to 100. Column
// 99 shows the yellow frame edge, and button 1 is redrawn red, matching the '1' it has in the
// start-up button string.
TEST_F(CommandTest, ClearScreenRedrawsTheFrameAndRestartsAtTheLeftEdge) {
    GrUsrPlot(500, 300, colours[200]);
    columnX = 600;
    EXPECT_EQ(executeCommand('z'), 'z');
    EXPECT_EQ(columnX, 100);
    EXPECT_EQ(colourAt(500, 300), colours[backgroundColour]);
    EXPECT_EQ(colourAt(99, 300), colours[yellowColour]);
    EXPECT_EQ(colourAt(buttonRect(1).x1 + 1, buttonRect(1).y1 + 1), colours[redColour]);
}

// The card as the program has it running: the virtual card at A220, started.
class RateChangeTest : public testing::Test {
protected:
    // The card base 0x220 from the BLASTER setting plus 0xC; only bytes written to this port are
    // kept.
    static constexpr uint16_t dspWritePort = 0x22C;
    // Shared by the static callback. It is cleared in SetUp, and tests clear it again before each
    // command they want to check on its own.
    static inline std::vector<uint8_t> dspWrites;
    DisplayBuffers buffers;

    // Static, so it can be handed to the port layer without a fixture object. Reads and other
    // ports are ignored.
    static void recordDspWrite(uint16_t port, uint8_t value, PortAccess access) {
        if (access == PortAccess::write && port == dspWritePort) {
            dspWrites.push_back(value);
        }
    }
    // True when the card was told to sample and play at rateHz.
    static bool cardSetTo(uint16_t rateHz) {
        // The rate goes high byte first: 16384 is 0x4000, so the output sequence is 0x41, 0x40,
        // 0x00 and the input one 0x42, 0x40, 0x00. Both sequences must appear somewhere among the
        // recorded writes, in either order.
        const std::vector<uint8_t> output = {0x41, static_cast<uint8_t>(rateHz >> 8),
                                             static_cast<uint8_t>(rateHz & 0xFF)};
        const std::vector<uint8_t> input = {0x42, output[1], output[2]};
        return std::search(dspWrites.begin(), dspWrites.end(), output.begin(), output.end()) !=
                   dspWrites.end() &&
               std::search(dspWrites.begin(), dspWrites.end(), input.begin(), input.end()) !=
                   dspWrites.end();
    }

    void SetUp() override {
        // Set before the card is started, so that the card is found at 0x220. The overwrite flag
        // replaces any BLASTER value already in the environment.
        setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
        openHeadlessScreen(2);
        setUpCwPeak(filterHz, cwPeakRadius);
        startAudio(blockSamples, sampleRate);
        // The observer is installed only after start-up, and the list is cleared first, so the
        // card's initial programming never satisfies cardSetTo.
        dspWrites.clear();
        setPortObserver(recordDspWrite);
    }
    void TearDown() override {
        // Removing the observer before stopAudio keeps the shutdown writes out of dspWrites and
        // leaves no callback for the next test.
        setPortObserver(nullptr);
        stopAudio();
    }
};

// One '+' from 8192 Hz must program the card for 16384 Hz and rebuild everything tied to the rate.
// Bin spacing doubles to 4 Hz, the bottom returns to 200 Hz (bin 50), and the top becomes 200 +
// 696 * 4 = 2984 Hz. The block and frame counters restart, an output gain request is raised, the
// peak coefficients are recomputed, and the waterfall gets an axis mark at columnX.
TEST_F(RateChangeTest, RateKeysRestartTheCardWithANewAxis) {
    blockCounter = 3;
    frameWriteOffset = 3072;
    outputGainPending = 0;
    startHz = 1000.0f; // scrolled: the new rate starts at the bottom again
    columnX = 400;
    const CwPeakState at8192 = cwPeak;

    executeCommand('+');
    EXPECT_EQ(rateIndex, 1);
    EXPECT_EQ(sampleRate, 16384);
    EXPECT_TRUE(cardSetTo(16384));
    EXPECT_FLOAT_EQ(binHz, 4.0f);
    EXPECT_FLOAT_EQ(startHz, 200.0f);
    EXPECT_EQ(startBin, 50);
    EXPECT_FLOAT_EQ(tickStepHz, 200.0f);
    EXPECT_FLOAT_EQ(endHz, 2984.0f);
    EXPECT_EQ(blockCounter, 0);
    EXPECT_EQ(frameWriteOffset, 0);
    EXPECT_EQ(outputGainPending, 1);
    EXPECT_NE(cwPeak.cwA1, at8192.cwA1);
    EXPECT_FLOAT_EQ(contrastGain, 0.2f);
    EXPECT_EQ(lastScaleMarkX, 400);
    EXPECT_EQ(countInColumn(398, 41, binCount + 40, colours[yellowColour]), binCount);
    // The first tick label above the bottom one sits 50 rows higher, since 200 Hz at 4 Hz per row
    // is 50 rows, and reads 0.4 kHz.
    EXPECT_TRUE(showsText(60, binCount + 40 - 58, " 0.4", whiteColour, backgroundColour));

    dspWrites.clear();
    executeCommand('+');
    EXPECT_EQ(sampleRate, 24576);
    EXPECT_TRUE(cardSetTo(24576));
    EXPECT_FLOAT_EQ(contrastGain, 0.15f);
    EXPECT_TRUE(showsText(60, binCount + 40 - 58, " 0.5", whiteColour, backgroundColour));

    // Two '-' presses return to index 0. The coefficients must then equal those taken at 8192 Hz
    // exactly, so returning to a rate reproduces them.
    dspWrites.clear();
    executeCommand('-');
    executeCommand('-');
    EXPECT_EQ(rateIndex, 0);
    EXPECT_EQ(sampleRate, 8192);
    EXPECT_TRUE(cardSetTo(8192));
    EXPECT_FLOAT_EQ(contrastGain, 0.2f);
    EXPECT_FLOAT_EQ(cwPeak.cwA1, at8192.cwA1);
}

// Track and the peak filter start on, and every magnitude is 1, so any bin a test sets higher is
// the strongest.
class TrackTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        trackOn = 1;
        cwPeakOn = 1;
        for (int j = 0; j < 1024; ++j) {
            magnitudes[j] = 1.0f;
        }
    }
};

// Without the pass band, trackPeak uses peakBin: 150 plus startBin 100 gives bin 250, which is 500
// Hz. A peakBin of 0 counts as no peak, and the filter keeps 500 Hz.
TEST_F(TrackTest, FollowsThePeakBinWithoutThePassBand) {
    peakBin = 150;
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 500.0f);
    peakBin = 0; // no peak found: the filter stays
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 500.0f);
}

// With the pass band on, only display bins 100 to 300 (400 to 800 Hz) are searched, and peakBin is
// ignored. The louder bins 50, 99 and 301 lie outside the band. Raising bin 300 to 8 shows that
// the upper edge bin is included.
TEST_F(TrackTest, SearchesOnlyThePassBandWhenItIsOn) {
    bandPassOn = 1;
    lowCutHz = 400;  // display bin 100
    highCutHz = 800; // display bin 300
    peakBin = 50;
    magnitudes[50] = 90.0f;
    magnitudes[99] = 80.0f;
    magnitudes[301] = 80.0f;
    magnitudes[150] = 7.0f;
    magnitudes[250] = 7.0f;
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 500.0f); // the first of the two equal ones
    magnitudes[300] = 8.0f;
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 800.0f);
}

// Edges outside the screen are cut to display bins 0 to binCount - 1, so the values of 1000 at
// binCount and at 1023 are never seen. Bin 600 wins: (600 + 100) * 2 = 1400 Hz.
TEST_F(TrackTest, PassBandBeyondTheDisplayedBandIsCutToTheDisplayedBins) {
    bandPassOn = 1;
    lowCutHz = 50;                  // display bin -75
    highCutHz = 4000;               // display bin 1900
    magnitudes[binCount] = 1000.0f; // past the displayed rows
    magnitudes[1023] = 1000.0f;
    magnitudes[600] = 5.0f;
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 1400.0f);
}

// Even with track on and a peak present, filterHz stays at the 1000 Hz start-up value.
TEST_F(TrackTest, DoesNotTuneWhileCwPeakIsOff) {
    cwPeakOn = 0;
    peakBin = 150;
    trackPeak();
    EXPECT_FLOAT_EQ(filterHz, 1000.0f);
}

// enterBypass keeps 30 mixer values in savedMixer: first registers 0x04, 0x0A, 0x22, 0x26, 0x28
// and 0x2E, then 0x30 through 0x47. leaveBypass must return all 256 fake registers to their
// earlier values and leave no white pixels at the indicator.
TEST_F(CommandTest, BypassRoutesTheLineToTheSpeakersAndRestoresTheMixer) {
    const auto before = mixer.value;
    enterBypass();
    EXPECT_TRUE(bypassOn);
    const uint8_t saved[] = {0x04, 0x0A, 0x22, 0x26, 0x28, 0x2E};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(savedMixer[i], before[saved[i]]) << i;
    }
    for (int i = 6; i < 30; ++i) {
        EXPECT_EQ(savedMixer[i], before[0x30 + i - 6]) << i;
    }
    EXPECT_EQ(mixer.value[0x32], 0);
    EXPECT_EQ(mixer.value[0x33], 0);
    EXPECT_EQ(mixer.value[0x3C], 0x18);
    EXPECT_EQ(mixer.value[0x41], 0x80);
    EXPECT_EQ(mixer.value[0x42], 0x80);
    EXPECT_EQ(bigTextOption.txo_bgcolor, colours[redColour]);

    drawBypassIndicator();
    EXPECT_GT(whitePixelsAroundTheIndicator(), 10);

    leaveBypass();
    EXPECT_FALSE(bypassOn);
    EXPECT_EQ(mixer.value, before);
    EXPECT_EQ(bigTextOption.txo_bgcolor, colours[backgroundColour]);
    EXPECT_EQ(whitePixelsAroundTheIndicator(), 0);
}

} // namespace
