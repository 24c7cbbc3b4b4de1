// State and helpers shared by the files of the graphics layer. Other modules
// use grx.h, tests also headless.h.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "grx/grx.h"
#include "grx/headless.h"

// The back end GrSetDriver selected.
enum class GrxDriver { none, headless, window };
extern GrxDriver grxDriver;

// --- Framebuffer and palette (framebuffer.cpp) ---

extern std::vector<uint8_t> grxFrame; // palette index per pixel, row after row; empty in text mode
extern int grxWidth;                  // [px] 0 in text mode
extern int grxHeight;                 // [px]
extern GrxRgb grxPalette[256];
extern bool grxPaletteChanged; // set by GrAllocColor, cleared by the presentation

void grxCreateFramebuffer(int width, int height);
// Screen pixel of a user coordinate (GrSetUserWindow), kept within +-2^24.
int64_t grxScreenX(int x);
int64_t grxScreenY(int y);
void grxDropFramebuffer();

struct GrxRect {
    int x1, y1, x2, y2; // [px] inclusive corners, x1 <= x2, y1 <= y2
};
constexpr int grxMaxDirtyRects = 16;
// Records a changed area (already inside the framebuffer) for the next presentation.
void grxMarkDirty(const GrxRect& area);
void grxMarkAllDirty();
bool grxHasDirtyRects();
// Moves the recorded areas to out (room for grxMaxDirtyRects); returns how many.
int grxTakeDirtyRects(GrxRect* out);

// The pixels one drawing operation really changed: drawing what is already
// on the screen (a status text written again unchanged) then costs no
// presentation. Start from grxNoChange, widen with grxNoteChange, then record
// with grxMarkChanged.
constexpr GrxRect grxNoChange{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
inline void grxNoteChange(GrxRect& area, int x1, int y1, int x2, int y2) {
    area = {std::min(area.x1, x1), std::min(area.y1, y1), std::max(area.x2, x2),
            std::max(area.y2, y2)};
}
inline void grxMarkChanged(const GrxRect& area) {
    if (area.x1 <= area.x2) {
        grxMarkDirty(area);
    }
}

// --- Pointer and event queue (events.cpp) ---

struct GrCursor {
    int width, height;            // [px]
    int hotX, hotY;               // [px] from the top left corner
    std::vector<int16_t> colours; // palette index per pixel, -1 transparent
};
extern const GrCursor* grxCursor; // nullptr until GrMouseSetCursor
extern bool grxCursorShown;

// The present pointer position [framebuffer px], buttons and keyboard state;
// flags and key are unused.
extern GrMouseEvent grxInput;

// Queues an event carrying the present state (GR_M_* flags, key code 0 unless a key press).
void grxQueueInput(int flags, int key);
// The window's close button: the next read delivers an Escape key press.
void grxRequestClose();
bool grxInputQueued();

// --- SDL window back end (window.cpp) ---

bool grxWindowFindDriver();
bool grxWindowOpen(int width, int height);
void grxWindowClose();
// Pumps SDL events into the queue and presents the framebuffer when due. When
// nothing is queued afterwards, first waits for an SDL event, a wake-up or the
// next 50 ms step (timeoutMs <= 0) or up to timeoutMs.
void grxWindowService(long timeoutMs);

// --- Presentation (render.cpp), for the window back end ---

// Where the framebuffer appears in the window: scaled with its aspect kept,
// centred, black bars on the remaining sides.
struct GrxView {
    int x, y;          // [window px] top left corner
    int width, height; // [window px]
};
GrxView grxFitView(int windowWidth, int windowHeight);

// A 32-bit pixel area the size of the window.
struct GrxTarget {
    uint32_t* pixels;
    int pitchPixels;
    int width, height; // [window px]
};
// The framebuffer pixel covering window pixel (wx, wy), clamped into the framebuffer.
int grxFrameX(const GrxView& view, int wx);
int grxFrameY(const GrxView& view, int wy);
// The pointer's framebuffer area when it is shown; false when it is not.
bool grxCursorArea(GrxRect& area);
// Scales the given framebuffer areas into the target through the colour table
// (palette index -> target pixel), draws the pointer over them, and stores the
// window areas written in windowAreas; returns their number.
int grxRender(const GrxTarget& target, const GrxView& view, const uint32_t* colourTable,
              const GrxRect* areas, int count, GrxRect* windowAreas);
