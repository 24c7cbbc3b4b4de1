// The 1 kHz millisecond clock on the interval timer's channel 0.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> msCounter; // [ms] ticks since installTimer
extern uint8_t timerChainCountdown;     // ticks until the previous handler is called next

// Hooks vector 8 at about 1000 Hz; returns after the first tick.
void installTimer();
// Standard rate and the previous handler back; does nothing unless installed.
void restoreTimer();
void timerInterruptHandler();
