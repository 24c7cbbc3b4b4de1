#include "dsp/spectrum.h"

#include <cmath>
#include <utility>

#include "config/settings.h"
#include "display/geometry.h"
#include "dsp/fft.h"
#include "frame/pipeline.h"

namespace {

constexpr uint16_t transformPoints = frameSamples;
constexpr int nyquistPosition = frameSamples;
constexpr int lag2048Position = frameSamples / 2;

void logOfOnePlusEach(float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = std::log10(values[i] + 1.0f);
    }
}

RealTransform realTransform = computeRealFft;
bool closedFormEstimate = false;
LogScale logScale = logOfOnePlusEach;

// Squared magnitude of bins 1 .. N/2, the autocorrelation by the synthesis,
// and the spectrum of that: an estimate of the power spectrum. Bin 0 keeps
// its plain value; it is cleared afterwards anyway.
void estimateThroughAutocorrelation(float* frame, float spectrumScale) {
    for (int k = 1; k <= transformPoints / 2; ++k) {
        const float re = frame[2 * k];
        const float im = frame[2 * k + 1];
        frame[2 * k] = re * re + im * im;
        frame[2 * k + 1] = 0.0f;
    }
    realTransform(transformPoints, 1, frame, spectrumScale, 0);
    // Deliberate: the lag-2048 value and the squared Nyquist bin, which the
    // synthesis left in position 4096, change places. This lays a small term
    // of alternating sign over every bin (about 1/2048 of a pure tone's peak).
    std::swap(frame[lag2048Position], frame[nyquistPosition]);
    realTransform(transformPoints, -1, frame, spectrumScale, 1);
}

// What estimateThroughAutocorrelation computes, without its two transforms.
// The analysis of the circular autocorrelation gives back N * scale^2 times
// the spectrum it came from (bin 0 holding its plain value), and the value
// exchanged into lag 2048 adds scale * (squared Nyquist bin - lag-2048 value)
// * (-1)^k to bin k. The lag-2048 value is scale times the sum of that
// spectrum over all N bins with alternating signs. The bins come out real.
void estimateInClosedForm(float* frame, float spectrumScale) {
    constexpr int half = transformPoints / 2;
    frame[2 * half] = frame[2 * half] * frame[2 * half] + frame[2 * half + 1] * frame[2 * half + 1];
    for (int k = 1; k < half; ++k) {
        frame[2 * k] = frame[2 * k] * frame[2 * k] + frame[2 * k + 1] * frame[2 * k + 1];
    }
    // The alternating sum over bins 1 .. half - 1 in double precision, in
    // pairs of an odd and the next even bin, several pairs at a time so that
    // the additions need not wait on each other.
    constexpr int lanes = 4;
    double oddMinusEven[lanes] = {};
    int k = 1;
    for (; k + 2 * lanes <= half; k += 2 * lanes) {
        for (int lane = 0; lane < lanes; ++lane) {
            const int odd = k + 2 * lane;
            oddMinusEven[lane] += double{frame[2 * odd]} - double{frame[2 * odd + 2]};
        }
    }
    double alternating = 0.0; // bins 1 .. half - 1, the odd ones negative
    for (; k < half; ++k) {
        alternating += k % 2 == 0 ? frame[2 * k] : -frame[2 * k];
    }
    for (const double lane : oddMinusEven) {
        alternating -= lane;
    }
    // Bins 1 .. half - 1 stand for themselves and their mirror images.
    const double lag2048 = spectrumScale * (frame[0] + frame[2 * half] + 2.0 * alternating);
    const auto exchange = static_cast<float>(spectrumScale * (frame[2 * half] - lag2048));
    const auto gain = static_cast<float>(double{spectrumScale} * spectrumScale * transformPoints);
    for (int bin = 0; bin <= half; ++bin) {
        frame[2 * bin] = gain * frame[2 * bin] + (bin % 2 == 0 ? exchange : -exchange);
        frame[2 * bin + 1] = 0.0f;
    }
}

// Entries of magnitudes below about 20 Hz, when the display starts at bin 0.
int blankedEntries() {
    const float count = 20.0f / binHz + 0.5f;
    // A rate this low comes only from an odd WAV header; never write past
    // the displayed bins.
    if (count >= binCount) {
        return binCount;
    }
    return static_cast<int>(count);
}

} // namespace

void setSpectrumTransform(RealTransform transform) {
    realTransform = transform;
}

void setClosedFormEstimate(bool on) {
    closedFormEstimate = on;
}

void setSpectrumLogScale(LogScale scale) {
    logScale = scale;
}

void analyseFrame() {
    faultLocation = 5;
    float* const frame = readyFrame;
    const float spectrumScale = estimBlackman ? 0.0005f : 0.000005f;

    realTransform(transformPoints, -1, frame, spectrumScale, 1);
    if (estimBlackman && closedFormEstimate) {
        estimateInClosedForm(frame, spectrumScale);
    } else if (estimBlackman) {
        estimateThroughAutocorrelation(frame, spectrumScale);
    }
    frame[0] = 0.0f;
    frame[1] = 0.0f;

    for (int p = 0; p < binCount; ++p) {
        const int k = startBin + p;
        const float re = frame[2 * k];
        const float im = frame[2 * k + 1];
        magnitudes[p] = std::sqrt(re * re + im * im);
    }
    if (scaleLog == 1) {
        logScale(magnitudes, binCount);
    }

    if (startBin == 0) {
        const int blanked = blankedEntries();
        for (int p = 0; p < blanked; ++p) {
            magnitudes[p] = 0.0000001f;
        }
    }
    faultLocation = 1005;
}
