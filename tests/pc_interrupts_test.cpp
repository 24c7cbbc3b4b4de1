/*
 * Checks the interrupt lock that keeps device-thread handlers out of the main thread's disabled
 * sections. Disables nest, only the outermost enable releases, a stray enable is ignored and
 * disabling waits for a running handler. Disable and enable inside a handler or a signal handler
 * never end an outer section. WaitingDevice stands in for the device thread and shows whether it
 * got the lock; the last tests check the power-on vectors and setVector.
 */
#include "pc/bios_timer.h"
#include "pc/interrupts.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A device thread that tries to take the interrupt lock and reports when it has.
class WaitingDevice {
public:
    // Members are initialised in declaration order, so both atomics exist before the thread,
    // declared last, starts reading them.
    WaitingDevice()
        : thread([this] {
              if (acquireInterruptLock(abandon)) {
                  acquired = true;
                  releaseInterruptLock();
              }
          }) {}
    ~WaitingDevice() {
        // Set before the join; abandon is the flag acquireInterruptLock is handed while the thread
        // waits.
        abandon = true;
        thread.join();
    }
    std::atomic<bool> acquired{false};

private:
    std::atomic<bool> abandon{false};
    std::thread thread;
};

TEST(InterruptLock, DisabledInterruptsHoldTheDevicesUntilEnabled) {
    disableInterrupts();
    WaitingDevice device;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(device.acquired);
    enableInterrupts();
    EXPECT_TRUE(waitFor([&] { return device.acquired.load(); }));
}

TEST(InterruptLock, NestedDisablesComeBackWithTheOutermostEnable) {
    disableInterrupts();
    disableInterrupts();
    WaitingDevice device;
    // Ends only the inner disable, so the lock stays held.
    enableInterrupts();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(device.acquired);
    enableInterrupts();
    EXPECT_TRUE(waitFor([&] { return device.acquired.load(); }));
}

TEST(InterruptLock, AnEnableWithoutDisableChangesNothing) {
    // An enable with nothing to end must leave the count at zero, so that the next disable still
    // holds the lock.
    enableInterrupts();
    {
        WaitingDevice device;
        EXPECT_TRUE(waitFor([&] { return device.acquired.load(); }));
    }
    disableInterrupts();
    WaitingDevice device;
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(device.acquired);
    enableInterrupts();
    EXPECT_TRUE(waitFor([&] { return device.acquired.load(); }));
}

TEST(InterruptLock, DisablingWaitsForTheHandlerThatRuns) {
    std::atomic<bool> handlerRunning{false};
    std::atomic<bool> handlerDone{false};
    std::thread device([&] {
        runAsDevice([&] {
            handlerRunning = true;
            std::this_thread::sleep_for(50ms);
            handlerDone = true;
        });
    });
    ASSERT_TRUE(waitFor([&] { return handlerRunning.load(); }));
    disableInterrupts();
    // disableInterrupts returns only after the handler that had started has finished.
    EXPECT_TRUE(handlerDone);
    enableInterrupts();
    device.join();
}

TEST(InterruptLock, InsideAHandlerDisableAndEnableDoNothing) {
    bool finished = false;
    runAsDevice([&] {
        disableInterrupts();
        enableInterrupts();
        // Still in interrupt context after the inner pair, and no longer once runAsDevice has
        // returned.
        EXPECT_TRUE(inInterruptContext());
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_FALSE(inInterruptContext());
}

std::atomic<int> signalHandlerRuns{0};
void disableInSignalHandler(int) {
    // Runs on the main thread while it may already hold the lock, so this disable has to nest with
    // it.
    disableInterrupts();
    ++signalHandlerRuns;
    enableInterrupts();
}

// The fault handlers disable interrupts first, whatever the main thread was doing.
TEST(InterruptLock, ASignalHandlerCanDisableInsideADisabledSection) {
    signalHandlerRuns = 0;
    std::signal(SIGUSR1, disableInSignalHandler);
    disableInterrupts();
    std::raise(SIGUSR1);
    EXPECT_EQ(signalHandlerRuns, 1);
    WaitingDevice device;
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(device.acquired) << "the handler's enable must not end the outer section";
    enableInterrupts();
    EXPECT_TRUE(waitFor([&] { return device.acquired.load(); }));
    std::signal(SIGUSR1, SIG_DFL);
}

TEST(InterruptLock, ASignalHandlerWaitsForARunningInterruptHandler) {
    signalHandlerRuns = 0;
    std::signal(SIGUSR1, disableInSignalHandler);
    std::atomic<bool> handlerRunning{false};
    std::atomic<bool> handlerDone{false};
    std::thread device([&] {
        runAsDevice([&] {
            handlerRunning = true;
            std::this_thread::sleep_for(50ms);
            handlerDone = true;
        });
    });
    ASSERT_TRUE(waitFor([&] { return handlerRunning.load(); }));
    // raise runs the handler before returning, and the handler's disable must wait for the one
    // running on the other thread.
    std::raise(SIGUSR1);
    EXPECT_EQ(signalHandlerRuns, 1);
    EXPECT_TRUE(handlerDone);
    device.join();
    std::signal(SIGUSR1, SIG_DFL);
}

TEST(Vectors, TheBiosOwnsTheHardwareVectorsAtPowerOn) {
    // At power-on vector 0x08 goes to the BIOS timer and each other hardware vector listed goes to
    // the unexpected-interrupt handler.
    EXPECT_EQ(getVector(0x08), &biosTimerInterrupt);
    for (int vector : {0x09, 0x0D, 0x0F, 0x70, 0x72, 0x77}) {
        EXPECT_EQ(getVector(vector), &biosUnexpectedInterrupt) << vector;
    }
}

void someHandler() {}

TEST(Vectors, ASetVectorIsReadBack) {
    const InterruptHandler previous = getVector(0x60);
    setVector(0x60, someHandler);
    EXPECT_EQ(getVector(0x60), &someHandler);
    // Restored so later tests see the vector as before.
    setVector(0x60, previous);
}

} // namespace
