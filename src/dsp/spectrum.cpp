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

RealTransform realTransform = computeRealFft;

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

void analyseFrame() {
    faultLocation = 5;
    float* const frame = readyFrame;
    const float spectrumScale = estimBlackman ? 0.0005f : 0.000005f;

    realTransform(transformPoints, -1, frame, spectrumScale, 1);
    if (estimBlackman) {
        estimateThroughAutocorrelation(frame, spectrumScale);
    }
    frame[0] = 0.0f;
    frame[1] = 0.0f;

    for (int p = 0; p < binCount; ++p) {
        const int k = startBin + p;
        const float re = frame[2 * k];
        const float im = frame[2 * k + 1];
        const float magnitude = std::sqrt(re * re + im * im);
        magnitudes[p] = scaleLog == 1 ? std::log10(magnitude + 1.0f) : magnitude;
    }

    if (startBin == 0) {
        const int blanked = blankedEntries();
        for (int p = 0; p < blanked; ++p) {
            magnitudes[p] = 0.0000001f;
        }
    }
    faultLocation = 1005;
}
