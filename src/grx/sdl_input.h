// SDL keyboard and mouse events turned into the graphics layer's events.
#pragma once

#include <SDL.h>

#include "grx/internal.h"

// The key code the program reads for a key press: the character (Shift, Caps
// Lock and Ctrl applied as the PC BIOS does, US layout), 0x100 + BIOS scan code
// for an extended key, or 0 for a key that gives none (Shift, Ctrl, Alt, ...).
int grxKeyCode(SDL_Keycode key, Uint16 modifiers);

// Updates the present input state from one SDL keyboard or mouse event and
// queues the matching event; other SDL events are left alone.
void grxTranslateSdlEvent(const SDL_Event& event, const GrxView& view);
