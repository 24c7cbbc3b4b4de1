#include "pc/bios_timer.h"

#include "pc/ports.h"

#include <atomic>

namespace {

constexpr uint16_t masterCommandPort = 0x20;
constexpr uint16_t slaveCommandPort = 0xA0;
constexpr uint8_t endOfInterrupt = 0x20;
constexpr uint8_t readInServiceRegister = 0x0B;
constexpr uint8_t readRequestRegister = 0x0A;
constexpr uint32_t ticksPerDay = 0x1800B0;

std::atomic<uint32_t> ticksSinceMidnight{0};

} // namespace

void biosTimerInterrupt() {
    const uint32_t next = ticksSinceMidnight.load(std::memory_order_relaxed) + 1;
    ticksSinceMidnight.store(next == ticksPerDay ? 0 : next, std::memory_order_relaxed);
    outportb(masterCommandPort, endOfInterrupt);
}

void biosUnexpectedInterrupt() {
    // A line of the second controller is in service there as well as on the
    // cascade line of the first; both need their end of interrupt.
    outportb(slaveCommandPort, readInServiceRegister);
    const uint8_t slaveInService = inportb(slaveCommandPort);
    outportb(slaveCommandPort, readRequestRegister);
    if (slaveInService != 0) {
        outportb(slaveCommandPort, endOfInterrupt);
    }
    outportb(masterCommandPort, endOfInterrupt);
}

uint32_t biosTickCount() {
    return ticksSinceMidnight.load(std::memory_order_relaxed);
}
