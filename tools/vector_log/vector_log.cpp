#include "vector_log.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>

// log10f on several floats at once, from libmvec (the x86-64 vector function
// ABI): four in SSE registers on any x86-64 processor, eight in AVX registers
// where the processor has AVX2.
extern "C" __m128 _ZGVbN4v_log10f(__m128 values);
extern "C" __attribute__((target("avx2"))) __m256 _ZGVdN8v_log10f(__m256 values);

namespace {

// The last few values of a row go through the same function as the rest, in
// a padded copy, so that a value's logarithm never depends on where in the
// row it stands.
template <int width, void (*logOfGroup)(float*)> void inGroups(float* values, int count) {
    int i = 0;
    for (; i + width <= count; i += width) {
        logOfGroup(values + i);
    }
    if (i < count) {
        float rest[width] = {};
        std::copy(values + i, values + count, rest);
        logOfGroup(rest);
        std::copy(rest, rest + (count - i), values + i);
    }
}

void logOfOnePlusGroupOf4(float* group) {
    const __m128 plusOne = _mm_add_ps(_mm_loadu_ps(group), _mm_set1_ps(1.0f));
    _mm_storeu_ps(group, _ZGVbN4v_log10f(plusOne));
}

__attribute__((target("avx2"))) void logOfOnePlusGroupOf8(float* group) {
    const __m256 plusOne = _mm256_add_ps(_mm256_loadu_ps(group), _mm256_set1_ps(1.0f));
    _mm256_storeu_ps(group, _ZGVdN8v_log10f(plusOne));
}

} // namespace

void vectorLogOfOnePlusBy4(float* values, int count) {
    inGroups<4, logOfOnePlusGroupOf4>(values, count);
}

void vectorLogOfOnePlusBy8(float* values, int count) {
    inGroups<8, logOfOnePlusGroupOf8>(values, count);
}

void vectorLogOfOnePlus(float* values, int count) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        vectorLogOfOnePlusBy8(values, count);
    } else {
        vectorLogOfOnePlusBy4(values, count);
    }
}

#else

void vectorLogOfOnePlus(float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = std::log10(values[i] + 1.0f);
    }
}

#endif
