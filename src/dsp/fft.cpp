#include "dsp/fft.h"

#include <utility>

// The arithmetic of every butterfly and of every twiddle recurrence runs in
// long double (the x87 80-bit format here: a 64-bit mantissa); the data stay
// 32-bit floats and are rounded once, when a butterfly stores its results.
// Steps that are a single operation per value (the radix-2 pass, the scaling,
// the sign flips) are written in float: a float sum or product rounded once
// equals the same operation done in long double and then rounded to float,
// because 64 >= 2 * 24 + 2 makes the double rounding harmless.

// cos(pi / 2^(i+2)) and -sin(pi / 2^(i+2)) for i = 0 .. 10, the angles pi/4 down
// to pi/4096, rounded to 64-bit mantissas (written in hex so that the literal
// is exactly the stored value).
const TwiddleSeed twiddleSeeds[twiddleSeedCount] = {
    {0xB.504F333F9DE6484p-4L, -0xB.504F333F9DE6484p-4L},
    {0xE.C835E79946A3145p-4L, -0xC.3EF1535754B168Dp-5L},
    {0xF.B14BE7FBAE58156p-4L, -0xC.7C5C1E34D3055B2p-6L},
    {0xF.EC46D1E89292CF0p-4L, -0xC.8BD35E14DA15F0Fp-7L},
    {0xF.FB10F1BCB6BEF1Dp-4L, -0xC.8FB2F886EC09F37p-8L},
    {0xF.FEC4304266865D9p-4L, -0xC.90AAFBD1B33EFCAp-9L},
    {0xF.FFB10B4DC96DABCp-4L, -0xC.90E8FE6F63C2331p-10L},
    {0xF.FFEC42C7454926Bp-4L, -0xC.90F87F3380388D6p-11L},
    {0xF.FFFB10B10E80E95p-4L, -0xC.90FC5F66525D257p-12L},
    {0xF.FFFEC42C3773236p-4L, -0xC.90FD57732396C23p-13L},
    {0xF.FFFFB10B0D19F76p-4L, -0xC.90FD957659B030Fp-14L},
};

