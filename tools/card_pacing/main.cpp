// quorlex-card-pacing: measures the virtual sound card as the program drives it.
//
//   quorlex-card-pacing [seconds per rate] [rate ...]      (default: 30 8192 16384 24576)
//
// For each rate it starts the card with the program's own driver (1024-sample
// blocks, the 1 kHz timer installed) and takes every block the way the main
// loop does, woken by the device interrupt listener. It reports the blocks per
// second against the programmed rate, the blocks lost (overruns, and blocks
// the clock owed but never delivered) and the CPU time of the device thread as
// a share of one core. The card is paced by the clock: SDL is given an audio
// driver that does not exist, so no host device sets the pace.
#include "audio/card.h"
#include "audio/timer.h"
#include "frame/pipeline.h"
#include "pc/interrupts.h"
#include "pc/machine.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex wakeMutex;
std::condition_variable wake;

void onDeviceInterrupt() {
    wake.notify_one();
}

struct Measurement {
    long blocks = 0;
    long overruns = 0;
    double seconds = 0;
    double deviceCpuSeconds = 0;
};

Measurement measure(uint16_t rateHz, double seconds) {
    Measurement result;
    startAudio(1024, rateHz);
    const int64_t cpuAtStart = deviceThreadCpuNs();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock<std::mutex> lock(wakeMutex);
    while (Clock::now() < end) {
        wake.wait_for(lock, std::chrono::milliseconds(50));
        if (eventFlags.load() & blockReady) {
            eventFlags.fetch_and(static_cast<uint16_t>(~blockReady));
            ++result.blocks;
            if (overrunHold.exchange(0) != 0) {
                ++result.overruns;
            }
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.deviceCpuSeconds = (deviceThreadCpuNs() - cpuAtStart) / 1e9;
    stopAudio();
    eventFlags = 0;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    std::vector<uint16_t> rates;
    for (int i = 2; i < argc; ++i) {
        rates.push_back(static_cast<uint16_t>(std::atoi(argv[i])));
    }
    if (rates.empty()) {
        rates = {8192, 16384, 24576};
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds per rate] [rate ...]\n", argv[0]);
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "none-clock-pacing", 1);
    setenv("BLASTER", "A220 I5 D1 H5 T6", 1);
    setDeviceInterruptListener(onDeviceInterrupt);
    installTimer();

    std::printf("%8s %8s %10s %10s %9s %9s %8s %10s\n", "rate", "seconds", "blocks/s", "expected",
                "error %", "overruns", "missing", "CPU %");
    for (uint16_t rateHz : rates) {
        const Measurement m = measure(rateHz, seconds);
        const double expectedPerSecond = rateHz / 1024.0;
        const double perSecond = m.blocks / m.seconds;
        // Blocks the clock owed by the end but never handed over (one may be in flight).
        const long missing = static_cast<long>(m.seconds * expectedPerSecond) - m.blocks;
        std::printf("%8u %8.1f %10.4f %10.4f %9.3f %9ld %8ld %10.3f\n", rateHz, m.seconds,
                    perSecond, expectedPerSecond,
                    100.0 * (perSecond - expectedPerSecond) / expectedPerSecond, m.overruns,
                    missing, 100.0 * m.deviceCpuSeconds / m.seconds);
        std::fflush(stdout);
    }
    restoreTimer();
    setDeviceInterruptListener(nullptr);
    return 0;
}
