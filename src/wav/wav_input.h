// WAV file input, played in a loop in place of the card's capture.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the file named on the command line and reads its first two halves;
// ends the process on any fault (message and exit code).
void openInputFile(const char* name);
// True when the argument names an existing file that is not a folder, as
// given or as openInputFile completes it (".wav" added to a name without an
// extension). Tells an absolute path from a '/' switch.
bool namesExistingFile(const char* argument);
void convertFileBlock(float* dest, int quarter, int count);
// count samples of a file's data as the program takes them: an 8-bit sample b
// becomes b - 128, a 16-bit one its signed value; no other scaling.
void convertSamples(const uint8_t* bytes, int count, bool eightBit, float* dest);
void readNextHalf();
void skipForward();

// Header parsing on a byte buffer, so that it can be driven without a file.
enum class WavHeaderResult {
    ok,
    unreadable,      // too short, or a format chunk too long for the header area
    invalidFormat,   // no "data" chunk directly after the format chunk
    stereo,          // more than one channel
    unsupportedBits, // neither 8 nor 16 bits per sample
    unsupportedRate, // a rate the card cannot produce
};

struct WavFormat {
    uint32_t sampleRateHz = 0; // the header's rate, all 32 bits
    uint16_t bitsPerSample = 0;
    uint32_t dataStart = 0; // [bytes] file position of the first sample
};

constexpr uint16_t lowestSampleRateHz = 5000;
constexpr uint16_t highestSampleRateHz = 48000;

// bytes holds the first length bytes of the file (up to 80 are looked at).
// format is filled when the result is ok, and its bitsPerSample also for
// unsupportedBits, its sampleRateHz also for unsupportedRate.
WavHeaderResult parseWavHeader(const uint8_t* bytes, size_t length, WavFormat& format);
