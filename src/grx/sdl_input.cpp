/*
 * Turns SDL keyboard and mouse events into the graphics layer's input state (grxInput) and its
 * event queue. Pointer positions go through the view into framebuffer coordinates. SDL's button
 * masks are remapped to the program's bits. Key presses become a character, with Shift, Caps Lock
 * and Ctrl applied for the US layout, or 0x100 plus a BIOS scan code for keys that have no
 * character. A change of Shift or Ctrl alone still queues an event, so the new keyboard state gets
 * read.
 */
#include "grx/sdl_input.h"

#include <cstring>

namespace {

// Added to a scan code, this keeps extended codes above every 8-bit character. Up, for example, is
// 0x100 + 0x48 = 0x148.
constexpr int extendedKey = 0x100;

// BIOS scan codes of the keys that give no character.
constexpr int scanF1 = 0x3B; // F1..F10 are 0x3B..0x44
constexpr int scanHome = 0x47;
constexpr int scanUp = 0x48;
constexpr int scanPageUp = 0x49;
constexpr int scanLeft = 0x4B;
constexpr int scanKeypadCentre = 0x4C;
constexpr int scanRight = 0x4D;
constexpr int scanEnd = 0x4F;
constexpr int scanDown = 0x50;
constexpr int scanPageDown = 0x51;
constexpr int scanInsert = 0x52;
constexpr int scanDelete = 0x53;
// F11 and F12 lie outside the consecutive F1..F10 run, so grxKeyCode lists them one by one.
constexpr int scanF11 = 0x85;
constexpr int scanF12 = 0x86;

// Shifted characters of the US layout's non-letter keys.
constexpr const char* unshiftedKeys = "`1234567890-=[]\\;',./";
constexpr const char* shiftedKeys = "~!@#$%^&*()_+{}|:\"<>?";

// Only the Shift sides and Ctrl are reported. Alt and Caps Lock changes leave kbstat as it was, so
// they never count as a keyboard-state change.
int kbstatOf(Uint16 modifiers) {
    int kbstat = 0;
    if (modifiers & KMOD_RSHIFT) {
        kbstat |= GR_KB_RIGHTSHIFT;
    }
    if (modifiers & KMOD_LSHIFT) {
        kbstat |= GR_KB_LEFTSHIFT;
    }
    if (modifiers & KMOD_CTRL) {
        kbstat |= GR_KB_CTRL;
    }
    return kbstat;
}

// SDL's button masks are left 1, middle 2, right 4; the program's left 1, right 2, middle 4.
int buttonBit(Uint8 sdlButton) {
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return GR_M_LEFT;
    case SDL_BUTTON_RIGHT:
        return GR_M_RIGHT;
    case SDL_BUTTON_MIDDLE:
        return GR_M_MIDDLE;
    default:
        return 0;
    }
}
// Each of the three known buttons is tested in SDL's mask and mapped to its program bit; any other
// button held is dropped.
int buttonsOf(Uint32 sdlMask) {
    int buttons = 0;
    for (Uint8 b : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
        if (sdlMask & SDL_BUTTON(b)) {
            buttons |= buttonBit(b);
        }
    }
    return buttons;
}
// The bit must come from buttonBit and be nonzero. Any value other than left or right is treated
// as middle.
int buttonChangeFlag(int bit, bool down) {
    switch (bit) {
    case GR_M_LEFT:
        return down ? GR_M_LEFT_DOWN : GR_M_LEFT_UP;
    case GR_M_RIGHT:
        return down ? GR_M_RIGHT_DOWN : GR_M_RIGHT_UP;
    default:
        return down ? GR_M_MIDDLE_DOWN : GR_M_MIDDLE_UP;
    }
}

// The keypad gives digits with Num Lock (Shift inverts it) and otherwise the
// cursor keys; 0 when the key is not one of these.
int keypadCode(SDL_Keycode key, bool digits) {
    struct KeypadKey {
        SDL_Keycode key;
        char digit;
        int scan;
    };
    // Num Lock off, 8 gives 0x100 + 0x48 (Up); with digits it gives '8'.
    static constexpr KeypadKey keypad[] = {
        {SDLK_KP_0, '0', scanInsert},      {SDLK_KP_1, '1', scanEnd},
        {SDLK_KP_2, '2', scanDown},        {SDLK_KP_3, '3', scanPageDown},
        {SDLK_KP_4, '4', scanLeft},        {SDLK_KP_5, '5', scanKeypadCentre},
        {SDLK_KP_6, '6', scanRight},       {SDLK_KP_7, '7', scanHome},
        {SDLK_KP_8, '8', scanUp},          {SDLK_KP_9, '9', scanPageUp},
        {SDLK_KP_PERIOD, '.', scanDelete},
    };
    for (const KeypadKey& k : keypad) {
        if (k.key == key) {
            return digits ? k.digit : extendedKey + k.scan;
        }
    }
    return 0;
}

