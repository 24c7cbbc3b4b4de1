/*
 * Draws the nine control-panel buttons from a table that pairs each label and its two state texts
 * with the switch flag it shows. Drawing a button also writes its state into buttonState, which
 * writeSettings saves.
 */
#include "config/settings.h"
#include "display/control_panel.h"
#include "display/geometry.h"

// Letter k-1 is the command key of button k, in the same order as the table below and the flags of
// setButtonFlags.
const char buttonKeys[buttonCount + 1] = "esldbptmc";

namespace {

struct ButtonFace {
    const char* label;
    const char* offText;
    const char* onText;
    const int16_t* flag;
};

const ButtonFace buttonFaces[buttonCount] = {
    {"ESTIM.", "FFT", "BLACKM.", &estimBlackman},
    {"SMOOTH", "OFF", "ON", &smoothOn},
    {"SCALE", "LIN", "LOG", &scaleLog},
    {"DENOISER", "OFF", "ON", &denoiserOn},
    {"B. PASS", "OFF", "ON", &bandPassOn},
    {"CW PEAK", "OFF", "ON", &cwPeakOn},
    {"TRACK", "OFF", "ON", &trackOn},
    {"MARKERS", "OFF", "ON", &markersOn},
    {"CONTRAST", "LOW", "HIGH", &contrastHigh},
};

} // namespace

void drawButton(int k, bool on) {
    // k counts from 1, so the table index is one less.
    const ButtonFace& face = buttonFaces[k - 1];
    const ButtonRect rect = buttonRect(k);
    const GrColor fill = colours[on ? redColour : greenColour];
    // The mouse cursor is hidden while the box is painted and shown again afterwards.
    GrMouseEraseCursor();
    GrUsrFilledBox(rect.x1, rect.y1, rect.x2, rect.y2, fill);
    GrUsrBox(rect.x1, rect.y1, rect.x2, rect.y2, colours[whiteColour]);
    GrUsrTextXY(rect.x1 + 3, rect.y1 + 4, face.label, colours[whiteColour], fill);
    GrUsrTextXY(rect.x1 + 5, rect.y1 + 20, on ? face.onText : face.offText, colours[whiteColour],
                fill);
    GrMouseDisplayCursor();
    buttonState[k - 1] = on ? '1' : '0';
}

void drawButtons(int key) {
    if (key != toggledKey && key != allButtonsKey) {
        return;
    }
    for (int k = 1; k <= buttonCount; ++k) {
        drawButton(k, *buttonFaces[k - 1].flag != 0);
    }
}
