/*
 * Turns the pointer state of the idle pass into tuning. The pointer's row gives mouseHz, which
 * editWithMouse uses to move the CW peak filter or the band-pass edges. hitButton maps a held left
 * click on the panel to that button's key, at most once per buttonRepeatMs.
 */
#include <algorithm>

#include "audio/timer.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/control_panel.h"
#include "display/geometry.h"
#include "display/mouse.h"
#include "dsp/cw_peak.h"
#include "frame/pipeline.h"

namespace {

constexpr float minimumFilterHz = 50.0f;
constexpr int minimumLowCutHz = 50;
constexpr int minimumPassBandHz = 50; // the edges never come closer than this

} // namespace

void updateMouseHz() {
    // Row maxY - 30 reads startHz, and each row above it adds binHz.
    mouseHz = static_cast<float>(maxY - 30 - mouseEvent.y) * binHz + startHz;
}

void editWithMouse() {
    if (mouseEvent.x >= maxX - 100) {
        return;
    }
    const bool left = (mouseEvent.buttons & GR_M_LEFT) != 0;
    const bool right = (mouseEvent.buttons & GR_M_RIGHT) != 0;
    // CW peak tuning takes the mouse ahead of the band pass, unless tracking is on.
    if (cwPeakOn && !trackOn) {
        if (left && mouseHz > minimumFilterHz) {
            filterHz = mouseHz;
            setUpCwPeak(filterHz, cwPeakRadius);
        }
        return;
    }
    if (!bandPassOn) {
        return;
    }
    if (left) {
        // The low edge is clamped between minimumLowCutHz and highCutHz - 50: with highCutHz 3000,
        // a pointer at 2990 Hz sets 2950.
        const float lowHz =
            std::max(std::min(mouseHz, static_cast<float>(highCutHz - minimumPassBandHz)),
                     static_cast<float>(minimumLowCutHz));
        lowCutHz = static_cast<int16_t>(lowHz);
    }
    if (right) {
        const float highHz =
            std::min(std::max(mouseHz, static_cast<float>(lowCutHz + minimumPassBandHz)),
                     static_cast<float>(sampleRate / 2));
        highCutHz = static_cast<int16_t>(highHz);
    }
}

int hitButton() {
    if ((mouseEvent.buttons & GR_M_LEFT) == 0) {
        return 0;
    }
    // Unsigned difference: still right when msCounter wraps after 49 days.
    if (msCounter - lastButtonClickMs < buttonRepeatMs) {
        return 0;
    }
    for (int k = 1; k <= buttonCount; ++k) {
        const ButtonRect rect = buttonRect(k);
        if (rect.x1 < mouseEvent.x && mouseEvent.x < rect.x2 && rect.y1 < mouseEvent.y &&
            mouseEvent.y < rect.y2) {
            lastButtonClickMs = msCounter;
            return buttonKeys[k - 1];
        }
    }
    return 0;
}
