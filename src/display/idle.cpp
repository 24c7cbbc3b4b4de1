#include "audio/timer.h"
#include "config/settings.h"
#include "display/control_panel.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/mouse.h"
#include "display/status_texts.h"
#include "frame/faults.h"
#include "frame/pipeline.h"

namespace {

constexpr uint32_t creditStepMs = 50;

// Something for the loop to do (a block, a frame or the stop): leave the idle step.
bool loopNeedsControl() {
    return eventFlags != 0;
}

// Unsigned difference: still right when msCounter wraps after 49 days.
bool creditStepDue() {
    return msCounter - lastCreditMs > creditStepMs;
}

// The event read sleeps until an event, an interrupt or the next 50-ms step.
long idleWaitMs() {
    const uint32_t elapsedMs = msCounter - lastCreditMs;
    return elapsedMs > creditStepMs ? 0 : static_cast<long>(creditStepMs + 1 - elapsedMs);
}

// A key press counts also when the pointer moved with it.
void readEvent() {
    GrMouseGetEventT(GR_M_EVENT, &mouseEvent, idleWaitMs());
    if (mouseEvent.flags & GR_M_KEYPRESS) {
        pendingKey = mouseEvent.key;
        keyPending = true;
    }
}

// Holding Ctrl and letting it go switches the bypass.
void followCtrl() {
    if (mouseEvent.kbstat & GR_KB_CTRL) {
        ctrlHeld = true;
        return;
    }
    if (!ctrlHeld) {
        return;
    }
    ctrlHeld = false;
    if (!bypassOn) {
        enterBypass();
    } else {
        leaveBypass();
        drawFrame(false);
    }
}

// The pending key as a command key: low 8 bits (extended keys become their scan
// codes), lower case while Shift is held.
int takePendingKey() {
    keyPending = false;
    int key = pendingKey & 0xFF;
    const bool shiftHeld = (mouseEvent.kbstat & (GR_KB_RIGHTSHIFT | GR_KB_LEFTSHIFT)) != 0;
    if (shiftHeld && key >= 'A' && key <= 'Z') {
        key += 'a' - 'A';
    }
    return key;
}

// Ctrl, the bypass indicator, and the key typed, or 0.
int keyFromKeyboard() {
    guardCheck(8);
    followCtrl();
    if (loopNeedsControl()) {
        return 0;
    }
    if (bypassOn) {
        drawBypassIndicator();
    }
    if (!keyPending) {
        return 0;
    }
    return takePendingKey();
}

} // namespace

void serviceIdle() {
    guardCheck(611);
    if (creditStepDue()) {
        updateCreditAndMoon();
    }
    if (loopNeedsControl()) {
        return;
    }
    guardCheck(612);
    drawClock();
    if (loopNeedsControl()) {
        return;
    }
    drawRecordingState();
    guardCheck(63);
    drawKhzLabel();
    if (loopNeedsControl()) {
        return;
    }
    guardCheck(64);

    readEvent();
    updateMouseHz();
    guardCheck(65);
    drawMouseText();
    guardCheck(7);
    if (loopNeedsControl()) {
        return;
    }
    if (trackOn) {
        trackPeak();
    }
    if (loopNeedsControl()) {
        return;
    }
    editWithMouse();
    if (loopNeedsControl()) {
        return;
    }

    int key = 0;
    if (mouseEvent.x > maxX - 100 && !keyPending) {
        key = hitButton();
    }
    if (key == 0) {
        key = keyFromKeyboard();
        if (key == 0) {
            return;
        }
    }
    if (loopNeedsControl()) {
        return;
    }
    key = executeCommand(key);
    if (!loopNeedsControl()) {
        drawButtons(key);
    }
}
