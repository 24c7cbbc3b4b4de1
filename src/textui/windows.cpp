/*
 * Keeps a table of text windows, each with a cell buffer laid out like its rectangle and a
 * save-under buffer for the screen it covers. A window is created, which allocates both buffers
 * and draws a frame into the cells. Callers write text and attributes into the cells, then show
 * the window, which saves the screen beneath and copies the cells over it. Hiding copies the saved
 * screen back, and destroying frees both buffers. Every screen copy goes through forEachScreenRow,
 * which clips to the screen and video memory and, on a CGA, waits for the retrace. The screen
 * geometry is read once from the BIOS on first use; restoreScreenRect reports each changed row to
 * the terminal bridge.
 */
#include "textui/windows.h"

#include "pc/bios_video.h"
#include "pc/console.h"
#include "pc/ports.h"
#include "pc/text_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// Code page 437 frame characters.
constexpr uint8_t cornerTopLeft = 218;
constexpr uint8_t cornerTopRight = 191;
constexpr uint8_t cornerBottomLeft = 192;
constexpr uint8_t cornerBottomRight = 217;
constexpr uint8_t lineHorizontal = 196;
constexpr uint8_t lineVertical = 179;

constexpr int enterKey = 13;

// Slot 0, the whole screen, keeps its cells here; both of its pointers point at it.
constexpr int wholeScreenRows = 50;
// 80 columns by 50 rows of character/attribute pairs: 8000 bytes.
std::array<uint8_t, textColumns * wholeScreenRows * 2> wholeScreenCells{};

bool textScreenKnown = false;
// Filled by hideCursor and read back by restoreCursor; it holds one position, so a second
// hideCursor overwrites the first.
uint16_t keptCursor = 0; // DH row, DL column, as the BIOS gives it

void ensureTextScreenKnown() {
    if (!textScreenKnown) {
        initTextScreen();
    }
}

// Lowest 1 shuts slot 0 out of createWindow, hideWindow and destroyWindow; lowest 0 lets the other
// calls reach it.
bool inRange(int16_t w, int16_t lowest) {
    return w >= lowest && w < windowSlots;
}
// A non-null saveUnder marks a slot in use. Slot 0's points at wholeScreenCells from the start, so
// slot 0 always counts as in use.
bool inUse(const TextWindow& window) {
    return window.saveUnder != nullptr;
}

int windowWidth(const TextWindow& window) {
    return window.right - window.left + 1;
}
int windowHeight(const TextWindow& window) {
    return window.bottom - window.top + 1;
}

uint8_t* cellAt(const TextWindow& window, int row, int column) {
    // Row and column count from 1 at the window's own top-left frame cell. Example: a window 51
    // cells wide puts row 2, column 1 at byte (51 + 0) * 2 = 102.
    return window.cells +
           ((row - 1) * static_cast<std::ptrdiff_t>(windowWidth(window)) + (column - 1)) * 2;
}

// The character at (row, column), both from 0, of a frame of rows x columns
// cells: corners, lines, and blanks inside.
constexpr uint8_t frameCharacter(int row, int column, int rows, int columns) {
    // Example: in a 5 x 39 frame, (0, 38) is the top-right corner, (4, 10) a horizontal line, (2,
    // 0) a vertical line and (2, 10) a blank.
    const bool edgeRow = row == 0 || row == rows - 1;
    const bool edgeColumn = column == 0 || column == columns - 1;
    if (edgeRow && edgeColumn) {
        return row == 0 ? (column == 0 ? cornerTopLeft : cornerTopRight)
                        : (column == 0 ? cornerBottomLeft : cornerBottomRight);
    }
    if (edgeRow) {
        return lineHorizontal;
    }
    return edgeColumn ? lineVertical : ' ';
}

