// The graphics library's operations, as the display code uses them: one
// 8-bit indexed framebuffer and a 256-entry palette, shown in an SDL2 window
// (or kept headless for tests), a built-in 8x14 code-page-437 font, a mouse
// pointer drawn at presentation, and one combined mouse and keyboard event queue.
#pragma once

#include <cstdint>

// A colour value is a palette index (0..255).
using GrColor = uint32_t;

enum GrGraphicsMode { GR_default_text, GR_width_height_graphics };

// Selects the video driver; returns nonzero when one was found. Without a
// display (and without SDL_VIDEODRIVER naming offscreen or dummy) there is none.
int GrSetDriver(const char* spec);
// Graphics: opens the window (or the headless framebuffer) at width x height.
// Text: closes the window. Returns nonzero on success.
int GrSetMode(GrGraphicsMode mode, int width = 0, int height = 0);
int GrScreenX();
int GrScreenY();
int GrMaxX();
int GrMaxY();

// Sets the next free palette entry to r, g, b (0..255 each) and returns its index.
GrColor GrAllocColor(int r, int g, int b);

struct GrFont; // opaque; a font that could not be loaded is the built-in font scaled up
void GrSetFontPath(const char* path);
GrFont* GrLoadFont(const char* name);

void GrSetUserWindow(int x1, int y1, int x2, int y2);
void GrUsrPlot(int x, int y, GrColor c);
void GrUsrLine(int x1, int y1, int x2, int y2, GrColor c);
void GrUsrBox(int x1, int y1, int x2, int y2, GrColor c);
void GrUsrFilledBox(int x1, int y1, int x2, int y2, GrColor c);
void GrClearScreen(GrColor c);

// Text in the built-in 8x14 font, every cell filled with bg.
void GrUsrTextXY(int x, int y, const char* text, GrColor fg, GrColor bg);

enum GrTextChrType { GR_BYTE_TEXT };
enum GrTextDirection { GR_TEXT_RIGHT };
enum GrTextAlign { GR_ALIGN_LEFT, GR_ALIGN_TOP = GR_ALIGN_LEFT };
struct GrTextOption {
    GrFont* txo_font = nullptr;
    GrColor txo_fgcolor = 0;
    GrColor txo_bgcolor = 0;
    GrTextChrType txo_chrtype = GR_BYTE_TEXT;
    GrTextDirection txo_direct = GR_TEXT_RIGHT;
    GrTextAlign txo_xalign = GR_ALIGN_LEFT;
    GrTextAlign txo_yalign = GR_ALIGN_TOP;
};
void GrUsrDrawString(const char* text, int length, int x, int y, const GrTextOption* option);

// Mouse pointer and the event queue.
struct GrCursor;
int GrMouseDetect();
void GrMouseInitN(int queueSize);
void GrMouseUnInit();
// pixels: width x height map of colour-table indices (0 transparent), row pitch;
// table[0] is the number of colours that follow.
GrCursor* GrBuildCursor(const char* pixels, int pitch, int width, int height, int xHotSpot,
                        int yHotSpot, const GrColor* table);
void GrMouseSetCursor(GrCursor* cursor);
void GrMouseSetCursorMode(int mode);
void GrMouseDisplayCursor();
void GrMouseEraseCursor();

// Event flags: what happened. GR_M_MOTION is also added to any event whose
// pointer position differs from the event queued before it.
constexpr int GR_M_MOTION = 0x01;
constexpr int GR_M_LEFT_DOWN = 0x02;
constexpr int GR_M_LEFT_UP = 0x04;
constexpr int GR_M_RIGHT_DOWN = 0x08;
constexpr int GR_M_RIGHT_UP = 0x10;
constexpr int GR_M_MIDDLE_DOWN = 0x20;
constexpr int GR_M_MIDDLE_UP = 0x40;
constexpr int GR_M_KEYPRESS = 0x80;
constexpr int GR_M_EVENT = 0xFF;

constexpr int GR_KB_RIGHTSHIFT = 0x01;
constexpr int GR_KB_LEFTSHIFT = 0x02;
constexpr int GR_KB_CTRL = 0x04;

constexpr int GR_M_LEFT = 0x01;
constexpr int GR_M_RIGHT = 0x02;
constexpr int GR_M_MIDDLE = 0x04;

// Each queued event carries the pointer position, buttons and keyboard state
// of its moment; a change of Shift or Ctrl alone is queued with flags 0.
struct GrMouseEvent {
    int flags = 0; // GR_M_KEYPRESS for a key, plus GR_M_MOTION when the pointer moved
    int x = 0;     // [px] framebuffer coordinates
    int y = 0;
    int buttons = 0; // GR_M_LEFT, GR_M_RIGHT, GR_M_MIDDLE: the present state
    int key = 0;     // character code, or 0x100 + BIOS scan code for extended keys
    int kbstat = 0;  // GR_KB_* : the present state, also with no key
};
// Returns the oldest queued event that mask selects (events with flags 0
// always pass), or the present state with flags 0 when none is queued.
// Closing the window delivers an Escape key press (27) ahead of the queue, so
// the program ends as with Escape. With nothing queued, the window back end
// first waits for an SDL event, grxWakeEventRead or the next 50 ms step
// (timeoutMs 0, the program's idle read) or up to timeoutMs (> 0), so an idle
// program sleeps; the headless back end never waits.
void GrMouseGetEventT(int mask, GrMouseEvent* event, long timeoutMs);

// Ends a wait in GrMouseGetEventT early; callable from any thread (a device
// interrupt that the main loop must serve).
void grxWakeEventRead();
