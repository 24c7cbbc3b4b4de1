/*
 * Speeds timer counter 0 to about 1 kHz so that each interrupt adds one to msCounter, handing
 * every 55th tick to the handler it replaced; restoreTimer puts back the standard divisor and that
 * handler.
 */
#include "audio/timer.h"

#include "pc/interrupts.h"
#include "pc/ports.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint8_t timerVector = 0x08;
constexpr uint16_t timerControlPort = 0x43;
constexpr uint16_t timerCounter0Port = 0x40;
// Counter 0, low byte then high byte, mode 3 (square wave), binary counting.
constexpr uint8_t counter0SquareWave = 0x36;
constexpr uint16_t oneMillisecondDivisor = 0x04A9; // 1193182 Hz / 1193
constexpr uint16_t standardDivisor = 0x0000;       // 65536: 18.2 Hz
// 55 ticks of about 1 ms match the 54.9 ms period of the standard tick, which keeps the chained
// handler near its usual 18.2 Hz.
constexpr uint8_t ticksPerChainedTick = 55;
constexpr uint16_t masterCommandPort = 0x20;
constexpr uint8_t endOfInterrupt = 0x20;

InterruptHandler previousTimerHandler = nullptr;
bool timerInstalled = false;

void setTimerDivisor(uint16_t divisor) {
    outportb(timerControlPort, counter0SquareWave);
    outportb(timerCounter0Port, divisor & 0xFF);
    outportb(timerCounter0Port, divisor >> 8);
}

} // namespace

uint8_t timerChainCountdown = ticksPerChainedTick;

void timerInterruptHandler() {
    msCounter.fetch_add(1);
    if (--timerChainCountdown == 0) {
        timerChainCountdown = ticksPerChainedTick;
        // The previous handler ends the interrupt itself.
        previousTimerHandler();
        return;
    }
    outportb(masterCommandPort, endOfInterrupt);
}

void installTimer() {
    previousTimerHandler = getVector(timerVector);
    setVector(timerVector, timerInterruptHandler);
    timerInstalled = true;
    setTimerDivisor(oneMillisecondDivisor);
    enableInterrupts();
    msCounter.store(0);
    // Returns only after the first tick has been counted, so callers start from a running counter.
    while ((msCounter.load() & 0xFFFF) < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void restoreTimer() {
    // A second call, or one made before installTimer, changes nothing.
    if (!timerInstalled) {
        return;
    }
    setTimerDivisor(standardDivisor);
    setVector(timerVector, previousTimerHandler);
    timerInstalled = false;
}