// The Enter box: 5 rows of 39 cells, bright white on red, "ENTER" in yellow.
constexpr int enterBoxWidth = 39;
constexpr int enterBoxRows = 5;
constexpr int enterBoxLeft = 21;
// Screen columns 21..59.
constexpr int enterBoxRight = enterBoxLeft + enterBoxWidth - 1;
using EnterBoxImage = std::array<uint8_t, enterBoxWidth * enterBoxRows * 2>;

// On row 2 the blank inside cells, columns 1..37, take prompt[column - 1], and the 37-character
// prompt fills them exactly. "ENTER" starts at prompt index 13, so it lands on columns 14..18.
constexpr EnterBoxImage makeEnterBox() {
    EnterBoxImage image{};
    const char* prompt = "       Press ENTER to continue       ";
    for (int row = 0; row < enterBoxRows; ++row) {
        for (int column = 0; column < enterBoxWidth; ++column) {
            uint8_t character = frameCharacter(row, column, enterBoxRows, enterBoxWidth);
            if (row == 2 && character == ' ') {
                character = static_cast<uint8_t>(prompt[column - 1]);
            }
            const bool enterLetters = row == 2 && column >= 14 && column <= 18;
            image[(row * enterBoxWidth + column) * 2] = character;
            image[(row * enterBoxWidth + column) * 2 + 1] = enterLetters ? 0x4E : 0x4F;
        }
    }
    return image;
}
constexpr EnterBoxImage enterBoxImage = makeEnterBox();

// A CGA shows snow when its memory is written outside the retrace: wait for
// the start of the next one.
void waitForRetrace() {
    // The first loop waits out a retrace already under way, so the copy starts at the beginning of
    // a fresh one and gets the whole of it.
    while (inportb(displayStatusPort) & verticalRetraceBit) {
    }
    while (!(inportb(displayStatusPort) & verticalRetraceBit)) {
    }
}

struct ScreenRows {
    int first = 0;
    int last = -1; // no rows
};

// Visits the part of the rectangle that lies on the screen, one row at a time,
// with the row's place in video memory and in a buffer laid out like the
// rectangle. Nothing at interrupt level touches the text memory on this
// machine, so the row copies need no interrupt lock.
template <typename CopyRow>
ScreenRows forEachScreenRow(int left, int top, int right, int bottom, CopyRow copyRow) {
    ensureTextScreenKnown();
    const std::ptrdiff_t width = right - left + 1;
    const int firstColumn = std::max(left, 1);
    const int lastColumn = std::min(right, textColumns);
    // Clipped to the BIOS row count and to the memory's 204 rows, whichever is smaller.
    const ScreenRows rows{std::max(top, 1), std::min({bottom, lastRowIndex + 1, textMemoryRows})};
    // A rectangle wholly off the screen yields {0, -1}, which callers read as no rows.
    if (firstColumn > lastColumn || rows.first > rows.last) {
        return {};
    }
    const auto rowBytes = static_cast<std::size_t>(lastColumn - firstColumn + 1) * 2;
    uint8_t* memory = textVideoMemory(videoSegment);
    for (int row = rows.first; row <= rows.last; ++row) {
        const int rowsToCopy = rows.last - row + 1;
        // Waits before the first row and before each row from which a multiple of 4 rows remain.
        // With 10 rows, it waits before rows 1, 3 and 7 of the rectangle.
        if (snowAvoidance && (row == rows.first || rowsToCopy % 4 == 0)) {
            waitForRetrace();
        }
        uint8_t* screen = memory + (row - 1) * textRowBytes + (firstColumn - 1) * 2;
        // Measured from the unclipped rectangle, so clipped rows and columns keep their places in
        // the buffer. Example: left 0 puts screen column 1 at buffer column 1, not 0.
        const std::ptrdiff_t bufferOffset = ((row - top) * width + (firstColumn - left)) * 2;
        copyRow(screen, bufferOffset, rowBytes);
    }
    return rows;
}

void showCells(const TextWindow& window) {
    restoreScreenRect(window.left, window.top, window.right, window.bottom, window.cells);
}

struct PlacedText {
    int row = 0;
    int column = 0;
    int length = 0;
};

