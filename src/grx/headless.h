// Access to the graphics layer for tests and tools: a framebuffer without a
// window, its pixels and palette read back, and events fed in by hand.
#pragma once

#include <cstdint>

#include "grx/grx.h"

// From now on GrSetDriver finds the headless driver and GrSetMode(graphics)
// makes a framebuffer without a window.
void grxUseHeadless();

uint8_t grxPixel(int x, int y); // palette index at (x, y)
// Sets the pixels of screen column x from row bottomY upwards to
// colours[0], colours[1], ... (count palette entries); rows off the screen
// are left out. One call for a column that would take count plots.
void grxPutColumn(int x, int bottomY, const uint8_t* colours, int count);
struct GrxRgb {
    int r, g, b; // 0..255, as given to GrAllocColor
};
GrxRgb grxPaletteEntry(int index);

// Queues a key or mouse event as the window back end would; the pointer
// position, buttons and keyboard state become the present state. GR_M_MOTION
// is added when the position differs from the previous event's. Events are
// queued only while the event handling is installed (GrMouseInitN).
void grxPushEvent(const GrMouseEvent& event);
