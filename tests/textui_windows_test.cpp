/*
 * Tests the text window slots. Each slot holds a rectangle, a buffer of cells, a buffer for the
 * screen under it, a shown flag and the attribute that new text is written in. Calls use slot
 * numbers and return 0 on success, -1 for a slot out of range, -2 for a slot that is free or
 * already in use, and -3 for a bad rectangle, a failed allocation or a bad row. Text goes into the
 * cells only until showWindow or updateWindowText copies it to text memory, and hideWindow puts
 * back what was saved. The fixture fills the screen with a varied pattern so that stray writes
 * show, and TearDown frees every slot and resets the shared globals between tests.
 */
#include "textui/windows.h"

#include "pc/bios_video.h"
#include "pc/ports.h"
#include "pc/text_screen.h"
#include "textui_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Cell {
    uint8_t character;
    uint8_t attribute;
    bool operator==(const Cell&) const = default;
};

// Rows and columns count from 1; each row is textRowBytes long and each cell takes two bytes.
uint8_t* screenByte(int row, int column) {
    return textVideoMemory(colourTextSegment) + (row - 1) * textRowBytes + (column - 1) * 2;
}
Cell screenCell(int row, int column) {
    const uint8_t* cell = screenByte(row, column);
    return {cell[0], cell[1]};
}
std::string screenText(int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>(screenCell(row, column + i).character);
    }
    return text;
}
// A window's cells are stored row by row, (right - left + 1) cells wide, with two bytes each,
// counted from its top-left corner.
Cell windowCell(int16_t w, int row, int column) {
    const TextWindow& window = textWindows[w];
    const uint8_t* cell =
        window.cells + ((row - 1) * (window.right - window.left + 1) + (column - 1)) * 2;
    return {cell[0], cell[1]};
}

// Every screen cell gets a character of its own, so that any stray write shows.
Cell background(int row, int column) {
    // Adding one column adds 1 to the character and one row adds 7, taken modulo 43 from '0'.
    // Neighbouring cells therefore differ, so a copy shifted by a row or a column is caught.
    return {static_cast<uint8_t>('0' + (row * 7 + column) % 43), 0x07};
}
std::vector<uint8_t> wholeTextMemory() {
    const uint8_t* memory = textVideoMemory(colourTextSegment);
    return {memory, memory + textMemoryBytes};
}

class TextWindows : public ::testing::Test {
protected:
    void SetUp() override { useScreenRows(25); }
    // Slots, their attributes, the allocator and the adapter are globals. They go back to their
    // defaults here: 0x3F for windows, 0x1F for slot 0, malloc and VGA.
    void TearDown() override {
        for (int16_t w = 1; w < windowSlots; ++w) {
            destroyWindow(w);
            textWindows[w].attribute = 0x3F;
        }
        textWindows[0].attribute = 0x1F;
        windowBufferAllocator = std::malloc;
        displayAdapter = DisplayAdapter::vga;
        useScreenRows(25);
    }
    // The pattern is written to every row of text memory, not only the visible ones, so writes
    // below the screen are caught too.
    static void useScreenRows(int rows) {
        biosDataArea[biosRowsMinusOneOffset] = static_cast<uint8_t>(rows - 1);
        initTextScreen();
        for (int row = 1; row <= textMemoryRows; ++row) {
            for (int column = 1; column <= textColumns; ++column) {
                const Cell cell = background(row, column);
                screenByte(row, column)[0] = cell.character;
                screenByte(row, column)[1] = cell.attribute;
            }
        }
    }
    // Checks every cell outside the given rectangle against the pattern. An empty rectangle such
    // as 0, 0, -1, -1 checks the whole of text memory.
    static void expectScreenUntouchedOutside(int left, int top, int right, int bottom) {
        for (int row = 1; row <= textMemoryRows; ++row) {
            for (int column = 1; column <= textColumns; ++column) {
                if (row >= top && row <= bottom && column >= left && column <= right) {
                    continue;
                }
                ASSERT_EQ(screenCell(row, column), background(row, column))
                    << "row " << row << " column " << column;
            }
        }
    }
};

// --- slot numbers and slot use -----------------------------------------------------------

