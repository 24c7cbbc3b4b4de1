// The SDL2 window back end: one resizable window showing the framebuffer with
// its aspect kept, input pumped and the framebuffer presented on the main
// thread (inside GrMouseGetEventT), at most about 60 times a second and only
// when something changed.
//
// No GL: the 8-bit framebuffer goes through the palette straight into the
// window's own surface (SDL_UpdateWindowSurfaceRects). Every SDL call runs
// with the floating-point traps masked, because the program unmasks them and
// system libraries (X11 extensions, input methods) are not written for that;
// threads SDL starts inherit the masked state.
//
// The idle read sleeps in poll() on the X server's connection and on an
// eventfd that grxWakeEventRead writes, so a device interrupt wakes the main
// thread without a round trip through the X server, and SDL's event pump runs
// only when there is something to read.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "grx/internal.h"
#include "grx/sdl_input.h"

namespace {

constexpr Uint64 presentIntervalMs = 16; // about 60 presentations a second at most
constexpr Uint64 idleStepMs = 50;        // longest sleep of the idle event read
// Without a connection to watch (video drivers other than X11) SDL's events
// are looked for this often while the idle read sleeps.
constexpr Uint64 unwatchedPollMs = 10;

SDL_Window* window = nullptr;
bool videoStarted = false;

// Set from the window surface: its size and format, the view inside it, the
// colour table for its format, and a 32-bit stage for surfaces that are not 32-bit.
SDL_Surface* knownSurface = nullptr;
int knownWidth = 0, knownHeight = 0;
Uint32 knownFormat = SDL_PIXELFORMAT_UNKNOWN;
SDL_Surface* stage = nullptr;
GrxView view{};
uint32_t colourTable[256] = {};

Uint64 lastPresentMs = 0;
bool presentWaiting = false; // something changed but the last presentation was too recent
bool layoutChanged = true;   // the whole window must be drawn again

bool cursorWasShown = false;
GrxRect shownCursorArea{};

// Waking the idle read from other threads: every wake-up adds to the
// eventfd's count, which stays readable until the main thread drains it after
// its wait, so a wake-up that comes before the wait is not lost. The
// descriptor lives as long as the process: writing it is safe at any time,
// also from a signal handler and after the window has gone.
std::atomic<int> wakeFd{-1};
int displayFd = -1; // the X server connection of the open window; -1 when unknown

template <typename Call> auto withFpTrapsMasked(Call call) {
    fenv_t saved;
    feholdexcept(&saved);
    auto result = call();
    fesetenv(&saved);
    return result;
}

bool nonEmpty(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// The X library's own error handler ends the process on any protocol error,
// which would skip the program's orderly end (report, key wait, settings,
// recording header). An error is told on the standard error instead and the
// program goes on. Set before SDL opens its X connections, so that SDL's own
// handler, which passes every error on to the handler it found, ends here.
int reportXError(Display*, XErrorEvent* error) {
    std::fprintf(stderr, "QUORLEX: X error %d on request %d.%d ignored\n", error->error_code,
                 error->request_code, error->minor_code);
    return 0;
}

bool startVideo() {
    if (videoStarted) {
        return true;
    }
    XSetErrorHandler(reportXError);
    // The program keeps its own SIGINT/SIGTERM handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface must be the system's own image, not a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (withFpTrapsMasked([] { return SDL_InitSubSystem(SDL_INIT_VIDEO); }) != 0) {
        return false;
    }
    videoStarted = true;
    if (wakeFd.load() < 0) {
        wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    }
    return true;
}

void stopVideo() {
    if (videoStarted) {
        withFpTrapsMasked([] {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return 0;
        });
        videoStarted = false;
    }
}

// SDL falls back to its offscreen driver when no display can be opened; that
// and the dummy driver only count when SDL_VIDEODRIVER asks for them.
bool isStandInDriver(const char* name) {
    return name != nullptr &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

GrxRect clippedToFrame(GrxRect r) {
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, grxWidth - 1);
    r.y2 = std::min(r.y2, grxHeight - 1);
    return r;
}

// The pointer is not in the framebuffer: when it moved, appeared or went, the
// areas it left and entered are presented again.
void markCursorChange() {
    GrxRect area{};
    const bool shown = grxCursorArea(area);
    const bool same = shown == cursorWasShown &&
                      (!shown || std::memcmp(&area, &shownCursorArea, sizeof area) == 0);
    if (same) {
        return;
    }
    if (cursorWasShown) {
        grxMarkDirty(clippedToFrame(shownCursorArea));
    }
    if (shown) {
        grxMarkDirty(area);
    }
    cursorWasShown = shown;
    shownCursorArea = area;
}

// Works out the view and colour table for the present window surface; false
// when there is no surface to draw on.
bool followSurface(SDL_Surface*& surface) {
    surface = withFpTrapsMasked([] { return SDL_GetWindowSurface(window); });
    if (surface == nullptr) {
        return false;
    }
    const bool resized = surface != knownSurface || surface->w != knownWidth ||
                         surface->h != knownHeight || surface->format->format != knownFormat;
    if (resized) {
        knownSurface = surface;
        knownWidth = surface->w;
        knownHeight = surface->h;
        knownFormat = surface->format->format;
        SDL_FreeSurface(stage);
        stage = nullptr;
        if (surface->format->BytesPerPixel != 4) {
            stage = SDL_CreateRGBSurfaceWithFormat(0, knownWidth, knownHeight, 32,
                                                   SDL_PIXELFORMAT_XRGB8888);
            if (stage == nullptr) {
                return false;
            }
        }
        view = grxFitView(knownWidth, knownHeight);
        layoutChanged = true;
        grxPaletteChanged = true;
    }
    if (grxPaletteChanged) {
        const SDL_PixelFormat* format = (stage != nullptr ? stage : surface)->format;
        for (int i = 0; i < 256; ++i) {
            colourTable[i] = SDL_MapRGB(format, static_cast<Uint8>(grxPalette[i].r),
                                        static_cast<Uint8>(grxPalette[i].g),
                                        static_cast<Uint8>(grxPalette[i].b));
        }
        grxPaletteChanged = false;
        layoutChanged = true; // every pixel may have a new colour
    }
    return true;
}

void present() {
    SDL_Surface* surface = nullptr;
    if (!followSurface(surface)) {
        return;
    }
    SDL_Surface* drawn = stage != nullptr ? stage : surface;
    if (layoutChanged) {
        SDL_FillRect(drawn, nullptr, SDL_MapRGB(drawn->format, 0, 0, 0));
        grxMarkAllDirty();
    }
    markCursorChange();
    GrxRect areas[grxMaxDirtyRects];
    const int count = grxTakeDirtyRects(areas);
    if (count == 0) {
        return;
    }
    const GrxTarget target{static_cast<uint32_t*>(drawn->pixels), drawn->pitch / 4, drawn->w,
                           drawn->h};
    GrxRect windowAreas[grxMaxDirtyRects];
    const int written = grxRender(target, view, colourTable, areas, count, windowAreas);
    SDL_Rect updates[grxMaxDirtyRects];
    for (int i = 0; i < written; ++i) {
        const GrxRect& r = windowAreas[i];
        updates[i] = {r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1};
        if (stage != nullptr) {
            SDL_BlitSurface(stage, &updates[i], surface, &updates[i]);
        }
    }
    withFpTrapsMasked([&] {
        return layoutChanged ? SDL_UpdateWindowSurface(window)
                             : SDL_UpdateWindowSurfaceRects(window, updates, written);
    });
    layoutChanged = false;
}

bool somethingToPresent() {
    GrxRect area{};
    const bool shown = grxCursorArea(area);
    const bool cursorMoved = shown != cursorWasShown ||
                             (shown && std::memcmp(&area, &shownCursorArea, sizeof area) != 0);
    return layoutChanged || grxPaletteChanged || cursorMoved || grxHasDirtyRects();
}

void presentIfDue() {
    presentWaiting = false;
    if (!somethingToPresent()) {
        return;
    }
    const Uint64 now = SDL_GetTicks64();
    if (now - lastPresentMs < presentIntervalMs) {
        presentWaiting = true;
        return;
    }
    lastPresentMs = now;
    present();
}

// The X connection's descriptor, so that the idle read can watch it; -1 for
// other video drivers.
int findDisplayFd() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
        return -1;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        return ConnectionNumber(info.info.x11.display);
    }
