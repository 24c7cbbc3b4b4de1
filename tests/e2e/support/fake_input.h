// Keys and mouse clicks sent straight into a display's input queue through
// the XTEST extension, as a real keyboard and mouse would give them. Much
// faster than starting an X helper program per event: a storm of hundreds
// of events fits in seconds.
#pragma once

#include <memory>
#include <string>

#include "e2e/support/xdisplay.h"

struct _XDisplay;

namespace testx {

class FakeInput {
public:
    // Opens a connection of its own to display; ok() tells whether it has
    // one and the server offers XTEST.
    explicit FakeInput(const VirtualDisplay& display);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool ok() const { return connection_ != nullptr; }

    // Moves the pointer to (x, y) inside the window (an id as findWindow
    // gives it) and clicks the left button there.
    bool clickInWindow(const std::string& windowId, int x, int y);
    // Presses and releases the key of an X key name ("a", "plus", "Escape",
    // "Prior"), with Shift held when the name is on the key's shifted level.
    bool key(const std::string& keyName);

private:
    _XDisplay* connection_ = nullptr;
};

} // namespace testx