struct SlotCase {
    const char* operation;
    std::function<int16_t(int16_t)> call;
    int16_t slot;
    int16_t expected;
};

// Slot 0 is allowed for showing, attributes, filling and text, but not for creating, hiding or
// destroying. Negative numbers and 50 are refused by every operation listed. None of these
// refusals may touch the screen.
TEST_F(TextWindows, SlotNumbersOutsideEachOperationsRangeGiveMinusOne) {
    const auto create = [](int16_t w) { return createWindow(w, 10, 5, 20, 8); };
    const auto put = [](int16_t w) { return putWindowText(w, 2, 2, "x"); };
    const auto update = [](int16_t w) { return updateWindowText(w, 2, 2, "x"); };
    const auto setAttribute = [](int16_t w) { return setWindowAttribute(w, 0x1F); };
    const auto fill = [](int16_t w) { return fillWindowAttribute(w, 0x1F); };
    const std::vector<SlotCase> cases = {
        {"createWindow", create, -1, -1},
        {"createWindow", create, 0, -1},
        {"createWindow", create, 50, -1},
        {"showWindow", showWindow, -1, -1},
        {"showWindow", showWindow, 50, -1},
        {"hideWindow", hideWindow, 0, -1},
        {"hideWindow", hideWindow, 50, -1},
        {"destroyWindow", destroyWindow, 0, -1},
        {"destroyWindow", destroyWindow, 50, -1},
        {"setWindowAttribute", setAttribute, -1, -1},
        {"setWindowAttribute", setAttribute, 50, -1},
        {"fillWindowAttribute", fill, 50, -1},
        {"putWindowText", put, -1, -1},
        {"putWindowText", put, 50, -1},
        {"updateWindowText", update, 50, -1},
        {"drawWindowFrame", drawWindowFrame, 50, -1},
        {"drawWindowFrame", drawWindowFrame, -1, -1},
    };
    const auto before = wholeTextMemory();
    for (const SlotCase& c : cases) {
        EXPECT_EQ(c.call(c.slot), c.expected) << c.operation << "(" << c.slot << ")";
    }
    EXPECT_EQ(wholeTextMemory(), before);
}

// Slot 7 was never created. setWindowAttribute is the only call that accepts a free slot: it
// stores the attribute for a later create and allocates nothing.
TEST_F(TextWindows, FreeSlotsGiveMinusTwoExceptForSetWindowAttribute) {
    const std::vector<SlotCase> cases = {
        {"showWindow", showWindow, 7, -2},
        {"hideWindow", hideWindow, 7, -2},
        {"destroyWindow", destroyWindow, 7, -2},
        {"fillWindowAttribute", [](int16_t w) { return fillWindowAttribute(w, 0x1F); }, 7, -2},
        {"putWindowText", [](int16_t w) { return putWindowText(w, 2, 2, "x"); }, 7, -2},
        {"updateWindowText", [](int16_t w) { return updateWindowText(w, 2, 2, "x"); }, 7, -2},
        {"drawWindowFrame", drawWindowFrame, 7, -2},
        {"setWindowAttribute", [](int16_t w) { return setWindowAttribute(w, 0x2A); }, 7, 0},
    };
    const auto before = wholeTextMemory();
    for (const SlotCase& c : cases) {
        EXPECT_EQ(c.call(c.slot), c.expected) << c.operation;
    }
    EXPECT_EQ(wholeTextMemory(), before);
    EXPECT_EQ(textWindows[7].attribute, 0x2A);
    EXPECT_EQ(textWindows[7].saveUnder, nullptr);
}

// Slot 0 writes its text in its own attribute 0x1F. showWindow(0) copies its cells over the
// visible screen.
TEST_F(TextWindows, SlotZeroIsTheWholeScreenAndShowsItsStaticArea) {
    EXPECT_EQ(putWindowText(0, 3, 10, "whole"), 0);
    EXPECT_EQ(showWindow(0), 0);
    EXPECT_EQ(screenText(3, 10, 5), "whole");
    EXPECT_EQ(screenCell(3, 10).attribute, 0x1F);
    // The static area is copied to every row of the 25-row screen and no further.
    EXPECT_EQ(screenCell(25, 80), (Cell{0, 0}));
    EXPECT_EQ(screenCell(26, 1), background(26, 1));
}

