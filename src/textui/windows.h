// Framed text windows on the 80-column text screen: a table of 50 slots, each
// window with its own character/attribute cells (frame included) and a
// save-under buffer holding the screen cells it covers while shown; and the
// "Press ENTER to continue" box near the bottom of the screen.
//
// Results: 0 success, -1 slot number out of range, -2 slot not in use (for
// createWindow: already in use), -3 no memory (createWindow) or a row outside
// the window (text operations). Window rows and columns count from 1 at the
// frame's top-left corner. Screen rows and columns also count from 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct TextWindow {
    uint8_t* saveUnder = nullptr; // screen cells under the window; null while the slot is free
    uint8_t* cells = nullptr;     // the window's own cells, row after row
    int16_t left = 0;             // screen column of the frame's left side
    int16_t top = 0;              // screen row of the frame's top line
    int16_t right = 0;
    int16_t bottom = 0;
    uint16_t shown = 0;     // 1 while on the screen
    uint16_t attribute = 0; // low byte: for the frame at creation, later text, fills
};

constexpr int16_t windowSlots = 50;
extern std::array<TextWindow, windowSlots> textWindows;

// Screen state, found on the first use of the screen (initTextScreen).
extern int16_t lastRowIndex;  // BIOS row count minus one: 24 on a 25-row screen
extern uint16_t videoSegment; // 0xB800 colour, 0xB000 monochrome
extern bool snowAvoidance;    // a CGA: copy rows only during the vertical retrace

// Where createWindow takes its two buffers from; buffers go back with std::free.
extern void* (*windowBufferAllocator)(std::size_t bytes);

int16_t createWindow(int16_t w, int16_t left, int16_t top, int16_t right, int16_t bottom);
int16_t showWindow(int16_t w);
int16_t hideWindow(int16_t w);
int16_t destroyWindow(int16_t w);
int16_t setWindowAttribute(int16_t w, uint16_t attribute);
int16_t fillWindowAttribute(int16_t w, uint16_t attribute);
// A column below 1 centres the text; text stops at the last column inside the frame.
int16_t putWindowText(int16_t w, int16_t row, int16_t col, const char* text);
// As putWindowText, and the changed cells go to the screen at once, shown or not.
int16_t updateWindowText(int16_t w, int16_t row, int16_t col, const char* text);
int16_t drawWindowFrame(int16_t w);

// Shows the Enter box over the bottom rows until Enter is read, then puts the
// screen back.
void waitEnterBox();
// Parks the cursor of page 0 off the screen, remembering where it was.
void hideCursor();
void restoreCursor();

// Copy between the screen rectangle (inclusive corners) and a buffer of
// (bottom - top + 1) rows of (right - left + 1) cells. Cells outside the screen
// are left alone on both sides. Result 0.
int16_t saveScreenRect(int left, int top, int right, int bottom, uint8_t* buffer);
int16_t restoreScreenRect(int left, int top, int right, int bottom, const uint8_t* buffer);
// Finds the screen state from the BIOS (row count, video memory, snow avoidance).
void initTextScreen();