// The caller passes only printable ASCII. With Ctrl, a letter becomes 1..26. Otherwise it is upper
// case when exactly one of Shift and Caps Lock is on, so Shift with Caps Lock gives lower case.
// Caps Lock never changes non-letters.
int characterCode(SDL_Keycode key, bool shift, bool ctrl, bool capsLock) {
    if (key >= 'a' && key <= 'z') {
        if (ctrl) {
            return key - 'a' + 1; // Ctrl+A is 1, as the BIOS gives it
        }
        return (shift != capsLock) ? key - 'a' + 'A' : key;
    }
    // The key > 0 test keeps strchr from matching the string's terminating NUL.
    if (shift && key > 0 && key < 0x80) {
        if (const char* at = std::strchr(unshiftedKeys, static_cast<char>(key))) {
            return shiftedKeys[at - unshiftedKeys];
        }
    }
    return key;
}

// Window positions outside the view clamp to the framebuffer's nearest edge, so the pointer always
// stays inside it.
void setPointer(int windowX, int windowY, const GrxView& view) {
    grxInput.x = grxFrameX(view, windowX);
    grxInput.y = grxFrameY(view, windowY);
}

} // namespace

int grxKeyCode(SDL_Keycode key, Uint16 modifiers) {
    const bool shift = modifiers & KMOD_SHIFT;
    // The keypad is tried first. Num Lock XOR Shift picks digits: with Num Lock on and Shift held,
    // keypad 4 gives Left.
    if (const int code = keypadCode(key, ((modifiers & KMOD_NUM) != 0) != shift)) {
        return code;
    }
    switch (key) {
    case SDLK_ESCAPE:
        return 27;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return 13;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_TAB:
        return 9;
    case SDLK_KP_PLUS:
        return '+';
    case SDLK_KP_MINUS:
        return '-';
    case SDLK_KP_MULTIPLY:
        return '*';
    case SDLK_KP_DIVIDE:
        return '/';
    case SDLK_UP:
        return extendedKey + scanUp;
    case SDLK_DOWN:
        return extendedKey + scanDown;
    case SDLK_LEFT:
        return extendedKey + scanLeft;
    case SDLK_RIGHT:
        return extendedKey + scanRight;
    case SDLK_PAGEUP:
        return extendedKey + scanPageUp;
    case SDLK_PAGEDOWN:
        return extendedKey + scanPageDown;
    case SDLK_HOME:
        return extendedKey + scanHome;
    case SDLK_END:
        return extendedKey + scanEnd;
    case SDLK_INSERT:
        return extendedKey + scanInsert;
    case SDLK_DELETE:
        return extendedKey + scanDelete;
    case SDLK_F11:
        return extendedKey + scanF11;
    case SDLK_F12:
        return extendedKey + scanF12;
    default:
        break;
    }
    // SDL's F1..F10 codes are consecutive, so F3 maps to 0x100 + 0x3B + 2 = 0x13D.
    if (key >= SDLK_F1 && key <= SDLK_F10) {
        return extendedKey + scanF1 + (key - SDLK_F1);
    }
    // Only printable ASCII gets a character. Every other key, such as a modifier, gives 0.
    if (key >= ' ' && key < 0x7F) {
        return characterCode(key, shift, modifiers & KMOD_CTRL, modifiers & KMOD_CAPS);
    }
    return 0;
}

void grxTranslateSdlEvent(const SDL_Event& event, const GrxView& view) {
    switch (event.type) {
    case SDL_MOUSEMOTION:
        setPointer(event.motion.x, event.motion.y, view);
        // Motion takes the whole button state from SDL rather than updating it bit by bit.
        grxInput.buttons = buttonsOf(event.motion.state);
        grxQueueInput(GR_M_MOTION, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int bit = buttonBit(event.button.button);
        // Buttons other than the three known ones are ignored entirely: the pointer is not updated
        // either.
        if (bit == 0) {
            break;
        }
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        setPointer(event.button.x, event.button.y, view);
        // A press or release changes only its own bit in the held buttons.
        grxInput.buttons = down ? (grxInput.buttons | bit) : (grxInput.buttons & ~bit);
        grxQueueInput(buttonChangeFlag(bit, down), 0);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // kbstat is refreshed on both press and release. A release never yields a key code.
        const int kbstat = kbstatOf(event.key.keysym.mod);
        const bool kbstatChanged = kbstat != grxInput.kbstat;
        grxInput.kbstat = kbstat;
        const int code =
            event.type == SDL_KEYDOWN ? grxKeyCode(event.key.keysym.sym, event.key.keysym.mod) : 0;
        if (code != 0) {
            grxQueueInput(GR_M_KEYPRESS, code);
        } else if (kbstatChanged) {
            grxQueueInput(0, 0);
        }
        break;
    }
    default:
        break;
    }
}