TEST_F(TextWindows, CreateFollowsTheScreenHeightInSlotZero) {
    useScreenRows(50);
    // Even a create that fails on its slot number sets slot 0's bottom row to the current screen
    // height.
    EXPECT_EQ(createWindow(50, 1, 1, 2, 2), -1);
    EXPECT_EQ(textWindows[0].bottom, 50);
    useScreenRows(25);
    EXPECT_EQ(createWindow(0, 1, 1, 2, 2), -1);
    EXPECT_EQ(textWindows[0].bottom, 25);
}

TEST_F(TextWindows, CreateOnASlotInUseChangesNothing) {
    ASSERT_EQ(createWindow(3, 15, 5, 65, 16), 0);
    ASSERT_EQ(putWindowText(3, 2, 2, "kept"), 0);
    const uint8_t* cells = textWindows[3].cells;
    // A create on a slot in use returns -2 and keeps the buffers, the rectangle and the text
    // already written.
    EXPECT_EQ(createWindow(3, 1, 1, 10, 10), -2);
    EXPECT_EQ(textWindows[3].cells, cells);
    EXPECT_EQ(textWindows[3].left, 15);
    EXPECT_EQ(textWindows[3].bottom, 16);
    EXPECT_EQ(windowCell(3, 2, 2), (Cell{'k', 0x3F}));
}

// --- creation and frame --------------------------------------------------------------------

TEST_F(TextWindows, CreateDrawsTheFrameInTheSlotAttributeAndShowsNothing) {
    // The attribute set while the slot is free is used for the frame. Creating builds the window
    // in its cells only and does not show it.
    setWindowAttribute(4, 0x1E);
    const auto before = wholeTextMemory();
    ASSERT_EQ(createWindow(4, 15, 5, 65, 16), 0);
    EXPECT_EQ(wholeTextMemory(), before);
    EXPECT_EQ(textWindows[4].shown, 0);
    struct Expected {
        int row, column;
        uint8_t character;
    };
    // 12 rows of 51 cells.
    for (const Expected& e : std::vector<Expected>{{1, 1, 218},
                                                   {1, 51, 191},
                                                   {12, 1, 192},
                                                   {12, 51, 217},
                                                   {1, 2, 196},
                                                   {1, 50, 196},
                                                   {12, 26, 196},
                                                   {2, 1, 179},
                                                   {11, 51, 179},
                                                   {2, 2, ' '},
                                                   {11, 50, ' '}}) {
        EXPECT_EQ(windowCell(4, e.row, e.column), (Cell{e.character, 0x1E}))
            << "row " << e.row << " column " << e.column;
    }
}

// A right edge left of the left edge, or a bottom above the top, leaves no cells.
TEST_F(TextWindows, WindowsWithoutCellsAreRefused) {
    EXPECT_EQ(createWindow(5, 20, 5, 19, 10), -3);
    EXPECT_EQ(createWindow(5, 20, 10, 30, 9), -3);
    EXPECT_EQ(textWindows[5].saveUnder, nullptr);
}

// The counter is static, so every second call from the start of the run fails. In a create that
// allocates two buffers, the second buffer is the one that fails.
void* failSecondAllocation(std::size_t bytes) {
    static int calls = 0;
    return ++calls % 2 == 0 ? nullptr : std::malloc(bytes);
}

// After the second buffer fails, both buffer pointers must be null again and the slot usable by a
// later create.
TEST_F(TextWindows, FailedSecondAllocationLeavesTheSlotFree) {
    windowBufferAllocator = failSecondAllocation;
    EXPECT_EQ(createWindow(6, 10, 5, 20, 8), -3);
    EXPECT_EQ(textWindows[6].saveUnder, nullptr);
    EXPECT_EQ(textWindows[6].cells, nullptr);
    EXPECT_EQ(showWindow(6), -2);
    windowBufferAllocator = std::malloc;
    EXPECT_EQ(createWindow(6, 10, 5, 20, 8), 0);
}

