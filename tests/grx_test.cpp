// The graphics layer on its headless back end: drawing, palette, font, text,
// the event queue, the SDL event mapping and the presentation, plus driver
// selection and the window back end (offscreen) in child processes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "grx/font8x14.h"
#include "grx/grx.h"
#include "grx/headless.h"
#include "grx/internal.h"
#include "grx/sdl_input.h"

namespace {

class GrxTest : public ::testing::Test {
protected:
    // The headless back end has to be chosen before GrSetDriver, and the mode before anything is
    // drawn. The pushed neutral event puts the present pointer state at (0, 0) with no buttons and
    // no keys, so motion and shift checks in later tests start from a known place. Draining the
    // queue and taking the changed areas that setting the mode left behind means each test sees
    // only the events it pushes and the drawing it does.
    void SetUp() override {
        grxUseHeadless();
        ASSERT_NE(GrSetDriver(nullptr), 0);
        ASSERT_NE(GrSetMode(GR_width_height_graphics, 64, 48), 0);
        GrMouseInitN(128);
        grxPushEvent(GrMouseEvent{}); // pointer at (0, 0), no buttons, no keys
        drainEvents();
        GrxRect areas[grxMaxDirtyRects];
        grxTakeDirtyRects(areas); // start with nothing to present
    }

    // Reads with every event type selected until a reply has neither flags nor a key. The queue
    // tests below show that an empty queue answers this way, with the present state, so the loop
    // ends as soon as the queue is empty.
    static void drainEvents() {
        GrMouseEvent event;
        do {
            GrMouseGetEventT(GR_M_EVENT, &event, 0);
        } while (event.flags != 0 || event.key != 0);
    }

    // The framebuffer as text rows, '#' for colour 1, '.' for anything else.
    static std::vector<std::string> picture(int x1, int y1, int x2, int y2, int colour = 1) {
        // Both corners are inclusive. For example, picture(0, 0, 7, 4) gives five strings of eight
        // characters. The colour argument picks which index is drawn as '#', so other colours can
        // be checked the same way.
        std::vector<std::string> rows;
        for (int y = y1; y <= y2; ++y) {
            std::string row;
            for (int x = x1; x <= x2; ++x) {
                row += grxPixel(x, y) == colour ? '#' : '.';
            }
            rows.push_back(row);
        }
        return rows;
    }

    static int countPixels(int colour) {
        // Scans the screen size of the current mode, read through GrScreenX and GrScreenY, so it
        // still works after a test changes the mode. At 64 x 48 it visits 3072 pixels.
        int count = 0;
        for (int y = 0; y < GrScreenY(); ++y) {
            for (int x = 0; x < GrScreenX(); ++x) {
                count += grxPixel(x, y) == colour;
            }
        }
        return count;
    }

    static GrMouseEvent readEvent() {
        // Reads with every event type selected, so the reply is the oldest queued event, or the
        // present state with zero flags once nothing is left.
        GrMouseEvent event;
        GrMouseGetEventT(GR_M_EVENT, &event, 0);
        return event;
    }
};

TEST_F(GrxTest, ModeSizeIsReadBack) {
    ASSERT_NE(GrSetMode(GR_width_height_graphics, 1024, 768), 0);
    EXPECT_EQ(GrScreenX(), 1024);
    EXPECT_EQ(GrScreenY(), 768);
    EXPECT_EQ(GrMaxX(), 1023);
    EXPECT_EQ(GrMaxY(), 767);
    // In text mode the screen width reads back as 0. The plot that follows only has to return
    // without drawing.
    GrSetMode(GR_default_text);
    EXPECT_EQ(GrScreenX(), 0);
    GrUsrPlot(0, 0, 1); // drawing in text mode touches nothing
}

TEST_F(GrxTest, PlotWritesOnePixelAndClipsAtTheEdges) {
    GrUsrPlot(0, 0, 1);
    GrUsrPlot(63, 47, 2);
    // Each of these three plots is exactly one position past an edge: left, right and bottom.
    // Colour 3 must therefore not appear at all, and the two plots on the screen leave 3070 pixels
    // at 0.
    GrUsrPlot(-1, 5, 3);
    GrUsrPlot(64, 5, 3);
    GrUsrPlot(5, 48, 3);
    EXPECT_EQ(grxPixel(0, 0), 1);
    EXPECT_EQ(grxPixel(63, 47), 2);
    EXPECT_EQ(countPixels(3), 0);
    EXPECT_EQ(countPixels(0), 64 * 48 - 2);
}

// A column written bottom-up, clipped at the screen's top and bottom edge,
// with one presented area just around the pixels it set.
TEST_F(GrxTest, PutColumnWritesUpwardsAndClips) {
    const std::vector<uint8_t> colours = {1, 2, 3, 4, 5, 6};
    // The first colour goes at the given row and each later one a row higher. Starting at 49, the
    // six colours cover rows 49 to 44. Only rows 44 to 47 are on the screen, and they receive
    // colours[5] to colours[2].
    grxPutColumn(3, 47 + 2, colours.data(), 6); // two rows below the screen
    // Rows 2, 1 and 0 get colours[0] to colours[2]. Rows -1 to -3 fall off the top, so the two
    // on-screen columns together set 4 + 3 = 7 pixels.
    grxPutColumn(9, 2, colours.data(), 6);      // three rows above it
    grxPutColumn(64, 10, colours.data(), 6);    // right of the screen
    grxPutColumn(-1, 10, colours.data(), 6);
    for (int y = 44; y <= 47; ++y) {
        EXPECT_EQ(grxPixel(3, y), colours[47 + 2 - y]) << "row " << y;
    }
    EXPECT_EQ(grxPixel(3, 43), 0);
    for (int y = 0; y <= 2; ++y) {
        EXPECT_EQ(grxPixel(9, y), colours[2 - y]) << "row " << y;
    }
    EXPECT_EQ(grxPixel(9, 3), 0);
    EXPECT_EQ(countPixels(0), 64 * 48 - 7);

    GrxRect areas[grxMaxDirtyRects];
    // One changed area for each column that touched the screen, each bounded tightly to the pixels
    // written. The two columns off to the left and right add none.
    ASSERT_EQ(grxTakeDirtyRects(areas), 2);
    EXPECT_EQ(areas[0].x1, 3);
    EXPECT_EQ(areas[0].x2, 3);
    EXPECT_EQ(areas[0].y1, 44);
    EXPECT_EQ(areas[0].y2, 47);
    EXPECT_EQ(areas[1].y1, 0);
    EXPECT_EQ(areas[1].y2, 2);
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    // Each string is one row of picture(0, 0, 7, 4): five rows of eight columns.
    std::vector<std::string> expected; // the area (0, 0)..(7, 4)
};

// Lets a failing parameterised case print its name instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class GrxLineTest : public GrxTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GrxLineTest, DrawsEndPointsInclusive) {
    const LineCase& c = GetParam();
    // Drawing each line in both directions checks that the pixels chosen do not depend on which
    // end comes first.
    GrUsrLine(c.x1, c.y1, c.x2, c.y2, 1);
    EXPECT_EQ(picture(0, 0, 7, 4), c.expected);
    // The same line drawn the other way round covers the same pixels.
    GrClearScreen(0);
    GrUsrLine(c.x2, c.y2, c.x1, c.y1, 1);
    EXPECT_EQ(picture(0, 0, 7, 4), c.expected);
}

