/*
 * Shows notices before the graphics start, each as a framed window in slot 1 that spans screen
 * columns 15..65 from row 5 down to a bottom given per notice. buildNotice fills the window's
 * cells, showNotice brings up the terminal text screen and shows the window, and waitEnterBox
 * holds until Enter. closeNotice then hides the window, which puts back the screen it covered,
 * before freeing its buffers. The welcome notice also counts seconds down on screen before the
 * Enter box appears.
 */
#include "textui/notices.h"

#include "display/screen.h"
#include "pc/text_screen.h"
#include "textui/windows.h"

#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <time.h>

namespace {

constexpr int16_t noticeSlot = 1;
constexpr int16_t noticeLeft = 15;
constexpr int16_t noticeTop = 5;
constexpr int16_t noticeRight = 65;
constexpr int16_t centred = 0;

constexpr uint16_t yellowOnBlue = 0x1E;
constexpr uint16_t whiteOnBlue = 0x1F;

// Row 17 inside the welcome window, at screen row 21.
constexpr int16_t countdownRow = 17;
// "Seconds to start : " is 19 characters written from column 2, so column 21 is the 5 that the
// countdown overwrites.
constexpr int16_t countdownDigitColumn = 21;

struct NoticeLine {
    int16_t row;
    const char* text;
};

// Steps common to every notice up to its text lines: the window in yellow on
// blue with the title, then the lines in white.
void buildNotice(int16_t bottom, std::initializer_list<NoticeLine> lines) {
    createWindow(noticeSlot, noticeLeft, noticeTop, noticeRight, bottom);
    fillWindowAttribute(noticeSlot, yellowOnBlue);
    char title[32];
    // The buffer holds 31 characters and a null; snprintf cuts a longer version text short.
    std::snprintf(title, sizeof title, "QUORLEX %s", versionText);
    // Row 2 of the window, centred between the frame columns.
    putWindowText(noticeSlot, 2, centred, title);
    // The lines below are written in white. The frame and title keep yellow, because
    // fillWindowAttribute has already set their cells.
    setWindowAttribute(noticeSlot, whiteOnBlue);
    for (const NoticeLine& line : lines) {
        putWindowText(noticeSlot, line.row, centred, line.text);
    }
}

void showNotice() {
    // The terminal screen comes up before the cursor is moved and the window is shown, so both
    // reach the terminal.
    enterTextScreen();
    hideCursor();
    showWindow(noticeSlot);
}

void closeNotice() {
    // Hiding comes first: it copies back the screen saved under the window, and that copy is freed
    // by destroyWindow.
    hideWindow(noticeSlot);
    destroyWindow(noticeSlot);
}

// Sleeps in short steps rather than spinning while the clock's second runs out.
std::time_t nextSecond(std::time_t noted) {
    constexpr timespec pollStep{0, 20'000'000}; // 20 ms
    std::time_t now;
    // The first change of second can come early, since noted may be taken late in a second; later
    // steps are about a second apart, give or take the 20 ms poll.
    while ((now = std::time(nullptr)) == noted) {
        nanosleep(&pollStep, nullptr);
    }
    return now;
}

// Counts 5 down to 0, one step at each change of the clock's seconds, each
// digit on the screen at once in the current attribute.
void countDown() {
    std::time_t noted = std::time(nullptr);
    // Five waits show 4, 3, 2, 1 and 0 in turn. updateWindowText puts each digit on the screen at
    // once, while putWindowText would only change the cells.
    for (int n = 4; n >= 0; --n) {
        noted = nextSecond(noted);
        char digit[8];
        std::snprintf(digit, sizeof digit, "%d", n);
        updateWindowText(noticeSlot, countdownRow, countdownDigitColumn, digit);
    }
}

} // namespace

void showWelcome() {
    buildNotice(22, {{4, "Welcome to Quorlex. If you reached this"},
                     {5, "far, probably your computer has the"},
                     {6, "right configuration to run it."},
                     {8, "There is NO online help, sorry..."},
                     {9, "You must resort to peruse the README file."},
                     {11, "This message will not appear again,"},
                     {12, "unless you delete the .ini file."}});
    putWindowText(noticeSlot, countdownRow, 2, "Seconds to start : 5");
    // Switches to yellow, so the heading below and the countdown digits are yellow while the
    // seconds line above stays white.
    setWindowAttribute(noticeSlot, yellowOnBlue);
    putWindowText(noticeSlot, 15, centred, "QUORLEX: spectrum analyser and DSP audio filter");
    showNotice();
    countDown();
    waitEnterBox();
    closeNotice();
    // The cursor stays hidden: the graphics mode follows.
    leaveTextScreen();
}

void showNotFoundNotice() {
    buildNotice(19, {{4, "The QUORLEX.INI file was not found in"},
                     {5, "the current directory. Default values"},
                     {6, "have been used for the station longitude"},
                     {7, "and latitude, and the file will be"},
                     {8, "generated with these values. Please update"},
                     {9, "them before next run."}});
    showNotice();
    waitEnterBox();
    closeNotice();
    // Puts back the cursor that hideCursor saved in showNotice.
    restoreCursor();
    leaveTextScreen();
}

void showOldVersionNotice() {
    buildNotice(16, {{4, "The QUORLEX.INI file found in the"},
                     {5, "current directory was of a previous"},
                     {6, "version of QUORLEX. It has been deleted"},
                     {7, "and a new one has been generated."},
                     {8, "Please check it for correctness."}});
    showNotice();
    waitEnterBox();
    closeNotice();
    restoreCursor();
    leaveTextScreen();
}