TEST_F(TextWindows, FailedFirstAllocationGivesMinusThree) {
    windowBufferAllocator = [](std::size_t) -> void* { return nullptr; };
    EXPECT_EQ(createWindow(6, 10, 5, 20, 8), -3);
    EXPECT_EQ(textWindows[6].saveUnder, nullptr);
}

// --- text placement: rows, centring, clipping at the frame --------------------------------

struct TextCase {
    const char* what;
    int16_t row;
    int16_t col;
    std::string text;
    int16_t result;
    int firstColumn; // window column of the first written character; 0: nothing written
    int written;     // number of characters that land
};

// Window 15, 5, 65, 16: 12 rows of 51 cells, inside columns 2..50.
TEST_F(TextWindows, PutWindowTextPlacesAndClipsText) {
    const std::string fifty(50, 'L');
    // With the window at columns 15 to 65, right - left is 50. A centred text of L characters
    // starts at window column (50 - L) / 2 + 2, so 7 characters start at 23 and 50 characters
    // start at 2. A 50-character text is cut before column 51, the right frame, leaving 49
    // characters. A text can start on the left frame column and on the frame rows, but not on the
    // right frame column.
    const std::vector<TextCase> cases = {
        {"centred 7", 4, 0, "SEVEN77", 0, 23, 7},
        {"centred, negative column", 4, -5, "SEVEN77", 0, 23, 7},
        {"centred, exactly right-left wide", 4, 0, fifty, 0, 2, 49},
        {"centred, wider than right-left", 4, 0, fifty + "L", 0, 0, 0},
        {"centred, much wider", 4, 0, fifty + "LLLLLLL", 0, 0, 0},
        {"empty, centred", 4, 0, "", 0, 0, 0},
        {"empty, column 3", 4, 3, "", 0, 0, 0},
        {"cut at the right frame", 4, 45, "0123456789", 0, 45, 6},
        {"starting on the right frame", 4, 51, "abc", 0, 0, 0},
        {"starting beyond the window", 4, 200, "abc", 0, 0, 0},
        {"on the left side", 4, 1, "side", 0, 1, 4},
        {"on the top frame line", 1, 5, "top", 0, 5, 3},
        {"on the bottom frame line", 12, 5, "bottom", 0, 5, 6},
        {"row 0", 0, 5, "x", -3, 0, 0},
        {"row past the bottom", 13, 5, "x", -3, 0, 0},
        {"negative row counts from the bottom screen row", -10, 5, "neg", 0, 5, 3},
        {"negative row reaching the last row", -4, 5, "neg", 0, 5, 3},
        {"negative row past the last row", -3, 5, "x", -3, 0, 0},
        {"negative row before row 1", -16, 5, "x", -3, 0, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The window is rebuilt for each case. It is filled with 0x1E and then writes in 0x1F, so
        // a written cell differs from an untouched one even when the character matches.
        ASSERT_EQ(createWindow(2, 15, 5, 65, 16), 0);
        fillWindowAttribute(2, 0x1E);
        setWindowAttribute(2, 0x1F);
        std::vector<Cell> before;
        for (int row = 1; row <= 12; ++row) {
            for (int column = 1; column <= 51; ++column) {
                before.push_back(windowCell(2, row, column));
            }
        }
        EXPECT_EQ(putWindowText(2, c.row, c.col, c.text.c_str()), c.result);
        // The test maps a negative row r to window row r + 16. For example, -10 gives row 6, -4
        // gives row 12, -3 gives 13 (refused) and -16 gives 0 (refused).
        const int row = c.row < 0 ? c.row + 16 : c.row;
        for (int r = 1; r <= 12; ++r) {
            for (int column = 1; column <= 51; ++column) {
                const int index = column - c.firstColumn;
                const bool written = r == row && c.written > 0 && index >= 0 && index < c.written;
                const Cell expected = written ? Cell{static_cast<uint8_t>(c.text[index]), 0x1F}
                                              : before[(r - 1) * 51 + column - 1];
                ASSERT_EQ(windowCell(2, r, column), expected)
                    << "row " << r << " column " << column;
            }
        }
        destroyWindow(2);
    }
}

TEST_F(TextWindows, CentredTextLandsOnTheDocumentedScreenColumn) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    putWindowText(1, 4, 0, "SEVEN77");
    showWindow(1);
    // Window row 4 is screen row 5 + 3 = 8, and window column 23 is screen column 15 + 22 = 37.
    EXPECT_EQ(screenText(8, 37, 7), "SEVEN77");
}

