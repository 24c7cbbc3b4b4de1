// Fault handlers and guard checks.
#pragma once

#include <cstdint>

void setTrapSetting(); // invalid, divide by zero and overflow trap; the rest masked
void installFaultHandlers();
// Stops the loop with checkpoint = code when the guard cell has changed.
void guardCheck(int16_t code);
// At the normal end, after the settings have been written: reports the guard
// code that stopped the loop, if any, and waits for a key.
void reportCheckpoint();
