/*
 * Keeps the status texts current. The 50-ms step fades the credit through colours 128..255, flips
 * its name at each return to 128, refreshes the UTC time and Moon position, and draws the Moon
 * text unless a notice holds the row. A notice shares the row from x 364 with the recording state
 * and covers the Moon text for three seconds. Whichever call first finds it expired blanks its
 * field once. The clock colours its time by the EME period and, during a period, marks the current
 * waterfall column.
 */
#include <cstdio>
#include <cstring>

#include "astro/moon.h"
#include "audio/timer.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/geometry.h"
#include "display/mouse.h"
#include "display/status_texts.h"
#include "display/waterfall.h"
#include "frame/pipeline.h"
#include "wav/recording.h"

namespace {

constexpr int topRowY = 8;
constexpr int creditFirstColour = 128;
constexpr int creditLastColour = 255;
constexpr int recordingTextX = 364;
constexpr uint32_t noticeShownMs = 3000;
constexpr size_t noticeMaxChars = 24;
// The notice's field reaches to the end of the widest Moon text, so that no
// part of that shows beside it; the CPU text starts further right on every screen.
constexpr size_t noticeFieldChars = 33;

char noticeText[noticeMaxChars + 1] = "";
int noticeColour = greenColour;
uint32_t noticeStartMs = 0;

// Blanks over the whole field; a suffix of it pads a shorter notice.
const char* noticeBlanks() {
    // The array is filled on first use; its static trailing zero ends the string.
    static char blanks[noticeFieldChars + 1];
    if (blanks[0] == '\0') {
        std::memset(blanks, ' ', noticeFieldChars);
    }
    return blanks;
}

bool noticeShown() {
    return noticeText[0] != '\0';
}

// True while the notice holds the row; at its end the notice is wiped once
// and the row's own texts come back.
bool noticeHoldsRow() {
    if (!noticeShown()) {
        return false;
    }
    // The notice shows for 3000 ms from noticeStartMs, and the unsigned difference stays right
    // across a wrap of msCounter.
    if (msCounter - noticeStartMs < noticeShownMs) {
        return true;
    }
    GrUsrTextXY(recordingTextX, statusRowY, noticeBlanks(), colours[backgroundColour],
                colours[backgroundColour]);
    noticeText[0] = '\0';
    return false;
}

void drawCredit() {
    GrUsrTextXY((maxX - 200) / 2 + 196, topRowY, creditNames[creditNameIndex],
                colours[creditColourIndex], colours[backgroundColour]);
}

void drawMoonText() {
    // The wider the screen, the more room between azimuth and elevation.
    static const char* const separators[] = {" ", "  ", "   "};
    // videoMode indexes the separators directly, so it must be 0, 1 or 2.
    const char* separator = separators[videoMode];
    char text[64];
    std::snprintf(text, sizeof text, "Moon  AZ:%4.0lf%sEL:%4.0lf", moonAzimuth, separator,
                  moonElevation);
    GrUsrTextXY(444, statusRowY, text, colours[whiteColour], colours[clockBackColour]);
}

} // namespace

EmePeriod currentEmePeriod(int utcMinutes) {
    if (emePeriodMin <= 0) {
        return {' ', clockBackColour};
    }
    // With emePeriodMin 2, minutes 0-1 give 'E', 2-3 give 'W' and 4-5 give 'E' again, restarting
    // at each full hour since tm_min is passed.
    if (utcMinutes % (2 * emePeriodMin) < emePeriodMin) {
        return {'E', redColour};
    }
    return {'W', greenColour};
}

void updateCreditAndMoon() {
    creditColourIndex = static_cast<int16_t>(creditColourIndex + creditColourStep);
    // The step reverses at either end, so starting at 128 with step +1 the index reaches 255 after
    // 127 steps, then falls back.
    if (creditColourIndex == creditLastColour || creditColourIndex == creditFirstColour) {
        creditColourStep = static_cast<int16_t>(-creditColourStep);
    }
    if (creditColourIndex == creditFirstColour) {
        creditNameIndex = static_cast<int16_t>(1 - creditNameIndex);
    }
    lastCreditMs = msCounter;
    drawCredit();

    // gmtime_r fills timeFields, which drawClock reads, so the clock shows the time of the last
    // 50-ms step.
    nowSeconds = std::time(nullptr);
    gmtime_r(&nowSeconds, &timeFields);
    computeMoonPosition(longitudeDeg, latitudeDeg, &moonElevation, &moonAzimuth);
    if (!noticeHoldsRow()) {
        drawMoonText();
    }
}

void drawClock() {
    const EmePeriod period = currentEmePeriod(timeFields.tm_min);
    GrUsrTextXY(maxX - 152, topRowY, "GMT: ", colours[whiteColour], colours[clockBackColour]);
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%02d:%02d %c ", timeFields.tm_hour, timeFields.tm_min,
                  timeFields.tm_sec, period.letter);
    GrUsrTextXY(maxX - 112, topRowY, text, colours[whiteColour], colours[period.colourIndex]);
    // This draws a 4-pixel strip at the foot of columnX, on the rows of display bins 0 to 3.
    if (period.letter != ' ') {
        GrUsrLine(columnX, binCount + 40, columnX, binCount + 37, colours[period.colourIndex]);
    }
}

void showStatusNotice(const char* text, bool fault) {
    // snprintf cuts the text to noticeMaxChars (24) characters.
    std::snprintf(noticeText, sizeof noticeText, "%s", text);
    noticeColour = fault ? redColour : greenColour;
    noticeStartMs = msCounter;
    // The notice is drawn at once rather than at the next idle pass.
    drawRecordingState();
}

void drawRecordingState() {
    // A recording stopped by a failure says why until the next attempt.
    const char* failure = recordingOn == 0 ? recordingFailureText() : nullptr;
    if (noticeHoldsRow()) {
        const size_t length = std::strlen(noticeText);
        GrUsrTextXY(recordingTextX, statusRowY, noticeText, colours[whiteColour],
                    colours[noticeColour]);
        // Characters are 8 px wide here, so a 10-character notice is padded from x 444 with the
        // last 23 blanks of the field.
        GrUsrTextXY(recordingTextX + 8 * static_cast<int>(length), statusRowY,
                    noticeBlanks() + length, colours[backgroundColour], colours[backgroundColour]);
    } else if (failure != nullptr) {
        GrUsrTextXY(recordingTextX, statusRowY, failure, colours[yellowColour], colours[redColour]);
    } else if (!isRecordingOpen()) {
        GrUsrTextXY(recordingTextX, statusRowY, "         ", colours[redColour],
                    colours[backgroundColour]);
    } else if (recordingOn == 1) {
        GrUsrTextXY(recordingTextX, statusRowY, "Recording", colours[whiteColour],
                    colours[redColour]);
    } else {
        GrUsrTextXY(recordingTextX, statusRowY, "<Paused> ", colours[yellowColour],
                    colours[redColour]);
    }
}

void drawKhzLabel() {
    GrUsrTextXY(33, maxY - 38, "kHz", colours[whiteColour], colours[backgroundColour]);
}

void drawMouseText() {
    char text[48];
    std::snprintf(text, sizeof text, "Mouse: %4.0f Hz", mouseHz);
    GrUsrTextXY(244, statusRowY, text, colours[yellowColour], colours[backgroundColour]);
}
