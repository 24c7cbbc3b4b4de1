/*
 * Starts the graphics. It picks the screen size from videoMode and quits with a text message if no
 * driver or mouse is found. It sets the mode and reads maxX and maxY back, then sets up palette,
 * fonts, user window, cursor and binCount before the first full frame. Order matters: colours must
 * be allocated before the fonts and the cursor copy entries from colours, and binCount must be set
 * before drawFrame.
 */
#include <cstdio>
#include <cstdlib>

#include "config/command_line.h"
#include "display/control_panel.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/palette.h"
#include "display/screen.h"
#include "pc/console.h"
#include "textui/notices.h"

namespace {

struct ScreenSize {
    int width, height; // [px]
};

ScreenSize sizeOfVideoMode(int mode) {
    switch (mode) {
    case 0:
        return {640, 480};
    case 1:
        return {800, 600};
    default:
        // Any mode other than 0 or 1 gives 1024x768.
        return {1024, 768};
    }
}

[[noreturn]] void quitOnTextScreen(const char* reason) {
    std::printf("%s", reason);
    std::printf("QUORLEX will be terminated.\n\n");
    std::printf("press a key...\n");
    std::fflush(stdout);
    waitForKey();
    std::exit(1);
}

void loadFonts() {
    GrSetFontPath(".\\");
    largeFont = GrLoadFont("helv38b.fnt");
    charFont = GrLoadFont("char40b.fnt");
    lucidaFont = GrLoadFont("lucb40b.fnt");
    bigTextOption.txo_font = largeFont;
    bigTextOption.txo_fgcolor = colours[whiteColour];
    bigTextOption.txo_bgcolor = colours[backgroundColour];
    bigTextOption.txo_chrtype = GR_BYTE_TEXT;
    bigTextOption.txo_direct = GR_TEXT_RIGHT;
    bigTextOption.txo_xalign = GR_ALIGN_LEFT;
    bigTextOption.txo_yalign = GR_ALIGN_TOP;
}

// A 16x16 cross through (7, 7) in colour 1 of the pointer's table.
void buildCrossCursor() {
    constexpr int size = 16;
    constexpr int centre = 7;
    char pixels[size * size] = {};
    for (int i = 0; i < size; ++i) {
        pixels[centre * size + i] = 1;
        pixels[i * size + centre] = 1;
    }
    const GrColor table[] = {2, colours[whiteColour], colours[backgroundColour]};
    crossCursor = GrBuildCursor(pixels, size, size, size, centre, centre, table);
}

void startMousePointer() {
    if (!GrMouseDetect()) {
        // The text mode is restored first, so the message can be read on the console.
        GrSetMode(GR_default_text);
        quitOnTextScreen("Sorry...no mouse detected.\n");
    }
    GrMouseInitN(128);
    GrMouseSetCursor(crossCursor);
    GrMouseDisplayCursor();
    GrMouseSetCursorMode(0);
}

} // namespace

void openGraphics() {
    const ScreenSize size = sizeOfVideoMode(videoMode);
    if (!GrSetDriver(nullptr)) {
        quitOnTextScreen("No graphics driver found\n");
    }
    if (skipWelcome == 0) {
        showWelcome();
    }
    GrSetMode(GR_width_height_graphics, size.width, size.height);
    // The sizes are read back from the library rather than taken from size, so every later
    // position follows the mode that was set.
    maxX = static_cast<int16_t>(GrMaxX());
    maxY = static_cast<int16_t>(GrMaxY());
    allocatePalette();
    loadFonts();
    GrSetUserWindow(0, 0, size.width - 1, size.height - 1);
    buildCrossCursor();
    startMousePointer();
    // drawFrame's box and scale reach row binCount + 41, so this must come before it.
    binCount = static_cast<int16_t>(maxY - 70);
    GrClearScreen(colours[backgroundColour]);
    drawFrame(true);
}