// putWindowText's steps: checks, the row and column rules, the write into the cells.
int16_t placeText(int16_t w, int16_t row, int16_t col, const char* text, PlacedText& placed) {
    if (!inRange(w, 0)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2;
    }
    if (text == nullptr) {
        text = "";
    }
    // A negative row counts from the window's bottom screen row (not its height).
    const int windowRow = row < 0 ? row + window.bottom : row;
    if (windowRow < 1 || windowRow > windowHeight(window)) {
        return -3;
    }
    const int length = static_cast<int>(std::strlen(text));
    int column = col;
    if (col < 1) {
        // Unsigned 16-bit on purpose: a text wider than the inside wraps to a
        // column far beyond the window, so nothing of it is written.
        const auto spare = static_cast<uint16_t>(static_cast<uint16_t>(window.right - window.left) -
                                                 static_cast<uint16_t>(length));
        // Example: a 33-character line in a window with right - left = 50 leaves 17 spare, so it
        // starts at column 17 / 2 + 2 = 10 and runs to column 42.
        column = static_cast<uint16_t>(spare / 2 + 2);
    }
    // right - left is the width minus one, the last column before the right frame, so text stops
    // short of the frame.
    const int lastInside = window.right - window.left;
    const uint8_t attribute = static_cast<uint8_t>(window.attribute & 0xFF);
    for (int i = 0; i < length && column + i <= lastInside; ++i) {
        uint8_t* cell = cellAt(window, windowRow, column + i);
        cell[0] = static_cast<uint8_t>(text[i]);
        cell[1] = attribute;
    }
    placed = {windowRow, column, length};
    return 0;
}

} // namespace

// Every slot starts with attribute 0x3F. Slot 0 is the whole 80 x 50 screen, with both pointers on
// wholeScreenCells, in white on blue.
std::array<TextWindow, windowSlots> textWindows = [] {
    std::array<TextWindow, windowSlots> table{};
    for (TextWindow& window : table) {
        window.attribute = 0x3F;
    }
    table[0] = {wholeScreenCells.data(),
                wholeScreenCells.data(),
                1,
                1,
                textColumns,
                wholeScreenRows,
                1,
                0x1F};
    return table;
}();

int16_t lastRowIndex = 0;
uint16_t videoSegment = colourTextSegment;
bool snowAvoidance = false;

// destroyWindow and createWindow's own clean-up release these buffers with std::free, so any
// replacement allocator must hand out memory that free accepts.
void* (*windowBufferAllocator)(std::size_t bytes) = std::malloc;

