/*
 * Opens its own Xlib connection to a virtual display and keeps it only when the server offers
 * XTEST. Each method turns a request into XTEST fake events on that connection and then calls
 * XSync, so the server holds the events before the method returns. Both methods return false when
 * there is no connection.
 */
#include "e2e/support/fake_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdlib>

namespace testx {

FakeInput::FakeInput(const VirtualDisplay& display) {
    // A failed display leaves connection_ null, and ok() then reports false.
    if (!display.ok()) {
        return;
    }
    connection_ = XOpenDisplay(display.name().c_str());
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (connection_ != nullptr &&
        !XTestQueryExtension(connection_, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(connection_);
        connection_ = nullptr;
    }
}

FakeInput::~FakeInput() {
    if (connection_ != nullptr) {
        XCloseDisplay(connection_);
    }
}

bool FakeInput::clickInWindow(const std::string& windowId, int x, int y) {
    if (connection_ == nullptr) {
        return false;
    }
    // With base 0, both decimal ids and "0x" hex ids parse; text that does not parse gives 0.
    const Window window = std::strtoul(windowId.c_str(), nullptr, 0);
    const int screen = DefaultScreen(connection_);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // Fake motion takes root coordinates, so the window-relative point is converted first; this
    // fails when the window id is bad.
    if (!XTranslateCoordinates(connection_, window, RootWindow(connection_, screen), x, y, &rootX,
                               &rootY, &child)) {
        return false;
    }
    constexpr unsigned leftButton = 1;
    XTestFakeMotionEvent(connection_, screen, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(connection_, leftButton, True, CurrentTime);
    XTestFakeButtonEvent(connection_, leftButton, False, CurrentTime);
    // The server has taken the events when the round trip returns.
    XSync(connection_, False);
    return true;
}

bool FakeInput::key(const std::string& keyName) {
    if (connection_ == nullptr) {
        return false;
    }
    const KeySym symbol = XStringToKeysym(keyName.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(connection_, symbol);
    // An unknown name gives NoSymbol, and a symbol that no key produces gives keycode 0; both
    // return false without sending anything.
    if (code == 0) {
        return false;
    }
    // The key counts as shifted only when its plain level lacks the symbol and its Shift level has
    // it; Shift_L is then pressed before the key and released after it.
    const bool shifted = XkbKeycodeToKeysym(connection_, code, 0, 0) != symbol &&
                         XkbKeycodeToKeysym(connection_, code, 0, 1) == symbol;
    const KeyCode shift = XKeysymToKeycode(connection_, XK_Shift_L);
    if (shifted) {
        XTestFakeKeyEvent(connection_, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(connection_, code, True, CurrentTime);
    XTestFakeKeyEvent(connection_, code, False, CurrentTime);
    if (shifted) {
        XTestFakeKeyEvent(connection_, shift, False, CurrentTime);
    }
    XSync(connection_, False);
    return true;
}

} // namespace testx
