// Screen geometry and colour table, fixed by the graphics start-up.
#pragma once

#include <cstdint>

#include "grx/grx.h"

extern int16_t maxX;     // screen width - 1
extern int16_t maxY;     // screen height - 1
extern int16_t binCount; // maxY - 70, number of frequency rows shown
extern GrColor colours[256];
