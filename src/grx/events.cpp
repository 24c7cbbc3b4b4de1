// The mouse pointer and the combined mouse and keyboard event queue.
//
// Every queued event carries the pointer position, buttons and keyboard state
// as they were when it happened, so a key read late still has the Shift it was
// typed with. Flags: GR_M_KEYPRESS for a key, one GR_M_*_DOWN/UP bit for a
// button change, GR_M_MOTION for a move, plus GR_M_MOTION on any event whose
// position differs from the event queued before it. A change of the keyboard
// state alone (Shift or Ctrl pressed or released) is queued with flags 0, so a
// short Ctrl tap between two reads is still seen.
#include <algorithm>
#include <deque>

#include "grx/internal.h"

const GrCursor* grxCursor = nullptr;
bool grxCursorShown = false;
GrMouseEvent grxInput;

namespace {

constexpr int maxQueueSize = 512;

GrMouseEvent queue[maxQueueSize];
int queueHead = 0; // oldest event
int queueCount = 0;
int queueSize = 0; // 0 while the event handling is not installed
bool closeRequested = false;

int lastQueuedX = 0, lastQueuedY = 0;

// Cursors live as long as the program; GrBuildCursor hands out pointers into this.
std::deque<GrCursor> cursors;

GrMouseEvent& newestQueued() {
    return queue[(queueHead + queueCount - 1) % queueSize];
}

} // namespace

void grxQueueInput(int flags, int key) {
    const bool moved = grxInput.x != lastQueuedX || grxInput.y != lastQueuedY;
    if (queueSize == 0 || (flags == GR_M_MOTION && !moved)) {
        return;
    }
    lastQueuedX = grxInput.x;
    lastQueuedY = grxInput.y;
    GrMouseEvent event = grxInput;
    event.flags = flags | (moved ? GR_M_MOTION : 0);
    event.key = key;
    // A run of moves is one event: the program acts on where the pointer is.
    if (flags == GR_M_MOTION && queueCount > 0 && newestQueued().flags == GR_M_MOTION) {
        newestQueued() = event;
        return;
    }
    if (queueCount == queueSize) {
        return; // full: the newest is lost, the order of the rest kept
    }
    queue[(queueHead + queueCount) % queueSize] = event;
    ++queueCount;
}

void grxRequestClose() {
    closeRequested = true;
}

bool grxInputQueued() {
    return queueCount > 0 || closeRequested;
}

void grxPushEvent(const GrMouseEvent& event) {
    grxInput.x = event.x;
    grxInput.y = event.y;
    grxInput.buttons = event.buttons;
    grxInput.kbstat = event.kbstat;
    grxQueueInput(event.flags, event.key);
}

int GrMouseDetect() {
    return grxDriver != GrxDriver::none;
}

void GrMouseInitN(int queueEntries) {
    queueSize = std::clamp(queueEntries, 1, maxQueueSize);
    queueHead = 0;
    queueCount = 0;
    closeRequested = false;
    lastQueuedX = grxInput.x;
    lastQueuedY = grxInput.y;
}

void GrMouseUnInit() {
    queueSize = 0;
    queueCount = 0;
    grxCursorShown = false;
}

void GrMouseGetEventT(int mask, GrMouseEvent* event, long timeoutMs) {
    if (grxDriver == GrxDriver::window) {
        grxWindowService(timeoutMs);
    }
    // Closing the window ends the program as Escape does, ahead of anything queued.
    if (closeRequested) {
        closeRequested = false;
        *event = grxInput;
        event->flags = GR_M_KEYPRESS;
        event->key = 27;
        return;
    }
    while (queueCount > 0) {
        const GrMouseEvent oldest = queue[queueHead];
        queueHead = (queueHead + 1) % queueSize;
        --queueCount;
        if (oldest.flags == 0 || (oldest.flags & mask) != 0) {
            *event = oldest;
            return;
        }
    }
    *event = grxInput;
    event->flags = 0;
    event->key = 0;
}

GrCursor* GrBuildCursor(const char* pixels, int pitch, int width, int height, int xHotSpot,
                        int yHotSpot, const GrColor* table) {
    GrCursor& cursor = cursors.emplace_back();
    cursor.width = std::max(width, 0);
    cursor.height = std::max(height, 0);
    cursor.hotX = xHotSpot;
    cursor.hotY = yHotSpot;
    cursor.colours.assign(static_cast<size_t>(cursor.width) * cursor.height, -1);
    const GrColor tableEntries = table != nullptr ? table[0] : 0;
    for (int y = 0; y < cursor.height; ++y) {
        for (int x = 0; x < cursor.width; ++x) {
            const auto entry = static_cast<unsigned char>(pixels[y * pitch + x]);
            if (entry != 0 && entry <= tableEntries) {
                cursor.colours[static_cast<size_t>(y) * cursor.width + x] =
                    static_cast<int16_t>(table[entry] & 0xFF);
            }
        }
    }
    return &cursor;
}

void GrMouseSetCursor(GrCursor* cursor) {
    grxCursor = cursor;
}

// Only the normal mode (0) is used; the rubber-band modes do not exist here.
void GrMouseSetCursorMode(int /*mode*/) {}

// The pointer is drawn at presentation time, never into the framebuffer, so
// showing and hiding it around drawing costs nothing and leaves no marks.
void GrMouseDisplayCursor() {
    grxCursorShown = true;
}
void GrMouseEraseCursor() {
    grxCursorShown = false;
}
