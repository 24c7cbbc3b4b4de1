// The status texts above the waterfall: credit, UTC clock with the EME period,
// Moon position, recording state, mouse, peak and load figures.
#pragma once

#include <cstdint>

constexpr int statusRowY = 24; // [px] the row of texts right above the waterfall

extern int16_t creditColourIndex; // 128..255, the fading credit's colour
extern int16_t creditColourStep;  // +1 or -1
extern int16_t creditNameIndex;   // 0 or 1
extern uint32_t lastCreditMs;     // [ms] msCounter at the last 50-ms step
extern const char creditNames[2][7];

extern double moonAzimuth;   // [deg]
extern double moonElevation; // [deg]

// Letter and colour of the EME period that the UTC minute falls in; a blank
// letter (and no strip) when no period length is set.
struct EmePeriod {
    char letter;     // 'E', 'W' or ' '
    int colourIndex; // index into colours
};
EmePeriod currentEmePeriod(int utcMinutes);

// A short message on the status row for a few seconds, in place of the
// recording state and the Moon text; fault selects red instead of green.
void showStatusNotice(const char* text, bool fault);

// The 50-ms step: credit fade, time refresh, Moon position and its text.
void updateCreditAndMoon();
void drawClock();
void drawRecordingState();
void drawKhzLabel();
void drawMouseText();

// Per spectrum frame.
void drawPeakText();
void drawCpuText();
