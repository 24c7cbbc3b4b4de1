// The 1 kHz millisecond clock on the interval timer's channel 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/machine.h"

// [ms] The tick count the timer interrupt keeps. Reading it first lets the
// timer serve every tick that has fallen due, so the value read is that of
// the clock at that moment, although no thread wakes for each tick.
class MillisecondCounter {
public:
    uint32_t load() const {
        serveDueTimerTicks();
        return ticks.load();
    }
    operator uint32_t() const { return load(); }
    void store(uint32_t value) { ticks.store(value); }
    MillisecondCounter& operator=(uint32_t value) {
        store(value);
        return *this;
    }
    uint32_t fetch_add(uint32_t count) { return ticks.fetch_add(count); }

private:
    std::atomic<uint32_t> ticks{0};
};

extern MillisecondCounter msCounter; // [ms] ticks since installTimer
extern uint8_t timerChainCountdown;     // ticks until the previous handler is called next

// Hooks vector 8 at about 1000 Hz; returns after the first tick.
void installTimer();
// Standard rate and the previous handler back; does nothing unless installed.
void restoreTimer();
void timerInterruptHandler();
