// Test signals as floats in -1..1: steady tone, linear sweep, Morse CW, and
// white Gaussian noise from a seeded generator, so that a given set of
// options always gives the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToneSpec {
    double frequencyHz;
};

struct SweepSpec {
    double startHz;
    double endHz; // reached at the last sample
};

struct CwSpec {
    double frequencyHz;
    std::string text;      // letters, digits and / ? . , = ; repeated after a word space
    double wordsPerMinute; // PARIS timing: one dot lasts 1.2 / wpm seconds
};

std::vector<double> makeTone(const ToneSpec& tone, double amplitude, uint32_t rateHz,
                             size_t sampleCount);
std::vector<double> makeSweep(const SweepSpec& sweep, double amplitude, uint32_t rateHz,
                              size_t sampleCount);
// False when the text holds a character that has no Morse code.
bool makeCw(const CwSpec& cw, double amplitude, uint32_t rateHz, size_t sampleCount,
            std::vector<double>& samples);

// Keying pattern in dot units ('1' key down, '0' key up), ending in a word
// space; empty when a character has no Morse code.
std::string morsePattern(const std::string& text);

// Adds noise whose power is that of a tone of the given amplitude (while
// keyed) divided by 10^(snrDb / 10), over the whole band 0 .. rate / 2.
void addNoise(std::vector<double>& samples, double amplitude, double snrDb, uint64_t seed);
