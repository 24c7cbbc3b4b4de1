#include "fftw_transform.h"

#include <algorithm>

#include <fftw3.h>

#include "dsp/fft.h"

namespace {

// FFTW works out of place between its own aligned buffers, except that the
// analysis reads the caller's buffer directly when its alignment suits the
// plan; the other copies in and out (which also apply the scale) cost little
// next to the transform.
struct Plans {
    int pointCount = 0;
    float* samples = nullptr;
    fftwf_complex* bins = nullptr;
    fftwf_plan analysis = nullptr;
    fftwf_plan synthesis = nullptr;
};

Plans plans;

// bin k = scale * sum x[n] e^(-2 pi i n k / N) for k = 0 .. N/2, packed.
void analyse(float* data, float scale) {
    const int n = plans.pointCount;
    if (fftwf_alignment_of(data) == fftwf_alignment_of(plans.samples)) {
        fftwf_execute_dft_r2c(plans.analysis, data, plans.bins); // the input as it lies
    } else {
        std::copy(data, data + n, plans.samples);
        fftwf_execute(plans.analysis);
    }
    for (int k = 0; k <= n / 2; ++k) {
        data[2 * k] = scale * plans.bins[k][0];
        data[2 * k + 1] = scale * plans.bins[k][1];
    }
    // Exactly zero, as the packed layout promises for bins 0 and N/2.
    data[1] = 0.0f;
    data[n + 1] = 0.0f;
}

// x[j] = scale * sum over all N bins of X[k] e^(+2 pi i j k / N), the bins
// above N/2 being the mirrored conjugates; positions N and N + 1 keep their
// values, and the imaginary parts of bins 0 and N/2 do not count.
void synthesise(float* data, float scale) {
    const int n = plans.pointCount;
    for (int k = 0; k <= n / 2; ++k) {
        plans.bins[k][0] = data[2 * k];
        plans.bins[k][1] = data[2 * k + 1];
    }
    plans.bins[0][1] = 0.0f;
    plans.bins[n / 2][1] = 0.0f;
    fftwf_execute(plans.synthesis);
    for (int j = 0; j < n; ++j) {
        data[j] = scale * plans.samples[j];
    }
}

} // namespace

bool prepareFftwTransform(uint16_t pointCount) {
    if (plans.pointCount == pointCount) {
        return true;
    }
    if (plans.pointCount != 0) {
        return false; // one size per process is all the tools need
    }
    plans.samples = fftwf_alloc_real(pointCount);
    plans.bins = fftwf_alloc_complex(pointCount / 2 + 1);
    if (plans.samples == nullptr || plans.bins == nullptr) {
        return false;
    }
    // Estimated plans: measuring would cost more time than a whole
    // hour-long file's transforms save.
    plans.analysis = fftwf_plan_dft_r2c_1d(pointCount, plans.samples, plans.bins, FFTW_ESTIMATE);
    plans.synthesis = fftwf_plan_dft_c2r_1d(pointCount, plans.bins, plans.samples, FFTW_ESTIMATE);
    if (plans.analysis == nullptr || plans.synthesis == nullptr) {
        return false;
    }
    plans.pointCount = pointCount;
    return true;
}

void fftwRealTransform(uint16_t pointCount, int16_t sign, float* data, float scale,
                       int16_t direction) {
    if (pointCount == plans.pointCount && direction != 0 && sign == -1) {
        analyse(data, scale);
    } else if (pointCount == plans.pointCount && direction == 0 && sign == 1) {
        synthesise(data, scale);
    } else {
        computeRealFft(pointCount, sign, data, scale, direction);
    }
}
