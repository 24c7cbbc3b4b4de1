#include "pc/pit.h"

#include "pc/host_sync.h"
#include "pc/machine.h"
#include "pc/ports.h"

#include <atomic>

namespace {

constexpr uint16_t counter0Port = 0x40;
constexpr uint16_t controlPort = 0x43;

// Control word: bits 7-6 counter (0-2; 3 is read-back), bits 5-4 access
// (00 latch, 01 low byte, 10 high byte, 11 low then high), bits 3-1 mode, bit 0 BCD.
// Only counter 0 drives anything here (counter 1 refreshed memory, counter 2 is
// the speaker), and every mode is taken as a periodic rate generator, which is
// how the BIOS and the program run it. Counter read-back is not modelled:
// nothing reads the counter.
constexpr int accessLowByte = 1;
constexpr int accessHighByte = 2;
constexpr int accessLowThenHigh = 3;

constexpr int64_t nsPerSecond = 1'000'000'000;

std::atomic<int64_t> nextTickDueNs{0};
void noteNextTick();

class IntervalTimer final : public PortDevice {
public:
    uint32_t divisor = 0x10000;
    int64_t periodStartNs = 0;
    int64_t ticksThisPeriod = 0; // ticks counted since divisor was loaded

    uint8_t readPort(uint16_t) override { return 0xFF; }

    void writePort(uint16_t port, uint8_t value) override {
        if (port == controlPort) {
            if ((value >> 6) == 0 && ((value >> 4) & 3) != 0) {
                access = (value >> 4) & 3;
                highByteNext = false;
            }
        } else if (port == counter0Port) {
            writeCounter0(value);
        }
    }

private:
    int access = accessLowThenHigh;
    bool highByteNext = false;
    uint8_t lowByte = 0;

    void writeCounter0(uint8_t value) {
        if (access == accessLowThenHigh && !highByteNext) {
            lowByte = value;
            highByteNext = true;
            return;
        }
        uint32_t count = value;
        if (access == accessHighByte) {
            count = value << 8;
        } else if (access == accessLowThenHigh) {
            count = lowByte | (value << 8);
            highByteNext = false;
        }
        load(count);
    }

    void load(uint32_t count) {
        divisor = count == 0 ? 0x10000 : count;
        periodStartNs = monotonicNs();
        ticksThisPeriod = 0;
        noteNextTick();
        kickDeviceThread();
    }
};

IntervalTimer timer;

int64_t tickTimeNs(int64_t tick) {
    const __int128 inputCycles = static_cast<__int128>(tick) * timer.divisor;
    // Rounded up, so that a tick is never raised before its time.
    return timer.periodStartNs +
           static_cast<int64_t>((inputCycles * nsPerSecond + timerInputHz - 1) / timerInputHz);
}

void noteNextTick() {
    nextTickDueNs.store(tickTimeNs(timer.ticksThisPeriod + 1));
}

} // namespace

void powerOnIntervalTimer(int64_t nowNs) {
    timer.periodStartNs = nowNs;
    noteNextTick();
    claimFreePorts(counter0Port, controlPort, &timer);
}

int64_t nextTimerTickDueNs() {
    return nextTickDueNs.load();
}

int64_t nextTimerTickNs() {
    return tickTimeNs(timer.ticksThisPeriod + 1);
}

void countTimerTick() {
    ++timer.ticksThisPeriod;
    noteNextTick();
}

int64_t timerPeriodNs() {
    return tickTimeNs(1) - timer.periodStartNs;
}
