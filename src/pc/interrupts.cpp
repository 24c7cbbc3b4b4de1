#include "pc/interrupts.h"

#include "pc/bios_timer.h"
#include "pc/host_sync.h"
#include "pc/machine.h"

#include <array>
#include <sched.h>

namespace {

// The interrupt lock. 0: free, interrupts enabled. n > 0: the main thread has
// disabled interrupts n times over. -1: a device thread is running handlers.
std::atomic<int32_t> lockWord{0};
std::atomic<int32_t> lockWaiters{0};
thread_local bool holdsLockAsDevice = false;

// A device thread that waits for interrupts to come back looks at its abandon
// flag this often, since nobody wakes it when it is told to stop.
constexpr int64_t abandonCheckNs = 50'000'000;

std::atomic<void (*)()> interruptListener{nullptr};
std::atomic<int> listenerCallsRunning{0};

constexpr uint8_t firstMasterVector = 0x08;
constexpr uint8_t firstSlaveVector = 0x70;

// At power-on the BIOS owns every hardware interrupt vector.
constexpr std::array<InterruptHandler, 256> biosVectors() {
    std::array<InterruptHandler, 256> vectors{};
    for (int line = 0; line < 8; ++line) {
        vectors[firstMasterVector + line] = biosUnexpectedInterrupt;
        vectors[firstSlaveVector + line] = biosUnexpectedInterrupt;
    }
    vectors[firstMasterVector] = biosTimerInterrupt;
    return vectors;
}

constinit std::array<InterruptHandler, 256> vectorTable = biosVectors();

void waitWhileLockIs(int32_t observed, int64_t timeoutNs) {
    lockWaiters.fetch_add(1);
    futexWait(lockWord, observed, timeoutNs);
    lockWaiters.fetch_sub(1);
}

void wakeLockWaiters() {
    if (lockWaiters.load() > 0) {
        futexWakeAll(lockWord);
    }
}

} // namespace

void disableInterrupts() {
    if (holdsLockAsDevice) {
        return;
    }
    // Timer ticks that fell due before interrupts go off are served first,
    // as they would have been on time: the device thread does not wake for each.
    if (lockWord.load() == 0) {
        serveDueTimerTicks();
    }
    for (;;) {
        int32_t observed = lockWord.load();
        if (observed >= 0) {
            if (lockWord.compare_exchange_weak(observed, observed + 1)) {
                return;
            }
            continue;
        }
        waitWhileLockIs(observed, -1);
    }
}

void enableInterrupts() {
    if (holdsLockAsDevice) {
        return;
    }
    int32_t observed = lockWord.load();
    while (observed > 0 && !lockWord.compare_exchange_weak(observed, observed - 1)) {
    }
    if (observed == 1) {
        wakeLockWaiters();
    }
}

bool acquireInterruptLock(const std::atomic<bool>& abandon) {
    for (;;) {
        if (abandon.load()) {
            return false;
        }
        int32_t expected = 0;
        if (lockWord.compare_exchange_strong(expected, -1)) {
            holdsLockAsDevice = true;
            return true;
        }
        waitWhileLockIs(expected, abandonCheckNs);
    }
}

bool acquireInterruptLockUnlessDisabled() {
    if (holdsLockAsDevice) {
        return false;
    }
    for (;;) {
        int32_t expected = 0;
        if (lockWord.compare_exchange_strong(expected, -1)) {
            holdsLockAsDevice = true;
            return true;
        }
        if (expected > 0) {
            return false;
        }
        waitWhileLockIs(expected, -1);
    }
}

void releaseInterruptLock() {
    holdsLockAsDevice = false;
    lockWord.store(0);
    wakeLockWaiters();
}

bool inInterruptContext() {
    return holdsLockAsDevice;
}

InterruptHandler getVector(uint8_t vector) {
    return std::atomic_ref<InterruptHandler>(vectorTable[vector]).load();
}

void setVector(uint8_t vector, InterruptHandler handler) {
    std::atomic_ref<InterruptHandler>(vectorTable[vector]).store(handler);
}

void setDeviceInterruptListener(void (*listener)()) {
    interruptListener.store(listener);
    // A call that loaded the previous listener may still be running; it is
    // short (it wakes the event read) and never waits on this thread.
    while (listenerCallsRunning.load() > 0) {
        sched_yield();
    }
}

void notifyDeviceInterruptListener() {
    listenerCallsRunning.fetch_add(1);
    if (void (*listener)() = interruptListener.load()) {
        listener();
    }
    listenerCallsRunning.fetch_sub(1);
}
