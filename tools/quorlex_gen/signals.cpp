/*
 * Makes test signals as arrays of doubles, one per sample, scaled by the given amplitude. Tones
 * take their phase straight from the sample index, sweeps add up a phase step per sample, and CW
 * turns the text into an on/off pattern in dot units that a raised-cosine keying value follows.
 * addNoise then adds Gaussian noise in place from a NoiseSource seeded by the caller, so equal
 * arguments give equal samples.
 */
#include "signals.h"

#include <cctype>
#include <cmath>
#include <map>
#include <numbers>

namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double keyingEdgeSeconds = 0.005; // raised-cosine edges keep the keying click-free

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class NoiseSource {
public:
    explicit NoiseSource(uint64_t seed) : state_(seed) {}

    // Each pair of uniforms yields two values; the second waits in spare_ for the next call, so
    // the stream depends only on the seed and the number of calls.
    double nextGaussian() {
        if (hasSpare_) {
            hasSpare_ = false;
            return spare_;
        }
        // Box-Muller on two uniforms in (0, 1].
        const double u1 = nextUniform();
        const double u2 = nextUniform();
        // u1 is never 0, so the log stays finite; u1 = 1 gives radius 0.
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(twoPi * u2);
        hasSpare_ = true;
        return radius * std::cos(twoPi * u2);
    }

private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Takes the top 53 bits and adds one before scaling by 2^-53: 0 maps to 2^-53 and 2^53 − 1 to
    // exactly 1, hence (0, 1].
    double nextUniform() { return (static_cast<double>(next() >> 11) + 1.0) * 0x1.0p-53; }

    uint64_t state_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

const std::map<char, const char*>& morseCodes() {
    // Built on first use; its keys are upper case only, so morsePattern upper-cases each character
    // before the lookup.
    static const std::map<char, const char*> codes = {
        {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},   {'D', "-.."},    {'E', "."},
        {'F', "..-."},  {'G', "--."},   {'H', "...."},   {'I', ".."},     {'J', ".---"},
        {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},     {'N', "-."},     {'O', "---"},
        {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},    {'S', "..."},    {'T', "-"},
        {'U', "..-"},   {'V', "...-"},  {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
        {'Z', "--.."},  {'0', "-----"}, {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
        {'4', "....-"}, {'5', "....."}, {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
        {'9', "----."}, {'/', "-..-."}, {'?', "..--.."}, {'.', ".-.-.-"}, {',', "--..--"},
        {'=', "-...-"},
    };
    return codes;
}

} // namespace

std::vector<double> makeTone(const ToneSpec& tone, double amplitude, uint32_t rateHz,
                             size_t sampleCount) {
    std::vector<double> samples(sampleCount);
    for (size_t n = 0; n < sampleCount; ++n) {
        // Phase comes from n, not from a running sum, so no rounding builds up: at 1000 Hz and
        // 8192 Hz, sample 8192 is a whole number of cycles.
        samples[n] =
            amplitude * std::sin(twoPi * tone.frequencyHz * static_cast<double>(n) / rateHz);
    }
    return samples;
}

std::vector<double> makeSweep(const SweepSpec& sweep, double amplitude, uint32_t rateHz,
                              size_t sampleCount) {
    std::vector<double> samples(sampleCount);
    // Spaces the frequencies so the last sample is at endHz: 5 samples from 200 to 3800 Hz use
    // 200, 1100, 2000, 2900 and 3800 Hz; one sample divides by 1 instead of 0.
    const double steps = sampleCount > 1 ? static_cast<double>(sampleCount - 1) : 1.0;
    double phase = 0.0;
    for (size_t n = 0; n < sampleCount; ++n) {
        // Sample n uses the phase from the steps of samples 0 to n − 1, so the first is sin 0;
        // fmod keeps the phase small over long files.
        samples[n] = amplitude * std::sin(phase);
        const double frequencyHz =
            sweep.startHz + (sweep.endHz - sweep.startHz) * static_cast<double>(n) / steps;
        phase = std::fmod(phase + twoPi * frequencyHz / rateHz, twoPi);
    }
    return samples;
}

std::string morsePattern(const std::string& text) {
    std::string pattern;
    bool letterBefore = false;
    for (const char raw : text) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        // Blanks add a word space only after a letter, so leading and repeated blanks add nothing.
        if (c == ' ') {
            if (letterBefore) {
                pattern += "0000"; // a word space is 7 units, 3 of them already after the letter
            }
            letterBefore = false;
            continue;
        }
        const auto code = morseCodes().find(c);
        if (code == morseCodes().end()) {
            return {};
        }
        for (const char* element = code->second; *element != '\0'; ++element) {
            // Each element carries one unit of gap: a dot is 1 unit on, a dash 3.
            pattern += *element == '.' ? "10" : "1110";
        }
        pattern += "00"; // with the element space: 3 units between letters
        letterBefore = true;
    }
    if (!pattern.empty()) {
        // The closing word space separates the repeats: 'E' gives 10000000, one unit on and seven
        // off; text of blanks only stays empty.
        pattern += "0000";
    }
    return pattern;
}

bool makeCw(const CwSpec& cw, double amplitude, uint32_t rateHz, size_t sampleCount,
            std::vector<double>& samples) {
    const std::string pattern = morsePattern(cw.text);
    if (pattern.empty()) {
        return false;
    }
    // 20 wpm gives 0.06 s per unit.
    const double dotSeconds = 1.2 / cw.wordsPerMinute;
    // keying moves this much per sample, so an edge takes 5 ms: about 41 samples at 8192 Hz.
    const double edgeStep = 1.0 / (keyingEdgeSeconds * rateHz);
    samples.assign(sampleCount, 0.0);
    double keying = 0.0; // 0 key up .. 1 key down, shaped by a raised cosine
    for (size_t n = 0; n < sampleCount; ++n) {
        const double t = static_cast<double>(n) / rateHz;
        // The unit index wraps around the pattern, so the text repeats for as many samples as
        // asked.
        const auto unit = static_cast<size_t>(t / dotSeconds) % pattern.size();
        keying = pattern[unit] == '1' ? std::min(1.0, keying + edgeStep)
                                      : std::max(0.0, keying - edgeStep);
        const double envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * keying);
        // The carrier runs from t = 0 whether keyed or not, so a mark starts where the sine
        // already is, without a phase jump.
        samples[n] = amplitude * envelope * std::sin(twoPi * cw.frequencyHz * t);
    }
    return true;
}

void addNoise(std::vector<double>& samples, double amplitude, double snrDb, uint64_t seed) {
    // A sine of this amplitude has mean power a²/2: amplitude 0.3 gives 0.045, so sigma ≈ 0.212 at
    // 0 dB and ≈ 0.067 at 10 dB.
    const double signalPower = amplitude * amplitude / 2.0;
    const double sigma = std::sqrt(signalPower / std::pow(10.0, snrDb / 10.0));
    NoiseSource noise(seed);
    for (double& sample : samples) {
        sample += sigma * noise.nextGaussian();
    }
}
