#include <algorithm>

#include "config/settings.h"
#include "display/control_panel.h"
#include "display/geometry.h"
#include "display/waterfall.h"
#include "dsp/cw_peak.h"
#include "frame/pipeline.h"

namespace {

// Strongest display bin between the pass-band edges, cut to the bins shown:
// an edge outside the displayed band must not reach past magnitudes' rows.
int strongestBinInPassBand() {
    const int first = std::max(static_cast<int>(lowCutHz / binHz - startBin), 0);
    const float lastInBand = highCutHz / binHz - startBin;
    int bestBin = 0;
    float bestMagnitude = 0.0f;
    for (int j = first; j < binCount && static_cast<float>(j) <= lastInBand; ++j) {
        if (magnitudes[j] > bestMagnitude) {
            bestMagnitude = magnitudes[j];
            bestBin = j;
        }
    }
    return bestBin;
}

} // namespace

void trackPeak() {
    const int bin = bandPassOn ? strongestBinInPassBand() : peakBin;
    if (cwPeakOn && bin != 0) {
        filterHz = (bin + startBin) * binHz;
        setUpCwPeak(filterHz, cwPeakRadius);
    }
}
