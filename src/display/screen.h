// The fixed parts of the screen (frame, frequency scale, title, time-axis
// labels, buttons) and the graphics resources the start-up creates.
#pragma once

#include "grx/grx.h"

constexpr const char* versionText = "2.21";

extern GrFont* largeFont;  // helv38b.fnt, the bypass indicator
extern GrFont* charFont;   // char40b.fnt, loaded only
extern GrFont* lucidaFont; // lucb40b.fnt, loaded only
extern GrTextOption bigTextOption;
extern GrCursor* crossCursor;

// [px] distance of the major scale ticks: tickStepHz worth of rows.
int majorTickSpacing();
