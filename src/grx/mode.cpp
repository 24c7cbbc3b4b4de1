// Driver and mode selection: the headless framebuffer for tests, otherwise
// the SDL window. A mode that cannot be set ends the process with the
// library's own message, as the program expects.
#include <cstdio>
#include <cstdlib>

#include "grx/internal.h"

GrxDriver grxDriver = GrxDriver::none;

namespace {

bool headlessChosen = false;

// Larger than any screen the program asks for; keeps the framebuffer sane.
constexpr int maxModeSidePx = 8192;

[[noreturn]] void failMode(const char* reason) {
    std::fprintf(stderr, "GrSetMode: %s\n", reason);
    std::exit(1);
}

void leaveGraphics() {
    if (grxDriver == GrxDriver::window) {
        grxWindowClose();
    }
    grxDropFramebuffer();
}

} // namespace

void grxUseHeadless() {
    leaveGraphics();
    headlessChosen = true;
    grxDriver = GrxDriver::headless;
}

int GrSetDriver(const char* /*spec: the window back end needs no options*/) {
    if (headlessChosen) {
        grxDriver = GrxDriver::headless;
    } else if (grxDriver != GrxDriver::window) {
        grxDriver = grxWindowFindDriver() ? GrxDriver::window : GrxDriver::none;
    }
    return grxDriver != GrxDriver::none;
}

int GrSetMode(GrGraphicsMode mode, int width, int height) {
    switch (mode) {
    case GR_default_text:
        leaveGraphics();
        return 1;
    case GR_width_height_graphics:
        if (grxDriver == GrxDriver::none && !GrSetDriver(nullptr)) {
            failMode("could not find suitable video driver");
        }
        if (width <= 0 || height <= 0 || width > maxModeSidePx || height > maxModeSidePx) {
            failMode("could not find suitable video mode");
        }
        leaveGraphics();
        grxCreateFramebuffer(width, height);
        if (grxDriver == GrxDriver::window && !grxWindowOpen(width, height)) {
            grxDropFramebuffer();
            failMode("could not find suitable video mode");
        }
        return 1;
    }
    failMode("unknown video mode");
}

int GrScreenX() {
    return grxWidth;
}
int GrScreenY() {
    return grxHeight;
}
int GrMaxX() {
    return grxWidth - 1;
}
int GrMaxY() {
    return grxHeight - 1;
}