// Returns -1 for slot 0 or a slot out of range, -2 for a slot in use, and -3 for a window with no
// cells or a failed allocation. The new window is not on the screen until showWindow.
int16_t createWindow(int16_t w, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    ensureTextScreenKnown();
    // Slot 0 follows the screen's height, within its own 50 rows of cells.
    textWindows[0].bottom = static_cast<int16_t>(std::min(lastRowIndex + 1, wholeScreenRows));
    if (!inRange(w, 1)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (inUse(window)) {
        return -2;
    }
    const long rows = bottom - top + 1;
    const long width = right - left + 1;
    if (rows <= 0 || width <= 0) {
        return -3; // a window without cells has nothing to allocate
    }
    // Each buffer holds two bytes per cell: a 51 x 18 window takes 1836 bytes each.
    const auto bytes = static_cast<std::size_t>(rows * width * 2);
    window.saveUnder = static_cast<uint8_t*>(windowBufferAllocator(bytes));
    if (window.saveUnder == nullptr) {
        return -3;
    }
    window.cells = static_cast<uint8_t*>(windowBufferAllocator(bytes));
    if (window.cells == nullptr) {
        std::free(window.saveUnder);
        window.saveUnder = nullptr;
        return -3;
    }
    window.left = left;
    window.top = top;
    window.right = right;
    window.bottom = bottom;
    // The frame takes the slot's current attribute, kept from earlier calls or the initial 0x3F.
    drawWindowFrame(w);
    return 0;
}

int16_t drawWindowFrame(int16_t w) {
    if (!inRange(w, 0)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2; // a free slot has no cells to draw into
    }
    const int width = windowWidth(window);
    const int height = windowHeight(window);
    const auto attribute = static_cast<uint8_t>(window.attribute & 0xFF);
    for (int row = 1; row <= height; ++row) {
        for (int column = 1; column <= width; ++column) {
            uint8_t* cell = cellAt(window, row, column);
            cell[0] = frameCharacter(row - 1, column - 1, height, width);
            cell[1] = attribute;
        }
    }
    return 0;
}

int16_t showWindow(int16_t w) {
    if (!inRange(w, 0)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2;
    }
    // The screen is saved only on the first showing. Saving again would capture the window itself,
    // and hiding would then leave it on the screen.
    const bool appearing = window.shown == 0;
    if (appearing) {
        saveScreenRect(window.left, window.top, window.right, window.bottom, window.saveUnder);
    }
    window.shown = 1;
    showCells(window);
    if (appearing) {
        // Logged only when the window appears, so plain-text output holds each window once however
        // often it is redrawn.
        logTextRect(window.left, window.top, window.right, window.bottom);
    }
    return 0;
}

int16_t hideWindow(int16_t w) {
    if (!inRange(w, 1)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2;
    }
    // A window that is not shown has nothing on the screen to cover up.
    if (window.shown == 1) {
        restoreScreenRect(window.left, window.top, window.right, window.bottom, window.saveUnder);
    }
    window.shown = 0;
    return 0;
}

int16_t destroyWindow(int16_t w) {
    if (!inRange(w, 1)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2;
    }
    // Frees without touching the screen: a window still shown stays visible, which is why
    // hideWindow comes first.
    std::free(window.saveUnder);
    std::free(window.cells);
    window.saveUnder = nullptr;
    window.cells = nullptr;
    window.shown = 0;
    return 0;
}

// Only later writes use the new attribute; cells already written keep theirs, and the slot need
// not be in use.
int16_t setWindowAttribute(int16_t w, uint16_t attribute) {
    if (!inRange(w, 0)) {
        return -1;
    }
    textWindows[w].attribute = attribute;
    return 0;
}

int16_t fillWindowAttribute(int16_t w, uint16_t attribute) {
    if (!inRange(w, 0)) {
        return -1;
    }
    TextWindow& window = textWindows[w];
    if (!inUse(window)) {
        return -2;
    }
    window.attribute = attribute;
    const int cellCount = windowWidth(window) * windowHeight(window);
    for (int i = 0; i < cellCount; ++i) {
        // Every cell, frame included, gets the low byte; a shown window is copied to the screen at
        // once.
        window.cells[i * 2 + 1] = static_cast<uint8_t>(attribute & 0xFF);
    }
    if (window.shown == 1) {
        showCells(window);
    }
    return 0;
}

int16_t putWindowText(int16_t w, int16_t row, int16_t col, const char* text) {
    PlacedText placed;
    return placeText(w, row, col, text, placed);
}

int16_t updateWindowText(int16_t w, int16_t row, int16_t col, const char* text) {
    PlacedText placed;
    const int16_t result = placeText(w, row, col, text, placed);
    if (result != 0) {
        return result;
    }
    // The text's cells and the one after them, at most up to the right frame column.
    const TextWindow& window = textWindows[w];
    // One cell past the text is redrawn as well. Example: a digit at column 21 redraws columns
    // 21..22 of its row, which in the notice window are screen columns 35..36 of row 21.
    const int lastColumn = std::min(placed.column + placed.length, windowWidth(window));
    if (placed.column <= lastColumn) {
        const int screenRow = window.top + placed.row - 1;
        restoreScreenRect(window.left + placed.column - 1, screenRow, window.left + lastColumn - 1,
                          screenRow, cellAt(window, placed.row, placed.column));
    }
    return 0;
}

void waitEnterBox() {
    ensureTextScreenKnown();
    // The box takes the five rows ending at lastRowIndex. With 25 rows, lastRowIndex is 24, so the
    // box covers rows 20..24.
    const int top = lastRowIndex - (enterBoxRows - 1);
    const int bottom = lastRowIndex;
    EnterBoxImage saved{};
    saveScreenRect(enterBoxLeft, top, enterBoxRight, bottom, saved.data());
    restoreScreenRect(enterBoxLeft, top, enterBoxRight, bottom, enterBoxImage.data());
    logTextRect(enterBoxLeft, top, enterBoxRight, bottom);
    // The loop ends on key code 13 or as soon as keyPromptIsSeen returns false.
    while (keyPromptIsSeen() && readConsoleKey() != enterKey) {
    }
    // Puts back what the box covered, from the copy taken before it was drawn.
    restoreScreenRect(enterBoxLeft, top, enterBoxRight, bottom, saved.data());
}

void hideCursor() {
    BiosRegisters registers;
    // BIOS video function 03h leaves the row in DH and the column in DL.
    registers.ax = 0x0300; // get cursor position, page 0
    biosVideoService(registers);
    keptCursor = registers.dx;
    // Row 85 lies below any 25- or 50-row screen.
    constexpr uint16_t offScreen = 85 << 8 | 79; // row 85, column 79
    registers = {};
    registers.ax = 0x0200; // set cursor position, page 0
    registers.dx = offScreen;
    biosVideoService(registers);
}

void restoreCursor() {
    BiosRegisters registers;
    registers.ax = 0x0200;
    registers.dx = keptCursor;
    biosVideoService(registers);
}

int16_t saveScreenRect(int left, int top, int right, int bottom, uint8_t* buffer) {
    // Always returns 0; the clipped part of the buffer is left as it was.
    forEachScreenRow(left, top, right, bottom,
                     [buffer](const uint8_t* screen, std::ptrdiff_t offset, std::size_t bytes) {
                         std::memcpy(buffer + offset, screen, bytes);
                     });
    return 0;
}

int16_t restoreScreenRect(int left, int top, int right, int bottom, const uint8_t* buffer) {
    const ScreenRows rows =
        forEachScreenRow(left, top, right, bottom,
                         [buffer](uint8_t* screen, std::ptrdiff_t offset, std::size_t bytes) {
                             std::memcpy(screen, buffer + offset, bytes);
                         });
    if (rows.first <= rows.last) {
        // Tells the terminal bridge which rows changed, so that they are redrawn there.
        refreshTextRows(rows.first, rows.last);
    }
    return 0;
}

void initTextScreen() {
    lastRowIndex = biosDataArea[biosRowsMinusOneOffset];
    textScreenKnown = true;
    constexpr uint16_t videoModeBits = 0x30;
    // Bits 4-5 of the equipment word both set mean an 80-column monochrome display, which has no
    // snow.
    if ((biosEquipmentWord() & videoModeBits) == videoModeBits) {
        videoSegment = monochromeTextSegment;
        snowAvoidance = false;
        return;
    }
    videoSegment = colourTextSegment;
    BiosRegisters registers;
    registers.ax = 0x1A00; // display combination
    biosVideoService(registers);
    // Function 1Ah returns AL = 1Ah only where it is supported, which is taken as a VGA.
    if ((registers.ax & 0xFF) == 0x1A) {
        snowAvoidance = false; // a VGA
        return;
    }
    constexpr uint16_t egaQuery = 0x0010;
    registers = {};
    registers.ax = 0x1200; // EGA information
    registers.bx = egaQuery;
    biosVideoService(registers);
    // An EGA answers function 12h/10h by changing BX, so an unchanged BX means a CGA, the adapter
    // that needs the retrace wait.
    snowAvoidance = registers.bx == egaQuery; // unchanged: no EGA, so a CGA
}
