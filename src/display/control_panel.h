// The control panel: nine on/off buttons, the keyboard commands, TRACK and the
// Ctrl bypass, and the idle step's per-pass input.
#pragma once

#include <cstdint>

#include "audio/mixer.h"
#include "grx/grx.h"

constexpr int buttonCount = 9;
constexpr int escapeKey = 27;
constexpr int toggledKey = 'T';    // a command changed a switch: redraw the buttons
constexpr int allButtonsKey = 255; // drawFrame's request to draw every button

// Command key of each button, in button order.
extern const char buttonKeys[buttonCount + 1];

// Draws button k (1..9) on or off and mirrors its state into buttonState.
void drawButton(int k, bool on);
// Draws all nine buttons from their flags when key is toggledKey or allButtonsKey.
void drawButtons(int key);

// Runs the command of key (its low 8 bits, Shift already applied); returns the
// key, replaced by toggledKey when a switch changed.
int executeCommand(int key);
// Two yellow columns behind the waterfall head where the frequency axis changed.
void drawScaleChangeMark();
// Retunes the CW peak to the strongest displayed bin (within the pass band when on).
void trackPeak();

// Ctrl bypass: receiver audio straight to the speakers through the mixer.
extern bool bypassOn;
extern bool ctrlHeld;
extern uint8_t savedMixer[savedMixerCount]; // the mixer as the bypass found it
void enterBypass();
void leaveBypass();
// The large "P" shown while the bypass is on.
void drawBypassIndicator();

// The event record read once per idle pass, and the key it brought.
extern GrMouseEvent mouseEvent;
extern bool keyPending;
extern int pendingKey;