// The shallow case lights one pixel in each of its seven columns across three rows.
// leavesTheScreen starts three columns left of the screen, so only x 0 to 2 remain. The name
// generator turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Lines, GrxLineTest,
    ::testing::Values(
        LineCase{"point", 2, 2, 2, 2, {"........", "........", "..#.....", "........", "........"}},
        LineCase{
            "horizontal", 1, 1, 6, 1, {"........", ".######.", "........", "........", "........"}},
        LineCase{
            "vertical", 3, 0, 3, 4, {"...#....", "...#....", "...#....", "...#....", "...#...."}},
        LineCase{
            "diagonal", 0, 0, 4, 4, {"#.......", ".#......", "..#.....", "...#....", "....#..."}},
        LineCase{
            "shallow", 0, 0, 6, 2, {"##......", "..###...", ".....##.", "........", "........"}},
        LineCase{"leavesTheScreen",
                 -3,
                 2,
                 2,
                 2,
                 {"........", "........", "###.....", "........", "........"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(GrxTest, LineWithFarAwayEndPointsIsClippedQuickly) {
    // Both lines cross the whole 64 x 48 screen. The vertical line, drawn second in colour 2,
    // overwrites the crossing at (20, 10), which leaves 63 pixels of colour 1 and a full column of
    // 48 pixels of colour 2.
    GrUsrLine(-2000000000, 10, 2000000000, 10, 1);
    GrUsrLine(20, -2000000000, 20, 2000000000, 2);
    EXPECT_EQ(countPixels(1), 63); // the whole row but the crossing
    EXPECT_EQ(countPixels(2), 48);
    EXPECT_EQ(grxPixel(20, 10), 2);
}

TEST_F(GrxTest, BoxOutlineAndFilledBox) {
    // The box is given as corners (5, 1) and (1, 4). Its outline covers x 1 to 5 and y 1 to 4, and
    // the inside stays 0.
    GrUsrBox(5, 1, 1, 4, 1); // corners in any order
    EXPECT_EQ(picture(0, 0, 6, 5), (std::vector<std::string>{".......", ".#####.", ".#...#.",
                                                             ".#...#.", ".#####.", "......."}));
    GrClearScreen(0);
    // The box asks for x 60 to 70 and y 45 to 50. Clipping keeps x 60 to 63 and y 45 to 47, which
    // is 4 × 3 pixels.
    GrUsrFilledBox(60, 45, 70, 50, 1); // clipped at the bottom right corner
    EXPECT_EQ(countPixels(1), 4 * 3);
    EXPECT_EQ(grxPixel(60, 45), 1);
    EXPECT_EQ(grxPixel(59, 45), 0);
}

TEST_F(GrxTest, ClearScreenFillsEverything) {
    GrUsrPlot(3, 3, 9);
    GrClearScreen(7);
    EXPECT_EQ(countPixels(7), 64 * 48);
}

TEST_F(GrxTest, UserWindowMapsCoordinatesOntoTheScreen) {
    // User coordinates 0 to 126 map onto pixels 0 to 63, two units per pixel. So (126, 94) lands
    // on (63, 47), and (64, 48) lands on (32, 24).
    GrSetUserWindow(0, 0, 126, 94); // two user units per pixel
    GrUsrPlot(126, 94, 1);
    GrUsrPlot(64, 48, 2);
    EXPECT_EQ(grxPixel(63, 47), 1);
    EXPECT_EQ(grxPixel(32, 24), 2);
}

TEST_F(GrxTest, PaletteEntriesAreAllocatedInOrder) {
    // Each new colour takes the next free index, starting at 0. The loop fills indices 2 to 255,
    // so the palette is full after it.
    EXPECT_EQ(GrAllocColor(3, 255, 3), 0u);
    EXPECT_EQ(GrAllocColor(243, 243, 255), 1u);
    for (int i = 2; i < 256; ++i) {
        EXPECT_EQ(GrAllocColor(i, 0, 255 - i), static_cast<GrColor>(i));
    }
    EXPECT_EQ(grxPaletteEntry(0).g, 255);
    EXPECT_EQ(grxPaletteEntry(1).r, 243);
    EXPECT_EQ(grxPaletteEntry(200).r, 200);
    EXPECT_EQ(grxPaletteEntry(200).b, 55);
    // A full palette answers with the closest entry.
    EXPECT_EQ(GrAllocColor(240, 240, 250), 1u);
    // A new mode starts the allocation again.
    GrSetMode(GR_width_height_graphics, 64, 48);
    EXPECT_EQ(GrAllocColor(1, 2, 3), 0u);
}

TEST(GrxFont, BoxDrawingAndLetterGlyphs) {
    // Indexed by character code and then by row. Row 7 is the only row of 0xC4 with ink, which the
    // text tests below rely on.
    for (int row = 0; row < font8x14Rows; ++row) {
        EXPECT_EQ(font8x14[0xB3][row], 0x18) << "vertical line, row " << row;
        EXPECT_EQ(font8x14[0xC4][row], row == 7 ? 0xFF : 0x00) << "horizontal line, row " << row;
        EXPECT_EQ(font8x14[0xDB][row], 0xFF) << "full block, row " << row;
        EXPECT_EQ(font8x14[' '][row], 0x00);
    }
    EXPECT_EQ(font8x14[0xDA][7], 0x1F); // top-left corner: line to the right, then down
    EXPECT_EQ(font8x14[0xDA][13], 0x18);
    EXPECT_EQ(font8x14[0xDA][0], 0x00);
    EXPECT_EQ(font8x14['A'][7], 0xFE); // the cross bar of the A
    int inkInI = 0;
    for (int row = 0; row < font8x14Rows; ++row) {
        // __builtin_popcount is a GCC and Clang builtin. It counts the lit bits of each row, so
        // the check only asks that the 'I' glyph has some ink.
        inkInI += __builtin_popcount(font8x14['I'][row]);
    }
    EXPECT_GT(inkInI, 10);
}

TEST_F(GrxTest, TextFillsCellsWithBackground) {
    GrClearScreen(9);
    // Foreground 1 and background 2 fill two 8 x 14 cells from (2, 3): x 2 to 9 for the first
    // character and x 10 to 17 for the second, both over rows 3 to 16. Everything outside keeps
    // colour 9.
    GrUsrTextXY(2, 3, "\xC4\xB3", 1, 2);
    // Two 8 x 14 cells, nothing outside them.
    EXPECT_EQ(countPixels(1) + countPixels(2), 2 * 8 * 14);
    EXPECT_EQ(grxPixel(1, 3), 9);
    EXPECT_EQ(grxPixel(18, 3), 9);
    EXPECT_EQ(grxPixel(2, 17), 9);
    // 0xC4: row 7 of the first cell; 0xB3: columns 3 and 4 of the second.
    for (int x = 2; x < 10; ++x) {
        EXPECT_EQ(grxPixel(x, 3 + 7), 1);
        EXPECT_EQ(grxPixel(x, 3 + 6), 2);
    }
    for (int y = 3; y < 17; ++y) {
        EXPECT_EQ(picture(10, y, 17, y, 1)[0], "...##...");
    }
}

TEST_F(GrxTest, TextIsClippedAtTheRightEdge) {
    // From x 60 on a 64-wide screen, only four columns of the first cell fit, and rows 40 to 47
    // are the last eight rows. The full-block glyph has ink everywhere, so 32 pixels take the
    // foreground.
    GrUsrTextXY(60, 40, "\xDB\xDB\xDB", 1, 2);
    EXPECT_EQ(countPixels(1), 4 * 8); // only 4 columns and 8 rows are on the screen
}

TEST_F(GrxTest, MissingFontDrawsTheBuiltInFontThreeTimesLarger) {
    ASSERT_NE(GrSetMode(GR_width_height_graphics, 100, 60), 0);
    // The path ends in a backslash and names a font that is not there. GrLoadFont must still
    // return a font, and that font draws the built-in glyphs at three times their size.
    GrSetFontPath(".\\");
    GrFont* font = GrLoadFont("no-such-font.fnt");
    ASSERT_NE(font, nullptr);
    GrTextOption option;
    option.txo_font = font;
    option.txo_fgcolor = 1;
    option.txo_bgcolor = 2;
    GrUsrDrawString("P", 1, 10, 5, &option);
    // The scaled cell is 24 × 42 pixels, and every glyph pixel becomes a 3 × 3 block. That is why
    // the ink count is the glyph's lit bits times 9.
    EXPECT_EQ(countPixels(1) + countPixels(2), 24 * 42);
    int fontInk = 0;
    for (int row = 0; row < font8x14Rows; ++row) {
        fontInk += __builtin_popcount(font8x14['P'][row]);
    }
    EXPECT_EQ(countPixels(1), fontInk * 9);
    // Three spaces cover the "P" and no more than 36 pixels across.
    GrUsrDrawString("   ", 3, 10, 5, &option);
    EXPECT_EQ(countPixels(1), 0);
    EXPECT_EQ(countPixels(2), 36 * 42);
}

TEST_F(GrxTest, EventsComeOldestFirstThenThePresentState) {
    GrMouseEvent key{};
    key.flags = GR_M_KEYPRESS;
    key.key = 'b';
    grxPushEvent(key);
    key.key = 0x148;
    key.kbstat = GR_KB_LEFTSHIFT;
    grxPushEvent(key);
    // Events come out oldest first. Each carries the keyboard state it was pushed with, so 'b'
    // keeps kbstat 0 even though a shifted event came after it.
    GrMouseEvent first = readEvent();
    EXPECT_EQ(first.flags, GR_M_KEYPRESS);
    EXPECT_EQ(first.key, 'b');
    EXPECT_EQ(first.kbstat, 0); // the state the key was typed with
    GrMouseEvent second = readEvent();
    EXPECT_EQ(second.key, 0x148);
    EXPECT_EQ(second.kbstat, GR_KB_LEFTSHIFT);
    // An empty queue answers with zero flags and no key, but with the latest keyboard state, here
    // the Shift from the last push.
    GrMouseEvent none = readEvent();
    EXPECT_EQ(none.flags, 0);
    EXPECT_EQ(none.key, 0);
    EXPECT_EQ(none.kbstat, GR_KB_LEFTSHIFT); // present state, also with no key
}

TEST_F(GrxTest, MotionFlagMarksAMovedPointer) {
    GrMouseEvent press{};
    press.flags = GR_M_LEFT_DOWN;
    press.x = 10;
    press.y = 20;
    press.buttons = GR_M_LEFT;
    grxPushEvent(press);
    GrMouseEvent key{};
    key.flags = GR_M_KEYPRESS;
    key.key = 'c';
    key.x = 10;
    key.y = 20;
    key.buttons = GR_M_LEFT;
    grxPushEvent(key);
    key.x = 11;
    grxPushEvent(key);
    // The press is at (10, 20), which differs from the (0, 0) set in SetUp, so GR_M_MOTION is
    // added. The first key repeats that position and gets no motion flag. The second key moved to
    // x 11 and gets one.
    EXPECT_EQ(readEvent().flags, GR_M_LEFT_DOWN | GR_M_MOTION);
    EXPECT_EQ(readEvent().flags, GR_M_KEYPRESS);
    GrMouseEvent movedKey = readEvent();
    EXPECT_EQ(movedKey.flags, GR_M_KEYPRESS | GR_M_MOTION);
    EXPECT_EQ(movedKey.x, 11);
    EXPECT_EQ(movedKey.buttons, GR_M_LEFT);
    // Once the queue is empty, the present state keeps the last position and buttons seen.
    GrMouseEvent present = readEvent();
    EXPECT_EQ(present.flags, 0);
    EXPECT_EQ(present.x, 11);
    EXPECT_EQ(present.y, 20);
    EXPECT_EQ(present.buttons, GR_M_LEFT);
}

TEST_F(GrxTest, MovesInARowBecomeOneEvent) {
    for (int x = 1; x <= 5; ++x) {
        GrMouseEvent move{};
        move.flags = GR_M_MOTION;
        move.x = x;
        move.y = 2 * x;
        grxPushEvent(move);
    }
    // The five consecutive motion-only pushes collapse into one event carrying the last position,
    // (5, 10). Nothing remains after it.
    GrMouseEvent move = readEvent();
    EXPECT_EQ(move.flags, GR_M_MOTION);
    EXPECT_EQ(move.x, 5);
    EXPECT_EQ(move.y, 10);
    EXPECT_EQ(readEvent().flags, 0);
}

TEST_F(GrxTest, MaskSkipsEventsItDoesNotSelect) {
    GrMouseEvent move{};
    move.flags = GR_M_MOTION;
    move.x = 7;
    grxPushEvent(move);
    GrMouseEvent key{};
    key.flags = GR_M_KEYPRESS;
    key.key = 'd';
    key.x = 7;
    grxPushEvent(key);
    GrMouseEvent event;
    // The keypress mask passes over the queued motion event and returns the key behind it.
    GrMouseGetEventT(GR_M_KEYPRESS, &event, 0);
    EXPECT_EQ(event.key, 'd');
}

TEST_F(GrxTest, FullQueueKeepsTheOldestEvents) {
    // A queue of two holds 'a' and 'b'. The third push is dropped, and the oldest events are kept.
    GrMouseInitN(2);
    for (int key : {'a', 'b', 'c'}) {
        GrMouseEvent event{};
        event.flags = GR_M_KEYPRESS;
        event.key = key;
        grxPushEvent(event);
    }
    EXPECT_EQ(readEvent().key, 'a');
    EXPECT_EQ(readEvent().key, 'b');
    EXPECT_EQ(readEvent().flags, 0);
}

TEST_F(GrxTest, NothingIsQueuedWithoutTheEventHandling) {
    // With the event handling shut down, pushes are not queued but still update the present state.
    // The read then sees x 4 and no flags.
    GrMouseUnInit();
    GrMouseEvent key{};
    key.flags = GR_M_KEYPRESS;
    key.key = 'e';
    key.x = 4;
    grxPushEvent(key);
    GrMouseEvent event = readEvent();
    EXPECT_EQ(event.flags, 0);
    EXPECT_EQ(event.x, 4); // the state is still followed
}

TEST_F(GrxTest, CloseRequestDeliversEscapeFirst) {
    GrMouseEvent key{};
    key.flags = GR_M_KEYPRESS;
    key.key = 'b';
    grxPushEvent(key);
    // The close request places an Escape keypress (27) ahead of the 'b' that was already queued.
    grxRequestClose();
    GrMouseEvent escape = readEvent();
    EXPECT_EQ(escape.flags, GR_M_KEYPRESS);
    EXPECT_EQ(escape.key, 27);
    EXPECT_EQ(readEvent().key, 'b');
}

// --- SDL events turned into the program's events ---

SDL_Event keyEvent(Uint32 type, SDL_Keycode key, Uint16 modifiers) {
    // Builds an SDL key event with only the fields that grxTranslateSdlEvent is given in these
    // tests: type, key symbol and modifiers.
    SDL_Event event{};
    event.type = type;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

struct KeyCase {
    SDL_Keycode key;
    Uint16 modifiers;
    int code;
};

TEST(GrxKeyCode, MapsKeysAsTheBiosDoes) {
    // Letters are capitalised when Shift or Caps Lock is on, and lower case again when both are
    // on. Ctrl with a letter gives a small control value. Navigation and function keys give codes
    // above 0xFF that Shift does not change. Keypad digits give the navigation codes unless Num
    // Lock is set. A modifier key on its own gives 0.
    const KeyCase cases[] = {
        {SDLK_h, KMOD_NONE, 'h'},
        {SDLK_h, KMOD_LSHIFT, 'H'},
        {SDLK_h, KMOD_RSHIFT, 'H'},
        {SDLK_h, KMOD_CAPS, 'H'},
        {SDLK_h, KMOD_CAPS | KMOD_LSHIFT, 'h'},
        {SDLK_b, KMOD_LCTRL, 2},
        {SDLK_EQUALS, KMOD_LSHIFT, '+'},
        {SDLK_MINUS, KMOD_NONE, '-'},
        {SDLK_1, KMOD_RSHIFT, '!'},
        {SDLK_SLASH, KMOD_LSHIFT, '?'},
        {SDLK_ESCAPE, KMOD_NONE, 27},
        {SDLK_RETURN, KMOD_NONE, 13},
        {SDLK_UP, KMOD_NONE, 0x148},
        {SDLK_UP, KMOD_LSHIFT, 0x148},
        {SDLK_DOWN, KMOD_NONE, 0x150},
        {SDLK_PAGEUP, KMOD_NONE, 0x149},
        {SDLK_PAGEDOWN, KMOD_NONE, 0x151},
        {SDLK_RIGHT, KMOD_NONE, 0x14D},
        {SDLK_LEFT, KMOD_NONE, 0x14B},
        {SDLK_HOME, KMOD_NONE, 0x147},
        {SDLK_END, KMOD_NONE, 0x14F},
        {SDLK_F1, KMOD_NONE, 0x13B},
        {SDLK_F10, KMOD_NONE, 0x144},
        {SDLK_KP_8, KMOD_NONE, 0x148},
        {SDLK_KP_8, KMOD_NUM, '8'},
        {SDLK_KP_5, KMOD_NONE, 0x14C},
        {SDLK_KP_PLUS, KMOD_NONE, '+'},
        {SDLK_LSHIFT, KMOD_LSHIFT, 0},
        {SDLK_LCTRL, KMOD_LCTRL, 0},
    };
    for (const KeyCase& c : cases) {
        // On a mismatch the message names the SDL key and shows the modifier mask in hex.
        EXPECT_EQ(grxKeyCode(c.key, c.modifiers), c.code)
            << SDL_GetKeyName(c.key) << " with modifiers 0x" << std::hex << c.modifiers;
    }
}

TEST_F(GrxTest, ShiftedKeyKeepsItsShiftState) {
    const GrxView view{0, 0, 64, 48};
    // These four SDL events produce three queued events: the Shift press, the 'H' keypress with
    // Shift in kbstat, and the Shift release. The key release of 'h' adds nothing.
    grxTranslateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT), view);
    grxTranslateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_h, KMOD_LSHIFT), view);
    grxTranslateSdlEvent(keyEvent(SDL_KEYUP, SDLK_h, KMOD_LSHIFT), view);
    grxTranslateSdlEvent(keyEvent(SDL_KEYUP, SDLK_LSHIFT, KMOD_NONE), view);
    EXPECT_EQ(readEvent().kbstat, GR_KB_LEFTSHIFT); // Shift pressed
    GrMouseEvent key = readEvent();
    EXPECT_EQ(key.flags, GR_M_KEYPRESS);
    EXPECT_EQ(key.key, 'H');
    EXPECT_EQ(key.kbstat, GR_KB_LEFTSHIFT);
    EXPECT_EQ(readEvent().kbstat, 0); // Shift released
    EXPECT_EQ(readEvent().flags, 0);
}