// --- showing, hiding, destroying ------------------------------------------------------------

TEST_F(TextWindows, ShowSavesTheScreenAndHidePutsItBack) {
    // Showing saves the screen under the window and then copies the whole 12 by 51 window onto it.
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    putWindowText(1, 2, 2, "shown");
    ASSERT_EQ(showWindow(1), 0);
    EXPECT_EQ(screenCell(5, 15).character, 218);
    EXPECT_EQ(screenText(6, 16, 5), "shown");
    EXPECT_EQ(screenCell(16, 65).character, 217);
    expectScreenUntouchedOutside(15, 5, 65, 16);

    ASSERT_EQ(hideWindow(1), 0);
    expectScreenUntouchedOutside(0, 0, -1, -1);
    EXPECT_EQ(textWindows[1].shown, 0);
}

// The second show copies the new cells over the screen but keeps the screen saved by the first
// show. Hiding therefore brings back the pattern, not the window.
TEST_F(TextWindows, ShowingTwiceDoesNotSaveTheWindowItself) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    showWindow(1);
    putWindowText(1, 2, 2, "again");
    EXPECT_EQ(screenText(6, 16, 5), std::string(5, ' ')) << "put must not touch the screen";
    ASSERT_EQ(showWindow(1), 0);
    EXPECT_EQ(screenText(6, 16, 5), "again");
    hideWindow(1);
    expectScreenUntouchedOutside(0, 0, -1, -1);
}

// After the first hide the window is no longer shown, so a second hide returns 0 without writing
// anything back.
TEST_F(TextWindows, HidingTwiceLeavesTheScreenAlone) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    showWindow(1);
    hideWindow(1);
    screenByte(10, 30)[0] = '!';
    EXPECT_EQ(hideWindow(1), 0);
    EXPECT_EQ(screenCell(10, 30).character, '!');
}

// Destroying a shown window frees the slot without restoring the screen under it.
TEST_F(TextWindows, DestroyWhileShownLeavesTheImageAndFreesTheSlot) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    showWindow(1);
    ASSERT_EQ(destroyWindow(1), 0);
    EXPECT_EQ(screenCell(5, 15).character, 218);
    EXPECT_EQ(textWindows[1].saveUnder, nullptr);
    EXPECT_EQ(textWindows[1].shown, 0);
    EXPECT_EQ(createWindow(1, 15, 5, 65, 16), 0);
}

// Each rectangle lies partly off the 80 by 25 screen. Showing and hiding must write only the part
// that is on the screen.
TEST_F(TextWindows, WindowsBeyondTheScreenAreClippedToIt) {
    struct Rect {
        int16_t left, top, right, bottom;
    };
    for (const Rect& r : std::vector<Rect>{{70, 20, 95, 30}, {-5, -3, 10, 4}, {1, 1, 200, 60}}) {
        SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top));
        ASSERT_EQ(createWindow(1, r.left, r.top, r.right, r.bottom), 0);
        ASSERT_EQ(showWindow(1), 0);
        expectScreenUntouchedOutside(std::max<int>(r.left, 1), std::max<int>(r.top, 1),
                                     std::min<int>(r.right, 80), std::min<int>(r.bottom, 25));
        ASSERT_EQ(hideWindow(1), 0);
        expectScreenUntouchedOutside(0, 0, -1, -1);
        destroyWindow(1);
    }
}

// --- immediate updates and attributes ------------------------------------------------------

TEST_F(TextWindows, UpdateCopiesTheTextAndTheCellAfterItEvenWhenHidden) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    putWindowText(1, 4, 30, "XY"); // in the cells only
    // updateWindowText writes into the cells and copies that span, plus the cell after it, to the
    // screen whether the window is shown or not. The 'X' at window column 30 is therefore not
    // copied.
    ASSERT_EQ(updateWindowText(1, 4, 27, "ab"), 0);
    // Window columns 27..29 on screen row 8: "ab" and the blank after it.
    EXPECT_EQ(screenText(8, 41, 3), "ab ");
    EXPECT_EQ(screenCell(8, 44), background(8, 44));
    EXPECT_EQ(screenCell(8, 40), background(8, 40));
}

