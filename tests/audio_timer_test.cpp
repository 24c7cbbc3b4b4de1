/*
 * Tests the millisecond timer. installTimer hooks vector 8 and reprograms counter 0, msCounter
 * counts one per millisecond, and every 55th tick is passed on to the handler that was there
 * before. restoreTimer puts the counter and vector back once, writing nothing when there is
 * nothing to undo. TimerTest saves vector 8 in SetUp and sets it back in TearDown, since several
 * tests plant previousHandler there.
 */
#include "audio/timer.h"
#include "pc/pit.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// Stands in for the system's timer handler: notes the count at each chained
// tick and ends the interrupt, as the BIOS's handler does.
std::atomic<int> chainedTicks{0};
uint32_t chainedAt[8];
// Records the count only at the first eight chained ticks, the size of chainedAt, then writes 0x20
// to port 0x20 to end the interrupt.
void previousHandler() {
    const int n = chainedTicks++;
    if (n < 8) {
        chainedAt[n] = msCounter.load();
    }
    outportb(0x20, 0x20);
}

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        previous = getVector(0x08);
        chainedTicks = 0;
    }
    void TearDown() override {
        restoreTimer();
        setVector(0x08, previous);
    }
    InterruptHandler previous = nullptr;
};

TEST_F(TimerTest, ChainsToThePreviousHandlerEvery55thTick) {
    // The countdown and previousHandler are set before the install, so the timer chains to this
    // handler.
    timerChainCountdown = 55;
    setVector(0x08, previousHandler);
    installTimer();
    ASSERT_TRUE(waitFor([] { return msCounter.load() >= 170; }));
    // Restoring before the check stops further chaining: 55, 110 and 165 are the only multiples of
    // 55 up to 170.
    restoreTimer();
    ASSERT_EQ(chainedTicks, 3);
    EXPECT_EQ(chainedAt[0], 55u);
    EXPECT_EQ(chainedAt[1], 110u);
    EXPECT_EQ(chainedAt[2], 165u);
}

TEST_F(TimerTest, InstallReturnsAfterTheFirstTick) {
    installTimer();
    EXPECT_GE(msCounter.load(), 1u);
    EXPECT_EQ(getVector(0x08), &timerInterruptHandler);
}

TEST_F(TimerTest, CountsMillisecondsAtTheTimersPace) {
    installTimer();
    const uint32_t first = msCounter.load();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    const uint32_t counted = msCounter.load() - first;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // Never more than the wall clock plus 2 ms, with up to 130 ms fewer allowed.
    EXPECT_LE(counted, elapsedMs + 2);
    EXPECT_GE(counted, elapsedMs - 130); // a round and a host stall
}

// No thread wakes per tick: the ticks due are counted when the counter is
// read, so two reads are as far apart as the clock between them, however
// long the device thread sleeps and whatever the host stalls.
TEST_F(TimerTest, AReadSeesEveryTickThatFellDueBeforeIt) {
    installTimer();
    // Short, medium and long pauses, since the ticks due are counted only when the counter is
    // read.
    for (const auto pause : {3ms, 30ms, 70ms}) {
        const uint32_t first = msCounter.load();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(pause);
        const auto end = std::chrono::steady_clock::now();
        const uint32_t counted = msCounter.load() - first;
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
        EXPECT_GE(counted, elapsedMs - 1) << "after " << pause.count() << " ms";
    }
}

TEST_F(TimerTest, InstallAndRestoreProgramCounter0) {
    PortRecorder recorder;
    installTimer();
    restoreTimer();
    Writes timerWrites;
    for (auto write : recorder.writes(false)) {
        if (write.first == 0x40 || write.first == 0x43) {
            timerWrites.push_back(write);
        }
    }
    // Mode 0x36, then the divisor low byte and high byte. 0x04A9 is 1193, about 1 ms at the PIT's
    // 1193182 Hz. The restore writes divisor 0, which counter 0 takes as 65536.
    const Writes expected = {{0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04},
                             {0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}};
    EXPECT_EQ(timerWrites, expected);
    EXPECT_EQ(getVector(0x08), previous);
    disableInterrupts();
    // 65536 / 1193182 Hz is 54.925 ms, the period after the restore.
    EXPECT_NEAR(timerPeriodNs(), 54'925'402, 1);
    enableInterrupts();
}

TEST_F(TimerTest, RestoreWithoutInstallChangesNothing) {
    PortRecorder recorder;
    setVector(0x08, previousHandler);
    // With nothing installed, a restore writes no port and leaves the planted vector alone.
    restoreTimer();
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(getVector(0x08), &previousHandler);
}

TEST_F(TimerTest, ASecondRestoreChangesNothing) {
    installTimer();
    restoreTimer();
    // Planted after the first restore, so the second restore must not overwrite it.
    setVector(0x08, previousHandler);
    PortRecorder recorder;
    restoreTimer();
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(getVector(0x08), &previousHandler);
}

} // namespace
