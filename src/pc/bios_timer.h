// The virtual BIOS's handlers for hardware interrupts: the timer tick (IRQ 0,
// vector 8) that keeps the time of day, and a catch-all for the other lines
// that only ends the interrupt, as a BIOS does for interrupts nobody expects.
#pragma once

#include <cstdint>

void biosTimerInterrupt();
void biosUnexpectedInterrupt();

// [ticks] since midnight at 1193182 / 65536 Hz, as the BIOS data area keeps it.
uint32_t biosTickCount();