TEST_F(GrxTest, LoneCtrlTapIsSeenThroughTheKeyboardState) {
    const GrxView view{0, 0, 64, 48};
    // A Ctrl press with no other key queues no keypress. The tap shows only as kbstat going to
    // GR_KB_CTRL and then back to 0 on the next event.
    grxTranslateSdlEvent(keyEvent(SDL_KEYDOWN, SDLK_RCTRL, KMOD_RCTRL), view);
    grxTranslateSdlEvent(keyEvent(SDL_KEYUP, SDLK_RCTRL, KMOD_NONE), view);
    GrMouseEvent held = readEvent();
    EXPECT_EQ(held.flags, 0);
    EXPECT_EQ(held.kbstat, GR_KB_CTRL);
    EXPECT_EQ(readEvent().kbstat, 0);
}

TEST_F(GrxTest, MouseEventsAreMappedIntoTheFramebuffer) {
    // The 64 x 48 framebuffer shown twice as large, 10 px from the window's left.
    const GrxView view{10, 0, 128, 96};
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // The view starts at x 10 and doubles the picture. Window x 51 gives (51 − 10) / 2, which is
    // 20.5 and is truncated to 20. Window y 95 gives 47.
    motion.motion.x = 10 + 41;
    motion.motion.y = 95;
    motion.motion.state = SDL_BUTTON_RMASK;
    grxTranslateSdlEvent(motion, view);
    GrMouseEvent moved = readEvent();
    EXPECT_EQ(moved.flags, GR_M_MOTION);
    EXPECT_EQ(moved.x, 20);
    EXPECT_EQ(moved.y, 47);
    EXPECT_EQ(moved.buttons, GR_M_RIGHT); // SDL's right button is its mask 4

    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_MIDDLE;
    // The press at window x 2 lies left of the view and is clamped to framebuffer x 0. Since the
    // pointer moved from x 20, the event also carries GR_M_MOTION. The right button held since the
    // motion event stays in the button set.
    press.button.x = 2; // in the black bar left of the picture
    press.button.y = 0;
    grxTranslateSdlEvent(press, view);
    GrMouseEvent pressed = readEvent();
    EXPECT_EQ(pressed.flags, GR_M_MIDDLE_DOWN | GR_M_MOTION);
    EXPECT_EQ(pressed.x, 0);
    EXPECT_EQ(pressed.buttons, GR_M_RIGHT | GR_M_MIDDLE);

    // The release uses the same position, so no motion flag is added and only the middle button
    // remains held.
    press.type = SDL_MOUSEBUTTONUP;
    press.button.button = SDL_BUTTON_RIGHT;
    grxTranslateSdlEvent(press, view);
    GrMouseEvent released = readEvent();
    EXPECT_EQ(released.flags, GR_M_RIGHT_UP);
    EXPECT_EQ(released.buttons, GR_M_MIDDLE);
}

