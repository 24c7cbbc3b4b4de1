// The playback stream's adaptive resampling: one card block (1024 samples at
// 24576 Hz, 41.67 ms) handed over and played out in host buffers of half a
// block, with the device's clock 0.1 % fast, so that the resampler works
// at a ratio other than one. Reports "budget_ppm", the CPU time in parts per
// million of the block's real time (5000 ppm = 0.5 %).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>
#include <vector>

#include "pc/adaptive_playback.h"

namespace {

constexpr uint32_t rateHz = 24576;
constexpr uint32_t block = 1024;
constexpr uint32_t deviceBuffer = 512;
constexpr double deviceSpeed = 1.001;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

void BM_PlaybackResamplingPerBlock(benchmark::State& state) {
    AdaptivePlayback playback;
    playback.configure(rateHz, static_cast<double>(deviceBuffer) / rateHz + 0.030);
    std::vector<uint8_t> samples(block);
    for (uint32_t i = 0; i < block; ++i) {
        samples[i] = static_cast<uint8_t>(
            std::lround(128 + 100 * std::sin(2 * std::numbers::pi * 700.0 * i / rateHz)));
    }
    std::vector<float> out(deviceBuffer);
    const double blockNs = 1e9 * block / rateHz;
    const double fillNs = 1e9 * deviceBuffer / (rateHz * deviceSpeed);
    int64_t blocks = 0, fills = 0;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        const auto handOverNs = static_cast<int64_t>(blocks++ * blockNs);
        playback.handOver(samples.data(), block, handOverNs);
        // Every fill that falls due before the next block.
        while (fills * fillNs < blocks * blockNs) {
            playback.fill(out.data(), deviceBuffer, static_cast<int64_t>(fills++ * fillNs));
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double perBlock = (threadCpuSeconds() - start) / static_cast<double>(state.iterations());
    state.counters["budget_ppm"] = perBlock / (static_cast<double>(block) / rateHz) * 1e6;
    state.counters["underruns"] = static_cast<double>(playback.underruns());
}
BENCHMARK(BM_PlaybackResamplingPerBlock);

} // namespace