#endif
    return -1;
}

void drainWakeUps() {
    uint64_t count = 0;
    const int fd = wakeFd.load();
    if (fd >= 0) {
        while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

void pumpEvents() {
    withFpTrapsMasked([] {
        SDL_PumpEvents();
        return 0;
    });
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                grxRequestClose();
                break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_EXPOSED:
                layoutChanged = true;
                break;
            default:
                break;
            }
        } else {
            grxTranslateSdlEvent(event, view);
        }
    }
}

// Sleeps until the X connection has something to read, a wake-up comes or
// the deadline passes. SDL's queues must have been emptied just before (an
// event already read from the connection would not wake the poll).
void waitUntil(Uint64 deadlineMs) {
    const Uint64 now = SDL_GetTicks64();
    if (deadlineMs <= now) {
        return;
    }
    Uint64 sleepMs = deadlineMs - now;
    if (displayFd < 0) {
        sleepMs = std::min(sleepMs, unwatchedPollMs);
    }
    // A descriptor of -1 is left out by poll. A signal ends the wait early;
    // the loop then looks at its work again.
    pollfd watched[2] = {{wakeFd.load(), POLLIN, 0}, {displayFd, POLLIN, 0}};
    if (poll(watched, 2, static_cast<int>(sleepMs)) > 0 && (watched[0].revents & POLLIN)) {
        drainWakeUps();
    }
}

} // namespace

