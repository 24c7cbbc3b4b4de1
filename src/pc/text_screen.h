// The virtual PC's text display: the adapter's text video memory (80 columns
// of character/attribute byte pairs per row, code page 437), its status port,
// and the bridge that shows the text screen in the terminal the program was
// started from.
//
// On a terminal the video memory is drawn on the terminal's alternate screen
// with ANSI colours, the frame characters as Unicode box drawing, so that the
// user's own screen comes back untouched afterwards. When standard output is
// not a terminal nothing is drawn; instead each framed window shown is written
// once as plain text lines: its inside rows that hold text, trimmed, without
// the frame.
#pragma once

#include <cstdint>

constexpr int textColumns = 80;
constexpr int textRowBytes = textColumns * 2;
// Each adapter's text memory window is 32 KiB: 204 full rows.
constexpr int textMemoryBytes = 0x8000;
constexpr int textMemoryRows = textMemoryBytes / textRowBytes;

constexpr uint16_t colourTextSegment = 0xB800;
constexpr uint16_t monochromeTextSegment = 0xB000;
// Input status register 1: bit 3 is set during the vertical retrace.
constexpr uint16_t displayStatusPort = 0x3DA;
constexpr uint8_t verticalRetraceBit = 0x08;

// Start of the text memory at segment:0000 (0xB000 or 0xB800), textMemoryBytes long;
// nullptr for any other segment.
uint8_t* textVideoMemory(uint16_t segment);

// Number of rows the display shows: the BIOS's row count, within the memory.
int textScreenRows();

// Terminal: switch to the alternate screen and draw the whole text screen; from
// then on changed rows are drawn as they are reported, and the keyboard stays
// raw. No effect when standard output is not a terminal or the screen is
// already up.
void enterTextScreen();
// Terminal: give the user's screen and keyboard mode back (colours reset, cursor shown).
void leaveTextScreen();
// Same as leaveTextScreen, safe to call from a signal handler.
void leaveTextScreenFromSignal();

// Rows firstRow..lastRow (from 1) of the video memory have changed.
void refreshTextRows(int firstRow, int lastRow);
// The BIOS has moved the cursor of page 0; a position off the screen hides it.
void textCursorMoved();

// Not a terminal: writes the rows between the top and bottom frame lines of the
// screen rectangle, without the side frame columns, as trimmed plain text
// lines; blank rows are left out.
void logTextRect(int left, int top, int right, int bottom);

// The Unicode character that code page 437 shows for a byte.
char16_t cp437ToUnicode(uint8_t character);
