// Fault handlers and guard checks.
#pragma once

#include <cstdint>
#include <string>

void setTrapSetting(); // invalid, divide by zero and overflow trap; the rest masked
void installFaultHandlers();
// Stops the loop with checkpoint = code when the guard cell has changed.
void guardCheck(int16_t code);
// While the main loop runs, a signal from outside (keyboard interrupt,
// termination request, hang-up, or a fault signal another process sent) stops
// the loop at its next test instead of tearing the program down from inside
// the library call it interrupted; a further one is taken at once only when
// the loop has not ended a second later.
void deferStopSignalsToLoopEnd();
// After the loop: reports a deferred signal as the fault handler would have
// (does not return then); otherwise nothing.
void runDeferredFault();
// At the normal end, after the settings have been written: reports the guard
// code that stopped the loop, if any, and waits for a key.
void reportCheckpoint();
// A sound device the user named cannot be found or opened: the card stops,
// the message goes to the terminal, the settings are written, exit code 1.
[[noreturn]] void reportHostAudioFault(const std::string& message);
