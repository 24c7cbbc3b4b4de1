#include "astro/moon.h"
#include "frame/pipeline.h"

#include <benchmark/benchmark.h>

// The status line recomputes the Moon up to twenty times a second.
static void BM_ComputeMoonPosition(benchmark::State& state) {
    timeFields = std::tm{};
    timeFields.tm_year = 124;
    timeFields.tm_mon = 4;
    timeFields.tm_mday = 1;
    double elevation = 0.0;
    double azimuth = 0.0;
    for (auto _ : state) {
        timeFields.tm_sec = (timeFields.tm_sec + 1) % 60;
        computeMoonPosition(-9.574, 45.495, &elevation, &azimuth);
        benchmark::DoNotOptimize(elevation);
        benchmark::DoNotOptimize(azimuth);
    }
}
BENCHMARK(BM_ComputeMoonPosition);
