#include "pc/machine.h"

#include "pc/dma.h"
#include "pc/host_audio.h"
#include "pc/host_sync.h"
#include "pc/interrupts.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/sound_blaster.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

namespace {

// The device thread wakes when the card wants a round (a block end, a host
// buffer) or when it is kicked, never per timer tick: a wake costs about
// 60 us here, a thousand a second would cost more than all the program's
// work. Ticks are served when somebody looks at the time
// (serveDueTimerTicks) and in the card's rounds; the thread wakes for them by
// itself only this often, for handlers that count ticks nobody reads.
constexpr int64_t timerRoundNs = 100'000'000;
// A device that wants another round at once right after one (the card while
// it holds blocks back for the program, which wakes nobody when it takes one)
// is looked at this often instead of being spun on.
constexpr int64_t pollRoundNs = 10'000'000;

// The name the thread shows in /proc (and in scripts/measure-cpu.sh).
constexpr const char* deviceThreadName = "pc-devices";

std::atomic<bool> poweredOn{false};
bool poweringOn = false;
bool deviceThreadRunning = false;
pthread_t deviceThread;
std::atomic<bool> stopDeviceThread{false};
std::atomic<int32_t> kickCount{0};

void serveTimerTicksUntil(int64_t limitNs) {
    while (nextTimerTickNs() <= limitNs) {
        countTimerTick();
        raiseIrq(0);
        deliverInterrupts();
    }
}

// In time order: ticks before the card's block end come before its interrupt,
// so the card's handler reads the millisecond count of the moment the block ended.
// First come requests held until the main loop unmasked their line.
void runDevices(int64_t nowNs) {
    deliverInterrupts();
    serveTimerTicksUntil(std::min(nowNs, soundCardBlockEndNs(nowNs)));
    runSoundCard(nowNs);
    serveTimerTicksUntil(nowNs);
}

void* runDeviceThread(void*) {
    // Threads inherit the main thread's floating-point traps; handlers run
    // here with them masked, as the program's own code never sees them.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    for (;;) {
        const int32_t kicksSeen = kickCount.load();
        if (!acquireInterruptLock(stopDeviceThread)) {
            break;
        }
        const int64_t nowNs = monotonicNs();
        runDevices(nowNs);
        const int64_t cardNs = soundCardNextRoundNs(nowNs);
        const int64_t nextNs = std::min(std::max(nextTimerTickNs(), nowNs + timerRoundNs),
                                        cardNs <= nowNs ? nowNs + pollRoundNs : cardNs);
        const bool deviceInterruptServed = takeDeviceInterruptServed();
        releaseInterruptLock();
        if (deviceInterruptServed) {
            notifyDeviceInterruptListener();
        }
        if (stopDeviceThread.load()) {
            break;
        }
        futexWait(kickCount, kicksSeen, std::max<int64_t>(nextNs - monotonicNs(), 0));
    }
    return nullptr;
}

void startDeviceThread() {
    // Created with every signal blocked, so terminal and kill signals always
    // reach the main thread.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    deviceThreadRunning = pthread_create(&deviceThread, nullptr, runDeviceThread, nullptr) == 0;
    if (deviceThreadRunning) {
        pthread_setname_np(deviceThread, deviceThreadName);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

void ensurePcPoweredOn() {
    if (poweredOn.load() || poweringOn) {
        return;
    }
    poweringOn = true;
    powerOnInterruptControllers();
    powerOnDmaControllers();
    powerOnIntervalTimer(monotonicNs());
    powerOnSoundCard();
    poweredOn.store(true);
    startDeviceThread();
    std::atexit(powerOffPc);
}

void powerOffPc() {
    if (deviceThreadRunning) {
        stopDeviceThread.store(true);
        kickDeviceThread();
        pthread_join(deviceThread, nullptr);
        deviceThreadRunning = false;
    }
    closeHostAudio();
}

void serveDueTimerTicks() {
    if (!poweredOn.load() || stopDeviceThread.load()) {
        return;
    }
    const int64_t nowNs = monotonicNs();
    if (nextTimerTickDueNs() > nowNs || !acquireInterruptLockUnlessDisabled()) {
        return;
    }
    serveTimerTicksUntil(std::min(nowNs, soundCardBlockEndNs(nowNs)));
    releaseInterruptLock();
}

void kickDeviceThread() {
    kickCount.fetch_add(1);
    futexWakeAll(kickCount);
}

int64_t deviceThreadCpuNs() {
    clockid_t clock;
    timespec used{};
    if (!deviceThreadRunning || pthread_getcpuclockid(deviceThread, &clock) != 0 ||
        clock_gettime(clock, &used) != 0) {
        return 0;
    }
    return int64_t{used.tv_sec} * 1'000'000'000 + used.tv_nsec;
}
