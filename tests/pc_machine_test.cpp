#include "pc/machine.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace testcard;

std::atomic<int> listenerCalls{0};
void countListenerCall() {
    ++listenerCalls;
}

std::atomic<int> ticks{0};
void countTick() {
    ++ticks;
    outportb(0x20, 0x20);
}

void setFastTimer(bool fast) {
    outportb(0x43, 0x36);
    outportb(0x40, fast ? 0xA9 : 0x00);
    outportb(0x40, fast ? 0x04 : 0x00);
}

TEST(Machine, TimerTicksWakeNobodyButCardInterruptsDo) {
    listenerCalls = 0;
    setDeviceInterruptListener(countListenerCall);
    setFastTimer(true);
    std::this_thread::sleep_for(100ms);
    setFastTimer(false);
    EXPECT_EQ(listenerCalls, 0);

    const Rings rings = allocateRings(256);
    const InterruptHandler previous = hookCard(countingHandler);
    startFullDuplex(32000, 256, rings);
    EXPECT_TRUE(waitFor([] { return listenerCalls >= 3; }));
    unhookCard(previous);
    freeRings(rings);
    setDeviceInterruptListener(nullptr);
}

// A line of /proc's status file for one thread, or -1.
long long taskStatusValue(const std::string& task, const std::string& key) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

std::string deviceThreadTask() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "pc-devices") {
            return task.path().filename();
        }
    }
    return "";
}

// A wake costs about as much as the program's own work: with only the 1 kHz
// timer running, the device thread sleeps through the ticks (they are served
// when somebody reads the time) and wakes about ten times a second. A fresh
// process, so that no card started by another test wakes it.
TEST(Machine, TheDeviceThreadSleepsThroughTimerTicks) {
    EXPECT_EXIT(
        {
            setFastTimer(true);
            const std::string task = deviceThreadTask();
            const long long before = taskStatusValue(task, "voluntary_ctxt_switches");
            std::this_thread::sleep_for(1s);
            const long long wakes = taskStatusValue(task, "voluntary_ctxt_switches") - before;
            std::fprintf(stderr, "%lld wakes\n", wakes);
            std::_Exit(!task.empty() && before >= 0 && wakes <= 30 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// The bits of a signal set in /proc's hexadecimal form, for one thread.
uint64_t blockedSignals(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) {
            return std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return 0;
}

TEST(Machine, OnlyTheMainThreadTakesSignals) {
    const Rings rings = allocateRings(256);
    const InterruptHandler previous = hookCard(countingHandler);
    startFullDuplex(32000, 256, rings); // host audio threads too, where there is host audio
    ASSERT_TRUE(waitFor([] { return captureInterrupts >= 1; }));
    int otherThreads = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string id = task.path().filename();
        if (id == std::to_string(getpid())) {
            continue;
        }
        ++otherThreads;
        for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGUSR1}) {
            EXPECT_TRUE(blockedSignals(id) & (uint64_t{1} << (signal - 1)))
                << "thread " << id << " takes signal " << signal;
        }
    }
    EXPECT_GE(otherThreads, 1);
    unhookCard(previous);
    freeRings(rings);
}

std::atomic<int> divisions{0};
void divideByZeroTick() {
    volatile float zero = 0.0f;
    volatile float quotient = 1.0f / zero;
    divisions += quotient > 0.0f;
    outportb(0x20, 0x20);
}

// The program runs with floating-point traps on; handlers on the device
// thread must not trip over them.
TEST(Machine, HandlersRunWithFloatingPointTrapsMasked) {
    EXPECT_EXIT(
        {
            feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
            setVector(0x08, divideByZeroTick); // powers the PC on with the traps enabled
            setFastTimer(true);
            waitFor([] { return divisions >= 5; });
            std::_Exit(divisions >= 5 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Machine, PoweringOffStopsTheInterrupts) {
    EXPECT_EXIT(
        {
            setVector(0x08, countTick);
            setFastTimer(true);
            waitFor([] { return ticks >= 5; });
            const int64_t usedNs = deviceThreadCpuNs();
            powerOffPc();
            const int atPowerOff = ticks;
            std::this_thread::sleep_for(50ms);
            std::_Exit(usedNs > 0 && ticks == atPowerOff ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
