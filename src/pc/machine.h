// The virtual PC as a whole: powering it on (devices on the bus, the device
// thread running) and off, and the device thread that moves its clocks.
#pragma once

#include <cstdint>

// Powers the PC on at the first port access (the bus calls it); powering off
// is registered with the exit list then. Main thread only.
void ensurePcPoweredOn();
// Stops the device thread and closes the host audio; ports still answer but no
// interrupts come any more.
void powerOffPc();

// Brings the interval timer up to date: serves, in interrupt context, the
// ticks that have fallen due (up to a card block end still to be served,
// which the device thread serves in order with its ticks). Called whenever
// the program looks at the time and before interrupts are disabled, so that
// no tick is seen late although no thread wakes for each tick. Does nothing
// while interrupts are disabled, in interrupt context or before power-on.
void serveDueTimerTicks();

// Makes the device thread look at its devices now, e.g. after the timer was
// reprogrammed or a transfer started. Safe in a signal handler.
void kickDeviceThread();

// [ns] CPU time the device thread has used since power-on; 0 while off.
int64_t deviceThreadCpuNs();