// Text at window column 48 is cut to "abc" at columns 48 to 50. The cell after it is the right
// frame, which is copied, and nothing beyond it.
TEST_F(TextWindows, UpdateNeverCopiesPastTheRightFrameColumn) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    ASSERT_EQ(updateWindowText(1, 4, 48, "abcdef"), 0);
    EXPECT_EQ(screenText(8, 62, 3), "abc");
    EXPECT_EQ(screenCell(8, 65).character, 179);
    EXPECT_EQ(screenCell(8, 66), background(8, 66));
}

// Window row 13 is past the 12-row window, so the call returns -3 before anything is copied.
TEST_F(TextWindows, UpdateWithABadRowWritesNothing) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    const auto before = wholeTextMemory();
    EXPECT_EQ(updateWindowText(1, 13, 2, "x"), -3);
    EXPECT_EQ(wholeTextMemory(), before);
}

// The new attribute is used only by later text. The frame keeps the 0x3F it was drawn in.
TEST_F(TextWindows, NewAttributeAppliesToLaterTextOnly) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    putWindowText(1, 2, 2, "a");
    setWindowAttribute(1, 0x2C);
    putWindowText(1, 3, 2, "b");
    EXPECT_EQ(windowCell(1, 2, 2), (Cell{'a', 0x3F}));
    EXPECT_EQ(windowCell(1, 3, 2), (Cell{'b', 0x2C}));
    EXPECT_EQ(windowCell(1, 1, 1), (Cell{218, 0x3F}));
}

// Filling sets the attribute of every cell, recopies a shown window, and becomes the attribute for
// later text, as the 0x4A on "b" shows.
TEST_F(TextWindows, FillRecoloursEverythingAndShowsAShownWindow) {
    ASSERT_EQ(createWindow(1, 15, 5, 65, 16), 0);
    putWindowText(1, 2, 2, "a");
    showWindow(1);
    ASSERT_EQ(fillWindowAttribute(1, 0x4A), 0);
    for (int row = 5; row <= 16; ++row) {
        for (int column = 15; column <= 65; ++column) {
            ASSERT_EQ(screenCell(row, column).attribute, 0x4A);
        }
    }
    EXPECT_EQ(screenCell(6, 16).character, 'a');
    putWindowText(1, 3, 2, "b");
    EXPECT_EQ(windowCell(1, 3, 2).attribute, 0x4A);
}

// --- the Enter box and the cursor ----------------------------------------------------------

std::vector<Cell> expectedEnterBox() {
    // Builds the 5 by 39 box: a frame, the prompt on the middle row, everything in 0x4F, and the
    // five letters of ENTER in 0x4E.
    std::vector<Cell> box;
    const std::string prompt = "       Press ENTER to continue       ";
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 39; ++column) {
            uint8_t c = ' ';
            if (row == 0) {
                c = column == 0 ? 218 : column == 38 ? 191 : 196;
            } else if (row == 4) {
                c = column == 0 ? 192 : column == 38 ? 217 : 196;
            } else if (column == 0 || column == 38) {
                c = 179;
            } else if (row == 2) {
                c = static_cast<uint8_t>(prompt[column - 1]);
            }
            const bool enter = row == 2 && column >= 14 && column <= 18; // screen 35..39
            box.push_back({c, static_cast<uint8_t>(enter ? 0x4E : 0x4F)});
        }
    }
    return box;
}

class EnterBox : public TextWindows, public ::testing::WithParamInterface<int> {};

