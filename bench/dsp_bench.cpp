// The signal-processing routines against the real-time budget at 24576 Hz,
// with FFTW's single-precision real transform as the yardstick for the FFT.
//
// Every case reports "budget_ppm": its CPU time in parts per million of the
// real time it has (5000 ppm = 0.5 %), one block (1024 samples, 41.67 ms) for the per-block work
// and one frame (4096 samples, 166.7 ms) for the per-frame work. The two 4096-point transforms
// (scale 1, so both compute the same numbers) also report "maxErr": their largest error on a random
// frame against a direct DFT in long double, relative to the largest bin.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

#include "audio/card.h"
#include "config/command_line.h"
#include "config/settings.h"
#include "display/geometry.h"
#include "dsp/cw_peak.h"
#include "dsp/fft.h"
#include "dsp/filter_chain.h"
#include "dsp/spectrum.h"
#include "frame/pipeline.h"

namespace {

constexpr double benchRateHz = 24576;
constexpr double blockSeconds = blockSamples / benchRateHz;
constexpr double frameSeconds = frameSamples / benchRateHz;

// Thread CPU time from its construction to reportShare: the cost of the
// routine itself, undisturbed by whatever else the machine runs meanwhile.
class BudgetMeter {
public:
    BudgetMeter() : startSeconds(threadCpuSeconds()) {}
    // Parts per million of budgetSeconds used by one iteration (5000 = 0.5 %).
    void reportShare(benchmark::State& state, double budgetSeconds) const {
        const double perIteration =
            (threadCpuSeconds() - startSeconds) / static_cast<double>(state.iterations());
        state.counters["budget_ppm"] = perIteration / budgetSeconds * 1e6;
    }

private:
    static double threadCpuSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
    }
    double startSeconds;
};

// A 700 Hz tone of amplitude 8000 in white noise, as whole 16-bit values.
std::vector<float> receiverAudio(int samples) {
    std::mt19937 generator(24576);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<float> audio(samples);
    for (int n = 0; n < samples; ++n) {
        const double tone = 8000 * std::sin(2 * std::numbers::pi * 700 * n / benchRateHz);
        audio[n] = static_cast<float>(std::trunc(tone + noise(generator)));
    }
    return audio;
}

// The program's buffers and settings at 24576 Hz on a 768-line screen, with
// every filter function on.
struct Program {
    std::vector<float> input = std::vector<float>(blockSamples);
    std::vector<float> output = std::vector<float>(blockSamples);
    std::vector<float> work = std::vector<float>(bandPassSize + 2);
    std::vector<float> history = std::vector<float>(bandPassSize);
    std::vector<float> slot = std::vector<float>(frameSlotFloats);
    std::vector<float> row = std::vector<float>(1024);
    std::vector<uint8_t> playback = std::vector<uint8_t>(2 * blockSamples);
    std::vector<float> audio = receiverAudio(frameSamples);

    Program() {
        filterInput = input.data();
        filterOutput = output.data();
        filterWork = work.data();
        filterHistory = history.data();
        readyFrame = slot.data();
        magnitudes = row.data();
        outHalves[0] = playback.data();
        outHalves[1] = playback.data() + blockSamples;
        outHalfIndex = 0;

        sampleRate = 24576;
        rateIndex = 2;
        binHz = 6.0f;
        startBin = 33;
        binCount = 697;
        lowCutHz = 300;
        highCutHz = 2700;
        denoiserOn = bandPassOn = cwPeakOn = 1;
        setUpCwPeak(700.0f, cwPeakRadius);
    }

    void fileBlock(int quarter) {
        std::copy_n(audio.begin() + quarter * blockSamples, blockSamples, input.begin());
    }
    void fileFrame() { std::copy(audio.begin(), audio.end(), slot.begin()); }
};

Program& program() {
    static Program instance;
    return instance;
}

// The long-double reference spectrum of the frame and the error measure.
struct Reference {
    std::vector<long double> re, im;
    long double peak = 0;

    explicit Reference(const std::vector<float>& frame) {
        const int n = static_cast<int>(frame.size());
        std::vector<long double> cosine(n), sine(n);
        for (int j = 0; j < n; ++j) {
            const long double angle = 2.0L * std::numbers::pi_v<long double> * j / n;
            cosine[j] = std::cos(angle);
            sine[j] = std::sin(angle);
        }
        for (int k = 0; k <= n / 2; ++k) {
            long double sumRe = 0, sumIm = 0;
            for (int i = 0; i < n; ++i) {
                const int t = static_cast<int>((static_cast<long>(i) * k) % n);
                sumRe += frame[i] * cosine[t];
                sumIm -= frame[i] * sine[t];
            }
            re.push_back(sumRe);
            im.push_back(sumIm);
            peak = std::max(peak, std::hypot(sumRe, sumIm));
        }
    }

    // packed: bins 0 .. N/2 as (re, im) pairs, unscaled.
    double maxErrorRelativeToPeak(const float* packed) const {
        long double worst = 0;
        for (size_t k = 0; k < re.size(); ++k) {
            worst = std::max(worst, std::hypot(packed[2 * k] - re[k], packed[2 * k + 1] - im[k]));
        }
        return static_cast<double>(worst / peak);
    }
};

