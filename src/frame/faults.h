// Fault handlers and guard checks.
#pragma once

#include <cstdint>

void setTrapSetting(); // invalid, divide by zero and overflow trap; the rest masked
void installFaultHandlers();
// Stops the loop with checkpoint = code when the guard cell has changed.
void guardCheck(int16_t code);
