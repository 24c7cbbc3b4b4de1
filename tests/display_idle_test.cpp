/*
 * Runs serviceIdle, one idle pass of the main loop, on a single queued pointer or key event and
 * checks what it changes. press pushes the event into the headless input queue and then runs the
 * pass. A pass translates keys, handles button clicks with their 300-ms repeat, switches the
 * bypass on Ctrl release, tracks the peak, tunes from the mouse and draws the status texts. Both
 * volume registers start at 0xD0 so that steps of 8 either way can be seen.
 */
#include <gtest/gtest.h>

#include "display/screen.h"
#include "display_fixture.h"
#include "display_mixer_fake.h"

namespace {

// The low byte 0x48 is the character 'H', so the up arrow runs the volume-up command.
constexpr int upKeyCode = 0x148; // 0x100 + the BIOS scan code

class IdleTest : public testing::Test {
protected:
    DisplayBuffers buffers;
    MixerRegisters mixer;

    void SetUp() override {
        openHeadlessScreen(2);
        mixer.value[0x30] = 0xD0;
        mixer.value[0x31] = 0xD0;
    }

    void press(const GrMouseEvent& event) {
        grxPushEvent(event);
        serviceIdle();
    }

    // A point 10 pixels inside button k's top-left corner, clear of its outline.
    GrMouseEvent onButton(int k, int buttons) {
        const ButtonRect rect = buttonRect(k);
        return pointerEvent(rect.x1 + 10, rect.y1 + 10, buttons);
    }
};

// The key alone toggles the switch and stores '1' at index 4 of the button string for button 5. It
// also draws that button red and leaves no key pending.
TEST_F(IdleTest, KeyTogglesItsSwitchAndRedrawsTheButton) {
    msCounter = 1000;
    press(keyEvent('b'));
    EXPECT_EQ(bandPassOn, 1);
    EXPECT_EQ(buttonState[4], '1');
    EXPECT_EQ(colourAt(buttonRect(5).x1 + 1, buttonRect(5).y1 + 1), colours[redColour]);
    EXPECT_FALSE(keyPending);
}

// An event flagged as both a key press and a motion is still handled as a key.
TEST_F(IdleTest, KeyCountsAlsoWhenThePointerMovedWithIt) {
    GrMouseEvent event = keyEvent('d', 0, 300, 200);
    event.flags = GR_M_KEYPRESS | GR_M_MOTION;
    press(event);
    EXPECT_EQ(denoiserOn, 1);
}

struct ShiftCase {
    const char* name;
    int key;
    int kbstat;
    uint8_t volumeAfter; // master volume from 0xD0
};

class ShiftedKeys : public IdleTest, public testing::WithParamInterface<ShiftCase> {};

// The arrow scan codes 0x148 and 0x150 act as 'H' and 'P', moving the volume up or down by 8. With
// either Shift held the key is lowered first, and a lower-case letter is not a volume key, so the
// volume stays at 0xD0.
TEST_P(ShiftedKeys, ShiftLowersLettersAndScanCodes) {
    const ShiftCase& shift = GetParam();
    press(keyEvent(shift.key, shift.kbstat));
    EXPECT_EQ(mixer.value[0x30], shift.volumeAfter);
    EXPECT_EQ(mixer.value[0x31], shift.volumeAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShiftedKeys,
    testing::Values(ShiftCase{"upArrow", upKeyCode, 0, 0xD8},
                    ShiftCase{"upArrowWithLeftShift", upKeyCode, GR_KB_LEFTSHIFT, 0xD0},
                    ShiftCase{"upArrowWithRightShift", upKeyCode, GR_KB_RIGHTSHIFT, 0xD0},
                    ShiftCase{"typedCapitalH", 'H', 0, 0xD8},
                    ShiftCase{"typedCapitalHWithShift", 'H', GR_KB_LEFTSHIFT, 0xD0},
                    ShiftCase{"downArrow", 0x150, 0, 0xC8},
                    ShiftCase{"downArrowWithShift", 0x150, GR_KB_RIGHTSHIFT, 0xD0}),
    [](const testing::TestParamInfo<ShiftCase>& info) { return info.param.name; });

// Shift turns 'S' into 's', which toggles smoothing. A bare 'S' runs nothing, so smoothOn stays 1.
TEST_F(IdleTest, ShiftedCapitalRunsTheLowerCaseCommand) {
    press(keyEvent('S', GR_KB_LEFTSHIFT));
    EXPECT_EQ(smoothOn, 1);
    press(keyEvent('S'));
    EXPECT_EQ(smoothOn, 1);
}

// 0x149 acts as 'I', scrolling up one 200-Hz step from 200 to 400 Hz.
TEST_F(IdleTest, PageUpArrowScrollsTheAxis) {
    press(keyEvent(0x149));
    EXPECT_FLOAT_EQ(startHz, 400.0f);
    EXPECT_TRUE(showsText(60, binCount + 40 - 8, " 0.4", whiteColour, backgroundColour));
}

// estimBlackman is cleared first, so a button redraw would have changed the first character of
// buttonState.
TEST_F(IdleTest, EscapeStopsWithoutRedrawingTheButtons) {
    estimBlackman = 0;
    press(keyEvent(escapeKey));
    EXPECT_EQ(eventFlags, stopRequest);
    EXPECT_STREQ(buttonState, "101000001");
}

// A left press inside button 2 runs 's' and records the pass time as the last click.
TEST_F(IdleTest, ClickOnAButtonRunsItsKey) {
    msCounter = 1000;
    press(onButton(2, GR_M_LEFT));
    EXPECT_EQ(smoothOn, 1);
    EXPECT_EQ(buttonState[1], '1');
    EXPECT_EQ(lastButtonClickMs, 1000u);
}

// Holding the left button over button 2 toggles on the first pass. It toggles again only once 300
// ms have passed since the last accepted click: 1000, 1300 and 1600 toggle, while 1100, 1299 and
// 1450 do not.
TEST_F(IdleTest, HeldButtonTogglesAgainEvery300Milliseconds) {
    const struct {
        uint32_t ms;
        int16_t smooth;
    } passes[] = {{1000, 1}, {1100, 1}, {1299, 1}, {1300, 0}, {1450, 0}, {1600, 1}};
    for (const auto& pass : passes) {
        msCounter = pass.ms;
        press(onButton(2, GR_M_LEFT));
        EXPECT_EQ(smoothOn, pass.smooth) << pass.ms;
    }
}

// The event carries both the key 'm' and a left press on button 1. Only 'm' runs: estimBlackman
// stays 1, and no click time is recorded.
TEST_F(IdleTest, KeyWinsOverAClickInTheSamePass) {
    msCounter = 1000;
    GrMouseEvent event = onButton(1, GR_M_LEFT);
    event.flags = GR_M_KEYPRESS;
    event.key = 'm';
    press(event);
    EXPECT_EQ(markersOn, 1);
    EXPECT_EQ(estimBlackman, 1);
    EXPECT_EQ(lastButtonClickMs, 0u);
}

// Ctrl down only sets ctrlHeld; the bypass switches on the pass that sees Ctrl released. A Ctrl
// combination still runs its command, here volume up to 0xD8. On leaving the bypass, 0x3C returns
// to the value the mixer fake started it with.
TEST_F(IdleTest, ReleasingCtrlSwitchesTheBypass) {
    press(pointerEvent(400, 300, 0, GR_KB_CTRL));
    EXPECT_TRUE(ctrlHeld);
    EXPECT_FALSE(bypassOn);
    press(pointerEvent(400, 300, 0));
    EXPECT_FALSE(ctrlHeld);
    EXPECT_TRUE(bypassOn);
    EXPECT_EQ(mixer.value[0x3C], 0x18);

    press(keyEvent(upKeyCode, GR_KB_CTRL)); // a Ctrl combination switches as well
    EXPECT_EQ(mixer.value[0x30], 0xD8);
    EXPECT_TRUE(bypassOn);
    press(pointerEvent(400, 300, 0));
    EXPECT_FALSE(bypassOn);
    EXPECT_EQ(mixer.value[0x3C], 0x3C ^ 0x5A); // as before the bypass
}

// peakBin 150 and 200 give (150 + 100) * 2 = 500 Hz and (200 + 100) * 2 = 600 Hz, each retuned on
// a plain motion pass.
TEST_F(IdleTest, TrackRetunesOnEveryPass) {
    trackOn = 1;
    cwPeakOn = 1;
    peakBin = 150;
    press(pointerEvent(400, 300, 0));
    EXPECT_FLOAT_EQ(filterHz, 500.0f);
    peakBin = 200;
    press(pointerEvent(400, 300, 0));
    EXPECT_FLOAT_EQ(filterHz, 600.0f);
}

// With the left button held and cwPeakOn set, one pass sets both mouseHz and filterHz and writes
// the value on the status row.
TEST_F(IdleTest, DraggingOverTheWaterfallTunesAndShowsTheFrequency) {
    cwPeakOn = 1;
    press(pointerEvent(400, 437, GR_M_LEFT)); // (737 - 437) * 2 + 200
    EXPECT_FLOAT_EQ(mouseHz, 800.0f);
    EXPECT_FLOAT_EQ(filterHz, 800.0f);
    EXPECT_TRUE(showsText(244, statusRowY, "Mouse:  800 Hz", yellowColour, backgroundColour));
}

// The clock is drawn at the top right in white on green, and the axis unit "kHz" sits 38 rows
// above the bottom.
TEST_F(IdleTest, StatusTextsAreDrawnOnEveryPass) {
    timeFields.tm_hour = 13;
    timeFields.tm_min = 6;
    timeFields.tm_sec = 5;
    msCounter = 10; // no 50-ms step due: the clock shows timeFields as they are
    press(pointerEvent(400, 300, 0));
    EXPECT_TRUE(showsText(maxX - 112, 8, "13:06:05 W ", whiteColour, greenColour));
    EXPECT_TRUE(showsText(33, maxY - 38, "kHz", whiteColour, backgroundColour));
}

// The credit colour steps only after more than 50 ms: 1050 - 1000 = 50 is not enough, 1051 is, and
// the step time is then stored.
TEST_F(IdleTest, CreditStepComesAfterMoreThanFiftyMilliseconds) {
    lastCreditMs = 1000;
    msCounter = 1050;
    press(pointerEvent(400, 300, 0));
    EXPECT_EQ(creditColourIndex, 128);
    msCounter = 1051;
    press(pointerEvent(400, 300, 0));
    EXPECT_EQ(creditColourIndex, 129);
    EXPECT_EQ(lastCreditMs, 1051u);
}

// Unsigned subtraction gives 0x30 - 0xFFFFFFF0 = 0x40, which is 64 ms, so the step happens.
TEST_F(IdleTest, CreditStepCarriesOnWhenTheCounterWraps) {
    lastCreditMs = 0xFFFFFFF0u;
    msCounter = 0x00000030u;
    press(pointerEvent(400, 300, 0));
    EXPECT_EQ(creditColourIndex, 129);
}

// While blockReady is set, the pass leaves the queued key alone. The next pass, with the flag
// clear, handles it.
TEST_F(IdleTest, PendingBlockLeavesTheEventForTheNextPass) {
    eventFlags = blockReady;
    grxPushEvent(keyEvent('b'));
    serviceIdle();
    EXPECT_EQ(bandPassOn, 0);
    eventFlags = 0;
    serviceIdle();
    EXPECT_EQ(bandPassOn, 1);
}

// Writing -1 into the last guard value makes the first check fail. checkpoint records 611,
// eventFlags becomes stopRequest, and the queued key is never run.
TEST_F(IdleTest, DisturbedGuardStopsTheLoopAtTheFirstCheck) {
    guardArea[4095] = -1.0f;
    grxPushEvent(keyEvent('b'));
    serviceIdle();
    EXPECT_EQ(checkpoint, 611);
    EXPECT_EQ(eventFlags, stopRequest);
    EXPECT_EQ(bandPassOn, 0);
}

} // namespace