// A frame of uniform random 16-bit values: no single bin stands out, which
// makes the error relative to the largest bin the hardest to keep small.
const std::vector<float>& randomFrame() {
    static const std::vector<float> frame = [] {
        std::mt19937 generator(2024);
        std::vector<float> samples(frameSamples);
        for (float& sample : samples) {
            sample = static_cast<float>(static_cast<int32_t>(generator() % 65536) - 32768);
        }
        return samples;
    }();
    return frame;
}

const Reference& reference() {
    static const Reference instance(randomFrame());
    return instance;
}

void BM_RealAnalysis4096(benchmark::State& state) {
    const std::vector<float>& frame = randomFrame();
    std::vector<float> data(frameSamples + 2);
    const BudgetMeter meter;
    for (auto _ : state) {
        std::copy(frame.begin(), frame.end(), data.begin());
        computeRealFft(frameSamples, -1, data.data(), 1.0f, 1);
        benchmark::DoNotOptimize(data.data());
    }
    meter.reportShare(state, frameSeconds);
    state.counters["maxErr"] = reference().maxErrorRelativeToPeak(data.data());
}
BENCHMARK(BM_RealAnalysis4096);

// FFTW in place: its packed layout of N + 2 floats is the same as ours.
void BM_FftwRealAnalysis4096(benchmark::State& state) {
    const std::vector<float>& frame = randomFrame();
    float* data = fftwf_alloc_real(frameSamples + 2);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(frameSamples, data,
                                            reinterpret_cast<fftwf_complex*>(data), FFTW_MEASURE);
    const BudgetMeter meter;
    for (auto _ : state) {
        std::copy(frame.begin(), frame.end(), data);
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
    }
    meter.reportShare(state, frameSeconds);
    state.counters["maxErr"] = reference().maxErrorRelativeToPeak(data);
    fftwf_destroy_plan(plan);
    fftwf_free(data);
}
BENCHMARK(BM_FftwRealAnalysis4096);

// What the band-pass runs per block: forward 2048, back 2048.
void BM_BandPassTransformPair(benchmark::State& state) {
    const std::vector<float>& audio = program().audio;
    std::vector<float> data(bandPassSize + 2);
    const BudgetMeter meter;
    for (auto _ : state) {
        std::copy_n(audio.begin(), bandPassSize, data.begin());
        computeRealFft(bandPassSize, 1, data.data(), 1.0f / bandPassSize, 1);
        computeRealFft(bandPassSize, -1, data.data(), 1.0f, 0);
        benchmark::DoNotOptimize(data.data());
    }
    meter.reportShare(state, blockSeconds);
}
BENCHMARK(BM_BandPassTransformPair);

void BM_AnalyseFrame(benchmark::State& state) {
    Program& p = program();
    estimBlackman = static_cast<int16_t>(state.range(0));
    const BudgetMeter meter;
    for (auto _ : state) {
        p.fileFrame();
        analyseFrame();
        benchmark::DoNotOptimize(p.row.data());
    }
    state.SetLabel(estimBlackman ? "BLACKM." : "FFT");
    meter.reportShare(state, frameSeconds);
}
BENCHMARK(BM_AnalyseFrame)->Arg(0)->Arg(1);

void BM_FilterBlockAllOn(benchmark::State& state) {
    Program& p = program();
    int quarter = 0;
    const BudgetMeter meter;
    for (auto _ : state) {
        p.fileBlock(quarter);
        quarter = (quarter + 1) % 4;
        filterBlock();
        benchmark::DoNotOptimize(p.playback.data());
    }
    meter.reportShare(state, blockSeconds);
}
BENCHMARK(BM_FilterBlockAllOn);

void BM_DenoiserAlone(benchmark::State& state) {
    Program& p = program();
    std::vector<float> block(blockSamples);
    int quarter = 0;
    const BudgetMeter meter;
    for (auto _ : state) {
        // Normalised level, as the denoiser sees it in the chain.
        for (int i = 0; i < blockSamples; ++i) {
            block[i] = p.audio[quarter * blockSamples + i] * (0.5f / 20000.0f);
        }
        quarter = (quarter + 1) % 4;
        denoiseBlock(block.data());
        benchmark::DoNotOptimize(block.data());
    }
    meter.reportShare(state, blockSeconds);
}
BENCHMARK(BM_DenoiserAlone);

// The work of one frame period: the BLACKM. spectrum and four blocks through
// the whole chain.
void BM_FrameAndFourBlocksAllOn(benchmark::State& state) {
    Program& p = program();
    estimBlackman = 1;
    const BudgetMeter meter;
    for (auto _ : state) {
        p.fileFrame();
        analyseFrame();
        for (int quarter = 0; quarter < 4; ++quarter) {
            p.fileBlock(quarter);
            filterBlock();
        }
        benchmark::DoNotOptimize(p.playback.data());
    }
    meter.reportShare(state, frameSeconds);
}
BENCHMARK(BM_FrameAndFourBlocksAllOn);

} // namespace