// Run for 25 and 50 rows, which places the box at rows 20 to 24 and at rows 45 to 49, screen
// columns 21 to 59.
TEST_P(EnterBox, CoversTheBottomRowsWhileWaitingAndIsRemovedAfterEnter) {
    const int rows = GetParam();
    useScreenRows(rows);
    const int top = rows - 5; // rows lastRowIndex - 4 .. lastRowIndex
    const auto before = wholeTextMemory();
    lookWhileWaiting(
        [] { waitEnterBox(); },
        [&] {
            const std::vector<Cell> box = expectedEnterBox();
            for (int row = 0; row < 5; ++row) {
                for (int column = 0; column < 39; ++column) {
                    ASSERT_EQ(screenCell(top + row, 21 + column), box[row * 39 + column])
                        << "box row " << row << " column " << column;
                }
            }
            expectScreenUntouchedOutside(21, top, 59, top + 4);
        });
    // After Enter, all of text memory must match the copy from before the box.
    EXPECT_EQ(wholeTextMemory(), before);
}
INSTANTIATE_TEST_SUITE_P(ScreenRows, EnterBox, ::testing::Values(25, 50));

// The keys are sent without Enter, and the write end is then closed. The wait must end at end of
// input rather than block.
TEST_F(TextWindows, EnterBoxReturnsAtTheEndOfInput) {
    KeyPipe keys;
    keys.send("abc");
    keys.closeKeys();
    waitEnterBox();
    SUCCEED() << "the wait ended without Enter";
}

// AH=2 with DH=7 and DL=12 places the cursor. hideCursor moves it to row 85, column 79, and
// restoreCursor puts back the saved place.
TEST_F(TextWindows, HideCursorParksItOffScreenAndRestoreBringsItBack) {
    BiosRegisters set;
    set.ax = 0x0200;
    set.dx = 7 << 8 | 12;
    biosVideoService(set);
    hideCursor();
    EXPECT_EQ(biosCursorRow(), 85);
    EXPECT_EQ(biosCursorColumn(), 79);
    restoreCursor();
    EXPECT_EQ(biosCursorRow(), 7);
    EXPECT_EQ(biosCursorColumn(), 12);
}

// --- screen state ---------------------------------------------------------------------------

struct AdapterCase {
    DisplayAdapter adapter;
    uint16_t segment;
    bool snow;
};

// initTextScreen reads the adapter: monochrome uses its own segment, and only CGA turns on snow
// avoidance. Every case gives lastRowIndex 24 from the 25-row BIOS setting.
TEST_F(TextWindows, ScreenStateFollowsTheAdapterTheBiosReports) {
    for (const AdapterCase& c :
         std::vector<AdapterCase>{{DisplayAdapter::vga, colourTextSegment, false},
                                  {DisplayAdapter::ega, colourTextSegment, false},
                                  {DisplayAdapter::cga, colourTextSegment, true},
                                  {DisplayAdapter::monochrome, monochromeTextSegment, false}}) {
        displayAdapter = c.adapter;
        initTextScreen();
        EXPECT_EQ(videoSegment, c.segment) << static_cast<int>(c.adapter);
        EXPECT_EQ(snowAvoidance, c.snow) << static_cast<int>(c.adapter);
        EXPECT_EQ(lastRowIndex, 24);
    }
}

// A status register whose retrace bit flips at every read: each wait for the
// start of a retrace takes exactly two reads.
class FlippingStatus : public PortDevice {
public:
    int reads = 0;
    // Reads alternate between 0 and the retrace bit, starting with 0, so each wait for a retrace
    // to begin finishes on its second read.
    uint8_t readPort(uint16_t) override { return reads++ % 2 == 0 ? 0 : verticalRetraceBit; }
    void writePort(uint16_t, uint8_t) override {}
};

// The status port is claimed only around the copy, so the reads counted come from this
// restoreScreenRect alone.
TEST_F(TextWindows, SnowAvoidanceWaitsBeforeTheFirstRowAndEveryFourthFromTheEnd) {
    displayAdapter = DisplayAdapter::cga;
    initTextScreen();
    FlippingStatus status;
    claimPorts(displayStatusPort, displayStatusPort, &status);
    std::vector<uint8_t> buffer(9 * 10 * 2, 'z');
    restoreScreenRect(1, 1, 10, 9, buffer.data()); // 9 rows: waits at 9, 8 and 4 to go
    releasePorts(displayStatusPort, displayStatusPort, &status);
    // Three waits at two reads each.
    EXPECT_EQ(status.reads, 3 * 2);
    EXPECT_EQ(screenCell(9, 10).character, 'z');
}

} // namespace
