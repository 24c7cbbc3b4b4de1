// Channel 0 of the 8254 interval timer (ports 0x40 and 0x43): IRQ 0 at
// 1193182 / divisor Hz, 18.2 Hz after power-on (divisor 65536).
#pragma once

#include <cstdint>

constexpr int64_t timerInputHz = 1193182;

// Claims the timer's ports; the first period starts at nowNs.
void powerOnIntervalTimer(int64_t nowNs);

// [ns] When IRQ 0 fires next, readable without the interrupt lock: whoever
// looks at the time can tell cheaply whether a tick is due.
int64_t nextTimerTickDueNs();

// Under the interrupt lock.
int64_t nextTimerTickNs(); // [ns] monotonic time at which IRQ 0 fires next
void countTimerTick();     // that tick has been raised
int64_t timerPeriodNs();