// --- Presentation ---

struct Window {
    int width, height;
    std::vector<uint32_t> pixels;
    // Starts every pixel at 0xDEAD so the tests can tell pixels the renderer never wrote.
    Window(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0xDEAD) {}
    GrxTarget target() { return {pixels.data(), width, width, height}; }
    // Row-major index computed in size_t.
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::array<uint32_t, 256> identityColours() {
    // Maps each palette index to itself, so a rendered window pixel equals the framebuffer colour
    // index and can be compared with it directly.
    std::array<uint32_t, 256> colours{};
    for (int i = 0; i < 256; ++i) {
        colours[i] = static_cast<uint32_t>(i);
    }
    return colours;
}

TEST_F(GrxTest, ViewKeepsTheAspectCentred) {
    // The 64 x 48 picture keeps its shape inside the window. In 200 x 48 it stays at 64 x 48 and
    // is centred at x (200 − 64) / 2 = 68. In 128 x 200 it grows to 128 x 96 and is centred at y
    // (200 − 96) / 2 = 52.
    const GrxView wide = grxFitView(200, 48);
    EXPECT_EQ(wide.width, 64);
    EXPECT_EQ(wide.height, 48);
    EXPECT_EQ(wide.x, 68);
    EXPECT_EQ(wide.y, 0);
    const GrxView tall = grxFitView(128, 200);
    EXPECT_EQ(tall.width, 128);
    EXPECT_EQ(tall.height, 96);
    EXPECT_EQ(tall.y, 52);
}

TEST_F(GrxTest, PresentationScalesTheChangedAreas) {
    GrUsrPlot(5, 6, 7);
    GrxRect areas[grxMaxDirtyRects];
    const int count = grxTakeDirtyRects(areas);
    ASSERT_GE(count, 1);
    Window window(128, 96);
    const auto colours = identityColours();
    GrxRect written[grxMaxDirtyRects];
    // grxRender returns the number of areas it wrote, here equal to the number of changed areas
    // passed in.
    ASSERT_EQ(
        grxRender(window.target(), grxFitView(128, 96), colours.data(), areas, count, written),
        count);
    // The pixel (5, 6) becomes the 2 x 2 block at (10, 12).
    EXPECT_EQ(window.at(10, 12), 7u);
    EXPECT_EQ(window.at(11, 13), 7u);
    EXPECT_EQ(window.at(12, 12), 0xDEADu); // outside the changed area: untouched
    EXPECT_EQ(window.at(9, 12), 0xDEADu);
    EXPECT_FALSE(grxHasDirtyRects());
}

TEST_F(GrxTest, ChangedAreasStayFewAndCoverEveryChange) {
    for (int i = 0; i < 40; ++i) {
        // The positions come from i × 37 mod 64 and i × 23 mod 48, so the 40 points are scattered.
        // However many changed areas there are, each plotted point must fall inside at least one.
        GrUsrPlot((i * 37) % 64, (i * 23) % 48, 1);
    }
    GrxRect areas[grxMaxDirtyRects];
    const int count = grxTakeDirtyRects(areas);
    EXPECT_LE(count, grxMaxDirtyRects);
    for (int i = 0; i < 40; ++i) {
        const int x = (i * 37) % 64, y = (i * 23) % 48;
        bool covered = false;
        for (int a = 0; a < count; ++a) {
            covered |= x >= areas[a].x1 && x <= areas[a].x2 && y >= areas[a].y1 && y <= areas[a].y2;
        }
        EXPECT_TRUE(covered) << x << "," << y;
    }
}

TEST_F(GrxTest, DrawingWhatIsThereNeedsNoPresentation) {
    GrUsrTextXY(2, 2, "12:00", 1, 2);
    GrUsrLine(0, 30, 40, 30, 3);
    GrUsrFilledBox(10, 35, 20, 40, 4);
    GrUsrPlot(50, 45, 5);
    GrxRect areas[grxMaxDirtyRects];
    ASSERT_GT(grxTakeDirtyRects(areas), 0);
    // Redrawing exactly what is already on the screen must record no changed area. Only the clear
    // that follows changes pixels, and it adds one area.
    GrUsrTextXY(2, 2, "12:00", 1, 2);
    GrUsrLine(0, 30, 40, 30, 3);
    GrUsrFilledBox(10, 35, 20, 40, 4);
    GrUsrPlot(50, 45, 5);
    GrClearScreen(0);
    ASSERT_EQ(grxTakeDirtyRects(areas), 1); // only the clearing changed pixels
    GrClearScreen(0);
    // Background 0 and ink 0 on a screen of 0 change nothing, so no area is recorded.
    GrUsrTextXY(2, 2, "12:01", 0, 0); // blank on blank
    EXPECT_FALSE(grxHasDirtyRects());
    GrUsrTextXY(2, 2, "12:01", 1, 0);
    ASSERT_EQ(grxTakeDirtyRects(areas), 1);
    // Only the ink of the five cells changed.
    EXPECT_GE(areas[0].x1, 2);
    EXPECT_LT(areas[0].x1, 2 + 8);
    EXPECT_LE(areas[0].x2, 2 + 5 * 8 - 1);
    EXPECT_GE(areas[0].y1, 2);
    EXPECT_LE(areas[0].y2, 2 + 13);
}

TEST_F(GrxTest, PointerIsDrawnAtPresentationOnly) {
    GrClearScreen(2);
    // The cross of the program: row 7 and column 7 in table colour 1.
    char map[16 * 16] = {};
    for (int i = 0; i < 16; ++i) {
        map[7 * 16 + i] = 1;
        map[i * 16 + 7] = 1;
    }
    const GrColor table[] = {2, 255, 0};
    GrMouseSetCursor(GrBuildCursor(map, 16, 16, 16, 7, 7, table));
    GrMouseSetCursorMode(0);
    GrMouseDisplayCursor();
    GrMouseEvent move{};
    move.flags = GR_M_MOTION;
    move.x = 20;
    move.y = 30;
    grxPushEvent(move);
    GrUsrFilledBox(18, 28, 22, 32, 2); // drawing under the shown pointer
    EXPECT_EQ(countPixels(255), 0);    // the framebuffer never holds the pointer
    Window window(64, 48);
    const auto colours = identityColours();
    const GrxRect all{0, 0, 63, 47};
    GrxRect written[grxMaxDirtyRects];
    grxRender(window.target(), grxFitView(64, 48), colours.data(), &all, 1, written);
    // With the hot spot at (20, 30), the cross spans x 13 to 28 on row 30 and y 23 to 38 on column
    // 20. (13, 30) is the left end and (20, 38) is the bottom end.
    EXPECT_EQ(window.at(20, 30), 255u); // the hot spot
    EXPECT_EQ(window.at(13, 30), 255u);
    EXPECT_EQ(window.at(20, 38), 255u);
    EXPECT_EQ(window.at(21, 31), 2u); // transparent parts show the framebuffer
    GrMouseEraseCursor();
    grxRender(window.target(), grxFitView(64, 48), colours.data(), &all, 1, written);
    EXPECT_EQ(window.at(20, 30), 2u);
}

// --- Driver selection and the window back end, each in a fresh process ---

// The children end with _exit: system libraries that SDL loads (D-Bus) keep
// allocations to the end, which the leak checker would otherwise report.
class GrxDriverTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test's body in a freshly started copy of the test
    // program, so every child begins with its own environment and video state.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void withVideoEnvironment(const char* display, const char* videoDriver) {
    // WAYLAND_DISPLAY is always removed. DISPLAY and SDL_VIDEODRIVER are set when given and
    // removed when null.
    unsetenv("WAYLAND_DISPLAY");
    display ? setenv("DISPLAY", display, 1) : unsetenv("DISPLAY");
    videoDriver ? setenv("SDL_VIDEODRIVER", videoDriver, 1) : unsetenv("SDL_VIDEODRIVER");
}

