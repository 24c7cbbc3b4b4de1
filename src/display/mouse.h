// The mouse: frequency under the pointer, CW peak tuning and pass-band edges
// by dragging over the waterfall, and clicks on the buttons. Each reads the
// pointer state of the idle pass from mouseEvent.
#pragma once

#include <cstdint>

extern float mouseHz;              // [Hz] frequency of the pointer's row
extern uint32_t lastButtonClickMs; // [ms] msCounter at the last accepted click

constexpr uint32_t buttonRepeatMs = 300; // one click per this many ms while held

void updateMouseHz();
void editWithMouse();
// The key of the button under a held left button, or 0.
int hitButton();