namespace {

using Extended = long double;

struct Complex {
    Extended re, im;
};

Complex multiply(Complex a, Complex b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// The next twiddle: (u, v) turned on by the seed angle. Rotation is the only
// way twiddles are made, so their accuracy rests on the seeds alone.
Complex rotate(Complex w, Complex seed) {
    return multiply(w, seed);
}

Complex seedAt(int index) {
    return {twiddleSeeds[index].cosine, twiddleSeeds[index].negSine};
}

int log2Of(unsigned pointCount) {
    int m = 0;
    while ((1u << m) < pointCount) {
        ++m;
    }
    return m;
}

// Element j of a sequence lives at position j * stride of re and im.
struct Sequence {
    float* re;
    float* im;
    int stride;
};

void negateImaginaryParts(const Sequence& x, int pointCount) {
    for (int j = 0; j < pointCount; ++j) {
        x.im[j * x.stride] = -x.im[j * x.stride];
    }
}

void permuteBitReversed(const Sequence& x, int pointCount) {
    // r runs through the bit-reversed counterparts of i by a reversed increment.
    int r = 0;
    for (int i = 1; i < pointCount - 1; ++i) {
        int bit = pointCount >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
        if (r > i) {
            std::swap(x.re[i * x.stride], x.re[r * x.stride]);
            std::swap(x.im[i * x.stride], x.im[r * x.stride]);
        }
    }
}

void radix2Pass(const Sequence& x, int pointCount) {
    for (int j = 0; j < pointCount; j += 2) {
        const int a = j * x.stride;
        const int b = a + x.stride;
        const float aRe = x.re[a], aIm = x.im[a];
        x.re[a] = aRe + x.re[b];
        x.im[a] = aIm + x.im[b];
        x.re[b] = aRe - x.re[b];
        x.im[b] = aIm - x.im[b];
    }
}

// Two fused radix-2 stages on the elements j, j + h, j + 2h, j + 3h, with
// W1 = e^(-2 pi i k / 4h) for j = group start + k, W2 = W1^2, W3 = W1^3:
//   x[j]    = (a0 + W2 a1) + (W1 a2 + W3 a3)
//   x[j+2h] = (a0 + W2 a1) - (W1 a2 + W3 a3)
//   x[j+h]  = (a0 - W2 a1) - i (W1 a2 - W3 a3)
//   x[j+3h] = (a0 - W2 a1) + i (W1 a2 - W3 a3)
// The order of the operations keeps no more values alive at once than the
// eight x87 registers hold.
inline void radix4Butterfly(const Sequence& x, int j, int h, Complex w1, Complex w2, Complex w3) {
    const int s = x.stride;
    float* const re0 = x.re + j * s;
    float* const im0 = x.im + j * s;
    float* const re1 = re0 + h * s;
    float* const im1 = im0 + h * s;
    float* const re2 = re1 + h * s;
    float* const im2 = im1 + h * s;
    float* const re3 = re2 + h * s;
    float* const im3 = im2 + h * s;

    const float a0Re = *re0, a0Im = *im0, a1Re = *re1, a1Im = *im1;
    const float a2Re = *re2, a2Im = *im2, a3Re = *re3, a3Im = *im3;

    const Extended t2Re = w1.re * a2Re - w1.im * a2Im;
    const Extended t2Im = w1.re * a2Im + w1.im * a2Re;
    const Extended t3Re = w3.re * a3Re - w3.im * a3Im;
    const Extended t3Im = w3.re * a3Im + w3.im * a3Re;
    const Extended sum1Re = t2Re + t3Re, diff1Re = t2Re - t3Re;
    const Extended sum1Im = t2Im + t3Im, diff1Im = t2Im - t3Im;

    const Extended t1Re = w2.re * a1Re - w2.im * a1Im;
    const Extended t1Im = w2.re * a1Im + w2.im * a1Re;
    const Extended sum0Re = a0Re + t1Re, diff0Re = a0Re - t1Re;
    const Extended sum0Im = a0Im + t1Im, diff0Im = a0Im - t1Im;

    *re0 = static_cast<float>(sum0Re + sum1Re);
    *re2 = static_cast<float>(sum0Re - sum1Re);
    *im0 = static_cast<float>(sum0Im + sum1Im);
    *im2 = static_cast<float>(sum0Im - sum1Im);
    *re1 = static_cast<float>(diff0Re + diff1Im);
    *re3 = static_cast<float>(diff0Re - diff1Im);
    *im1 = static_cast<float>(diff0Im - diff1Re);
    *im3 = static_cast<float>(diff0Im + diff1Re);
}

// The k = 0 butterflies: all twiddles are 1, so no multiplications. Each
// output pair needs only two sums of the inputs, which keeps the x87
// register stack from spilling.
void radix4ButterfliesUntwiddled(const Sequence& x, int pointCount, int h) {
    const int s = x.stride;
    for (int group = 0; group < pointCount; group += 4 * h) {
        float* const re0 = x.re + group * s;
        float* const im0 = x.im + group * s;
        float* const re1 = re0 + h * s;
        float* const im1 = im0 + h * s;
        float* const re2 = re1 + h * s;
        float* const im2 = im1 + h * s;
        float* const re3 = re2 + h * s;
        float* const im3 = im2 + h * s;
        const float a0Re = *re0, a0Im = *im0, a1Re = *re1, a1Im = *im1;
        const float a2Re = *re2, a2Im = *im2, a3Re = *re3, a3Im = *im3;

        const Extended sum0Re = Extended(a0Re) + a1Re, sum1Re = Extended(a2Re) + a3Re;
        *re0 = static_cast<float>(sum0Re + sum1Re);
        *re2 = static_cast<float>(sum0Re - sum1Re);
        const Extended sum0Im = Extended(a0Im) + a1Im, sum1Im = Extended(a2Im) + a3Im;
        *im0 = static_cast<float>(sum0Im + sum1Im);
        *im2 = static_cast<float>(sum0Im - sum1Im);
        const Extended diff0Re = Extended(a0Re) - a1Re, diff1Im = Extended(a2Im) - a3Im;
        *re1 = static_cast<float>(diff0Re + diff1Im);
        *re3 = static_cast<float>(diff0Re - diff1Im);
        const Extended diff0Im = Extended(a0Im) - a1Im, diff1Re = Extended(a2Re) - a3Re;
        *im1 = static_cast<float>(diff0Im - diff1Re);
        *im3 = static_cast<float>(diff0Im + diff1Re);
    }
}

// One radix-4 stage of span h; the seed holds the angle pi / 2h (unused when
// h is 1: that stage has no twiddles).
void radix4Stage(const Sequence& x, int pointCount, int h, Complex seed) {
    radix4ButterfliesUntwiddled(x, pointCount, h);
    Complex w1 = {1.0L, 0.0L};
    for (int k = 1; k < h; ++k) {
        w1 = rotate(w1, seed);
        const Complex w2 = {w1.re * w1.re - w1.im * w1.im, 2.0L * w1.re * w1.im};
        const Complex w3 = multiply(w2, w1);
        for (int group = 0; group < pointCount; group += 4 * h) {
            radix4Butterfly(x, group + k, h, w1, w2, w3);
        }
    }
}

void scaleAll(const Sequence& x, int pointCount, float scale) {
    for (int j = 0; j < pointCount; ++j) {
        x.re[j * x.stride] *= scale;
        x.im[j * x.stride] *= scale;
    }
}

// Packed positions of bin k of a real transform.
struct PackedBin {
    float* data;
    int k;

    Complex load() const { return {data[2 * k], data[2 * k + 1]}; }
    void store(Complex value) const {
        data[2 * k] = static_cast<float>(value.re);
        data[2 * k + 1] = static_cast<float>(value.im);
    }
};

// Pairs bin k with bin M - k (M = N/2) for k = 1 .. N/4 - 1. With a = bin k,
// b = bin M - k and w = e^(i * angle * k), the pair becomes
// (H + J, Di + K) and (H - J, K - Di), J = uSign * u * I + v * Dr,
// K = v * I - uSign * u * Dr. The analysis passes uSign = +1; the synthesis
// runs the same butterfly with -u (uSign = -1) while its recurrence keeps u.
template <int uSign> void pairMirroredBins(float* data, int pointCount, Complex seed) {
    const int half = pointCount / 2;
    Complex w = {1.0L, 0.0L};
    for (int k = 1; k < pointCount / 4; ++k) {
        w = rotate(w, seed);
        const PackedBin lower{data, k};
        const PackedBin upper{data, half - k};
        const Complex a = lower.load();
        const Complex b = upper.load();
        const Extended sumRe = a.re + b.re;
        const Extended diffRe = a.re - b.re;
        const Extended sumIm = a.im + b.im;
        const Extended diffIm = a.im - b.im;
        const Extended u = uSign == 1 ? w.re : -w.re;
        const Extended j = u * sumIm + w.im * diffRe;
        const Extended kk = w.im * sumIm - u * diffRe;
        lower.store({sumRe + j, diffIm + kk});
        upper.store({sumRe - j, kk - diffIm});
    }
}

} // namespace

void computeComplexFft(uint16_t pointCount, int16_t sign, float* re, float* im, float scale,
                       int16_t stride) {
    const int n = pointCount;
    const int m = log2Of(n);
    const Sequence x{re, im, stride};

    // The stages always compute the e^(-2 pi i) direction; conjugating the
    // input and the output gives the other one.
    if (sign != -1) {
        negateImaginaryParts(x, n);
    }
    permuteBitReversed(x, n);

    int h = 1;
    int seedIndex = 1;
    if (m % 2 == 1) {
        radix2Pass(x, n);
        h = 2;
        seedIndex = 0;
    }
    for (; h < n; h *= 4) {
        radix4Stage(x, n, h, seedAt(seedIndex));
        if (h > 1) {
            seedIndex += 2; // the angle shrinks by a factor of 4
        }
    }

    scaleAll(x, n, scale);
    if (sign != -1) {
        negateImaginaryParts(x, n);
    }
}

void computeRealFft(uint16_t pointCount, int16_t sign, float* data, float scale,
                    int16_t direction) {
    const int n = pointCount;
    const uint16_t complexPoints = pointCount / 2;
    const PackedBin quarterBin{data, n / 4};
    // The seed of the angle 2 pi / N; its stored sine turns e^(-i angle k) on.
    Complex seed = seedAt(log2Of(n) - 3);

    if (direction != 0) {
        computeComplexFft(complexPoints, sign, data, data + 1, scale / 2, 2);

        const Extended zRe = 2.0L * data[0];
        const Extended zIm = 2.0L * data[1];
        data[0] = static_cast<float>(zRe + zIm);
        data[n] = static_cast<float>(zRe - zIm);
        data[1] = 0.0f;
        data[n + 1] = 0.0f;

        const Complex quarter = quarterBin.load();
        quarterBin.store({2.0L * quarter.re, (sign == -1 ? -2.0L : 2.0L) * quarter.im});

        if (sign != -1) {
            seed.im = -seed.im;
        }
        pairMirroredBins<1>(data, n, seed);
        return;
    }

    // Positions n and n + 1 are read at most: a synthesis never writes them.
    const Extended d0 = data[0];
    const Extended dN = data[n];
    data[0] = static_cast<float>(d0 + dN);
    data[1] = static_cast<float>(d0 - dN);

    const Complex quarter = quarterBin.load();
    quarterBin.store({2.0L * quarter.re, (sign == -1 ? 2.0L : -2.0L) * quarter.im});

    if (sign == -1) {
        seed.im = -seed.im;
    }
    pairMirroredBins<-1>(data, n, seed);

    computeComplexFft(complexPoints, sign, data, data + 1, scale, 2);
}