TEST_F(GrxDriverTest, NoDisplayMeansNoDriver) {
    EXPECT_EXIT(
        {
            withVideoEnvironment(nullptr, nullptr);
            _exit(GrSetDriver(nullptr));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GrxDriverTest, UnreachableDisplayIsNoDriverEither) {
    EXPECT_EXIT(
        {
            withVideoEnvironment(":32761", nullptr);
            _exit(GrSetDriver(nullptr));
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(GrxDriverTest, NamedStandInDriversCount) {
    for (const char* name : {"offscreen", "dummy"}) {
        EXPECT_EXIT(
            {
                withVideoEnvironment(nullptr, name);
                _exit(GrSetDriver(nullptr) ? 3 : 4);
            },
            ::testing::ExitedWithCode(3), "")
            << name;
    }
}

TEST_F(GrxDriverTest, ModeWithoutDriverEndsWithTheLibraryMessage) {
    // GrSetMode without a driver has to end the process with status 1 and print the library
    // message to standard error, where EXPECT_EXIT matches it.
    EXPECT_EXIT(
        {
            withVideoEnvironment(nullptr, nullptr);
            GrSetMode(GR_width_height_graphics, 640, 480);
        },
        ::testing::ExitedWithCode(1), "GrSetMode: could not find suitable video driver");
}

TEST_F(GrxDriverTest, ImpossibleModeEndsWithTheLibraryMessage) {
    // A width of 0 is a mode no driver can provide, so the child ends with status 1 and the mode
    // message.
    EXPECT_EXIT(
        {
            grxUseHeadless();
            GrSetMode(GR_width_height_graphics, 0, 480);
        },
        ::testing::ExitedWithCode(1), "GrSetMode: could not find suitable video mode");
}

// The whole window back end on SDL's offscreen driver: open, draw, idle reads
// that present and wait, a wake-up from another thread, the close button,
// back to text mode.
TEST_F(GrxDriverTest, OffscreenWindowRunsAndCloses) {
    EXPECT_EXIT(
        {
            withVideoEnvironment(nullptr, "offscreen");
            if (!GrSetDriver(nullptr) || !GrSetMode(GR_width_height_graphics, 320, 200)) {
                // Exit code 4 marks a failure to open the offscreen window, so it is not confused
                // with the later checks.
                _exit(4);
            }
            GrAllocColor(0, 0, 0);
            GrAllocColor(255, 255, 255);
            GrMouseInitN(128);
            GrClearScreen(1);
            GrUsrTextXY(10, 10, "QUORLEX", 0, 1);
            GrMouseEvent event;
            for (int i = 0; i < 3; ++i) {
                // With nothing queued, these reads return and give the window back end the chance
                // to present the drawing.
                GrMouseGetEventT(GR_M_EVENT, &event, 0);
            }
            std::thread waker([] { grxWakeEventRead(); });
            GrMouseGetEventT(GR_M_EVENT, &event, 0);
            waker.join();
            // The window manager's close button ends the program as Escape does.
            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            SDL_PushEvent(&close);
            GrMouseEvent escape;
            GrMouseGetEventT(GR_M_EVENT, &escape, 0);
            if (escape.flags != GR_M_KEYPRESS || escape.key != 27) {
                // Exit code 6 means the close button did not come through as an Escape keypress.
                // Code 5 further down means the queue was not empty or text mode did not bring the
                // width back to 0. Code 3 is success.
                _exit(6);
            }
            GrMouseGetEventT(GR_M_EVENT, &event, 0);
            GrMouseUnInit();
            GrSetMode(GR_default_text);
            grxWakeEventRead(); // no window any more: harmless
            _exit(event.flags == 0 && GrScreenX() == 0 ? 3 : 5);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
