// The WAV input's header reader on a file's first bytes.
#include <cstddef>
#include <cstdint>

#include "wav/wav_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WavFormat format;
    const WavHeaderResult result = parseWavHeader(data, size, format);
    if (result == WavHeaderResult::ok) {
        // What the player relies on for an accepted file.
        const bool usable = (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
                            format.sampleRateHz >= lowestSampleRateHz &&
                            format.sampleRateHz <= highestSampleRateHz && format.dataStart >= 12;
        if (!usable) {
            __builtin_trap();
        }
    }
    return 0;
}