bool grxWindowFindDriver() {
    const char* named = std::getenv("SDL_VIDEODRIVER");
    if (!nonEmpty(named) && !nonEmpty(std::getenv("DISPLAY")) &&
        !nonEmpty(std::getenv("WAYLAND_DISPLAY"))) {
        return false;
    }
    if (!startVideo()) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (isStandInDriver(driver) && !(nonEmpty(named) && std::strstr(named, driver) != nullptr)) {
        stopVideo();
        return false;
    }
    return true;
}

bool grxWindowOpen(int width, int height) {
    if (!startVideo()) {
        return false;
    }
    window = withFpTrapsMasked([&] {
        return SDL_CreateWindow("QUORLEX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, SDL_WINDOW_RESIZABLE);
    });
    if (window == nullptr) {
        return false;
    }
    SDL_Surface* surface = nullptr;
    knownSurface = nullptr;
    if (!followSurface(surface)) {
        grxWindowClose();
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE); // the program's own pointer is drawn instead
    SDL_StopTextInput();         // keys are mapped here; no input method needed
    cursorWasShown = false;
    lastPresentMs = 0;
    layoutChanged = true;
    displayFd = findDisplayFd();
    return true;
}

void grxWindowClose() {
    if (window == nullptr) {
        return;
    }
    displayFd = -1;
    SDL_FreeSurface(stage);
    stage = nullptr;
    knownSurface = nullptr;
    withFpTrapsMasked([] {
        SDL_DestroyWindow(window);
        return 0;
    });
    window = nullptr;
    stopVideo();
}

void grxWindowService(long timeoutMs) {
    if (window == nullptr) {
        return;
    }
    // Presenting first: its requests to the X server may read events from the
    // connection into SDL's queues, which the pump then empties.
    presentIfDue();
    pumpEvents();
    if (grxInputQueued()) {
        return;
    }
    const Uint64 now = SDL_GetTicks64();
    Uint64 deadline =
        timeoutMs > 0 ? now + static_cast<Uint64>(timeoutMs) : (now / idleStepMs + 1) * idleStepMs;
    if (presentWaiting) {
        deadline = std::min(deadline, lastPresentMs + presentIntervalMs);
    }
    waitUntil(deadline);
    pumpEvents();
    presentIfDue();
}

void grxWakeEventRead() {
    const int fd = wakeFd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        // A full count (never reached) still leaves the descriptor readable.
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
}
