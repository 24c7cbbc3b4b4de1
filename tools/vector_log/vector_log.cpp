#include "vector_log.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>

// log10f on four floats, from libmvec (the x86-64 vector function ABI: SSE2 registers).
extern "C" __m128 _ZGVbN4v_log10f(__m128 values);

void vectorLogOfOnePlus(float* values, int count) {
    const __m128 one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 plusOne = _mm_add_ps(_mm_loadu_ps(values + i), one);
        _mm_storeu_ps(values + i, _ZGVbN4v_log10f(plusOne));
    }
    if (i < count) {
        // The last few values through the same function, so that a value's
        // logarithm never depends on where in the row it stands.
        float rest[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(values + i, values + count, rest);
        const __m128 logs = _ZGVbN4v_log10f(_mm_add_ps(_mm_loadu_ps(rest), one));
        _mm_storeu_ps(rest, logs);
        std::copy(rest, rest + (count - i), values + i);
    }
}

#else

void vectorLogOfOnePlus(float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = std::log10(values[i] + 1.0f);
    }
}

#endif
