// Cost of drawing one waterfall frame (column, bars, overlays, time axis,
// level meter, texts) on the headless framebuffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "config/command_line.h"
#include "config/settings.h"
#include "display/display.h"
#include "display/geometry.h"
#include "display/waterfall.h"
#include "frame/pipeline.h"
#include "grx/headless.h"

namespace {

// The pointers are aimed at these local vectors and set back to nullptr at the end, since the
// vectors are freed on return.
void drawSpectrumFrameBench(benchmark::State& state) {
    std::vector<float> magnitudeRow(1024);
    std::vector<float> ring(9 * 1024, 0.0f);
    std::vector<float> guard(4096, 0.0f);
    magnitudes = magnitudeRow.data();
    smoothRing = ring.data();
    guardArea = guard.data();

    grxUseHeadless();
    // The argument picks the video mode: the benchmark runs with 0 and 2.
    videoMode = static_cast<int16_t>(state.range(0));
    skipWelcome = 1;
    computeRateQuantities();
    openGraphics();
    // Set after computeRateQuantities and openGraphics, so it uses the values they leave.
    endHz = startHz + (binCount - 1) * binHz;
    smoothOn = 1;
    bandPassOn = 1;
    cwPeakOn = 1;
    markersOn = 1;

    // The fixed seed gives the same frame on every run: exponential noise with one strong peak at
    // bin 300.
    std::mt19937 generator(7);
    std::exponential_distribution<float> noise(1.0f);
    std::vector<float> frame(1024);
    for (float& value : frame) {
        value = noise(generator);
    }
    frame[300] = 500.0f;
    for (auto _ : state) {
        // Refilled each iteration so every draw starts from the same row.
        std::copy(frame.begin(), frame.end(), magnitudeRow.begin());
        drawSpectrumFrame();
    }
    magnitudes = nullptr;
    smoothRing = nullptr;
    guardArea = nullptr;
}

BENCHMARK(drawSpectrumFrameBench)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
