#include "dsp/filter_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/card.h"
#include "audio/mixer.h"
#include "config/settings.h"
#include "dsp/cw_peak.h"
#include "dsp/fft.h"
#include "frame/pipeline.h"

namespace {

constexpr float normalizerFloor = 0.00001f;
constexpr double normalizerDecay = 0.99995; // per sample: 1/e after 20000 samples

// The denoiser predicts each sample from the 40 samples lying 9 to 48 samples
// before it; taps 0 to 7 of the history are not used.
constexpr int firstTap = 8;
constexpr int historyLength = 48;
constexpr float denoiserStep = 0.0025f;
constexpr double denoiserLeak = 0.99998;

constexpr int packedPositions = bandPassSize + 2;
constexpr int edgePositions = 12; // each edge is a quarter sine over 6 bins
constexpr int halfWindow = bandPassSize / 2;
constexpr int outputDelay = bandPassSize / 4; // [samples]

constexpr uint8_t leftOutputGainReg = 0x41;
constexpr uint8_t rightOutputGainReg = 0x42;

// Scales each sample by 0.5 over a peak that follows the input at once and
// decays slowly, so the output stays within +-0.5.
void normalise(float* block) {
    if (normalizerPeak < normalizerFloor) {
        normalizerPeak = normalizerFloor;
    }
    for (int i = 0; i < blockSamples; ++i) {
        const float magnitude = std::fabs(block[i]);
        if (magnitude >= normalizerPeak) {
            normalizerPeak = magnitude;
        }
        block[i] = static_cast<float>(block[i] * (0.5 / normalizerPeak));
        normalizerPeak = static_cast<float>(normalizerPeak * normalizerDecay);
    }
    inputPeak = normalizerPeak;
}

// Multiplies the packed positions p and p + 1 by gain, where they lie in the
// spectrum: an edge near 0 Hz or near the top reaches past its ends.
void scalePair(float* spectrum, int p, float gain) {
    for (int position : {p, p + 1}) {
        if (position >= 0 && position < packedPositions) {
            spectrum[position] *= gain;
        }
    }
}

// Band-passes the window of the previous and the current block and gives
// its middle half: a delay of a quarter window, and the ends of the window,
// where the circular convolution wraps, are dropped.
void bandPass(const float* block, float* out) {
    std::memmove(filterWork, filterWork + halfWindow, halfWindow * sizeof(float));
    std::copy(block, block + blockSamples, filterWork + halfWindow);
    std::copy(filterWork, filterWork + bandPassSize, filterHistory);

    computeRealFft(bandPassSize, 1, filterWork, 1.0f / bandPassSize, 1);
    shapePassBand(filterWork);
    computeRealFft(bandPassSize, -1, filterWork, 1.0f, 0);

    std::copy(filterWork + outputDelay, filterWork + outputDelay + blockSamples, out);
    // The next block moves time samples, not this block's spectrum.
    std::copy(filterHistory, filterHistory + bandPassSize, filterWork);
}

void peakCw(float* block) {
    for (int i = 0; i < blockSamples; ++i) {
        block[i] = stepCwPeak(block[i]);
    }
}

// A request made between two blocks reaches the mixer while the second
// following block is processed.
void serviceOutputGainRequest() {
    if (!outputGainPending) {
        outputGainDelay = 1;
        return;
    }
    if (outputGainDelay != 0) {
        --outputGainDelay;
        return;
    }
    writeMixer(leftOutputGainReg, outputGainValue);
    writeMixer(rightOutputGainReg, outputGainValue);
    outputGainPending = 0;
}

void writePlayback(const float* block) {
    uint8_t* const half = outHalves[outHalfIndex.load()];
    for (int i = 0; i < blockSamples; ++i) {
        half[i] = playbackByte(block[i]);
    }
}

} // namespace

uint8_t playbackByte(float sample) {
    // Truncated toward zero, so that 0 plays as 128 and -0.5 as 65.
    const double value = sample * 127.0 + 128.5;
    // The CW peak's gain reaches about 2.8 on a tone at its peak: such values
    // are held at the ends of the byte range. Letting the low 8 bits wrap
    // would turn the tone into loud noise.
    if (value >= 256.0) {
        return 255;
    }
    if (value >= 0.0) {
        return static_cast<uint8_t>(value);
    }
    return 0;
}

void denoiseBlock(float* block) {
    for (int n = 0; n < blockSamples; ++n) {
        const float x = block[n];
        float prediction = 0.0f;
        for (int k = firstTap; k < historyLength; ++k) {
            prediction += denoiserWeights[k] * denoiserHistory[k];
        }
        const float error = (x - prediction) * denoiserStep;
        for (int k = firstTap; k < historyLength; ++k) {
            denoiserWeights[k] = static_cast<float>(
                (denoiserWeights[k] + error * denoiserHistory[k]) * denoiserLeak);
        }
        std::memmove(denoiserHistory + 1, denoiserHistory, (historyLength - 1) * sizeof(float));
        denoiserHistory[0] = x;
        block[n] = prediction;
    }
}

void shapePassBand(float* spectrum) {
    // Packed positions of the edge frequencies: bin j lies at positions 2j
    // and 2j + 1 and at the frequency 2j * binHz.
    const float lowPos = static_cast<float>((lowCutHz / (binHz * 4.0)) * 4.0);
    const float highPos = static_cast<float>((highCutHz / (binHz * 4.0)) * 4.0);

    for (int p = 0; p < lowPos - edgePositions && p < packedPositions; ++p) {
        spectrum[p] = 0.0f;
    }
    const int highZeroStart = static_cast<int>(highPos + edgePositions);
    for (int p = std::max(highZeroStart, 0); p < packedPositions; ++p) {
        spectrum[p] = 0.0f;
    }

    // Quarter-sine edges below LowCut and above HighCut. The start positions
    // are not rounded to even, so a pair can straddle two bins.
    constexpr double radiansPerPosition = std::numbers::pi / (2 * edgePositions);
    for (int p = static_cast<int>(lowPos - edgePositions); p < lowPos; p += 2) {
        const double angle = (p - double(lowPos) + edgePositions) * radiansPerPosition;
        scalePair(spectrum, p, static_cast<float>(std::sin(angle)));
    }
    for (int p = static_cast<int>(highPos); p < highPos + edgePositions; p += 2) {
        const double angle = (double(highPos) + edgePositions - p) * radiansPerPosition;
        scalePair(spectrum, p, static_cast<float>(std::sin(angle)));
    }
}

void filterBlock() {
    faultLocation = 3;
    normalise(filterInput);
    if (denoiserOn) {
        denoiseBlock(filterInput);
    }
    if (bandPassOn) {
        bandPass(filterInput, filterOutput);
    } else {
        std::copy(filterInput, filterInput + blockSamples, filterOutput);
    }
    if (cwPeakOn) {
        peakCw(filterOutput);
    }
    serviceOutputGainRequest();
    writePlayback(filterOutput);
    faultLocation = 1003;
}
