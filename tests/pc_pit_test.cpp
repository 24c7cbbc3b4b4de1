#include "pc/pit.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono_literals;

int64_t periodNs() {
    disableInterrupts();
    const int64_t period = timerPeriodNs();
    enableInterrupts();
    return period;
}

void loadCounter0(uint8_t control, std::initializer_list<uint8_t> bytes) {
    outportb(0x43, control);
    for (uint8_t byte : bytes) {
        outportb(0x40, byte);
    }
}

class IntervalTimerTest : public testing::Test {
protected:
    void TearDown() override { loadCounter0(0x36, {0x00, 0x00}); }
};

TEST_F(IntervalTimerTest, RunsAtTheBiosRateAfterPowerOn) {
    inportb(0x40); // powers the PC on
    EXPECT_NEAR(periodNs(), 54'925'402, 1);
}

TEST_F(IntervalTimerTest, TheDivisorSetsThePeriod) {
    loadCounter0(0x36, {0xA9, 0x04});
    EXPECT_NEAR(periodNs(), 999'848, 1);
    loadCounter0(0x16, {100}); // low byte only
    EXPECT_NEAR(periodNs(), 83'810, 1);
    loadCounter0(0x26, {0x01}); // high byte only: 256
    EXPECT_NEAR(periodNs(), 214'553, 1);
    loadCounter0(0x36, {0x00, 0x00}); // 0 counts as 65536
    EXPECT_NEAR(periodNs(), 54'925'402, 1);
}

TEST_F(IntervalTimerTest, OtherCountersLeaveChannel0Alone) {
    loadCounter0(0x36, {0xA9, 0x04});
    outportb(0x43, 0xB6); // counter 2, the speaker
    outportb(0x42, 0x34);
    outportb(0x42, 0x12);
    EXPECT_NEAR(periodNs(), 999'848, 1);
}

std::atomic<int> ticks{0};
void countTick() {
    ++ticks;
    outportb(0x20, 0x20);
}

// Ticks come in rounds of several milliseconds but none is lost: after a
// stretch of time, the count matches it to within a round and a host stall.
TEST_F(IntervalTimerTest, IrqZeroCountsOneTickPerPeriod) {
    const InterruptHandler previous = getVector(0x08);
    setVector(0x08, countTick);
    loadCounter0(0x36, {0xA9, 0x04});
    ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(400ms);
    const int counted = ticks;
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    loadCounter0(0x36, {0x00, 0x00});
    setVector(0x08, previous);
    EXPECT_LE(counted, elapsedMs + 1);
    EXPECT_GE(counted, elapsedMs - 130);
}

// Ticks wait to be served until somebody looks at the time or the device
// thread comes round; reprogramming the timer serves those due first.
TEST_F(IntervalTimerTest, ReprogrammingLosesNoTickThatFellDue) {
    const InterruptHandler previous = getVector(0x08);
    setVector(0x08, countTick);
    loadCounter0(0x36, {0xA9, 0x04});
    const int before = ticks;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(60ms);
    const auto end = std::chrono::steady_clock::now();
    loadCounter0(0x36, {0x00, 0x00});
    const int counted = ticks - before;
    setVector(0x08, previous);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
    EXPECT_GE(counted, elapsedMs - 1);
}

} // namespace
