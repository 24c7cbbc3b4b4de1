// WAV file contents built in the test itself, including headers no good
// writer would make, so that every fixture can be regenerated from code.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "wav/wav_format.h"

namespace testwav {

// Everything up to the data chunk's size: "RIFF", "WAVE", a format chunk of
// fmtSize bytes (the first 16 laid out as PCM when there is room), then the
// 8 bytes of the next chunk's id and size (0).
inline std::string header(uint32_t fmtSize, uint16_t channels, uint32_t rateHz, uint16_t bits,
                          const char* nextChunk = "data") {
    const size_t bodyBytes = fmtSize & 0xFFFF; // the reader keeps only the low 16 bits
    std::string bytes(20 + bodyBytes + 8, '\0');
    auto* at = reinterpret_cast<uint8_t*>(bytes.data());
    std::memcpy(at, "RIFF", 4);
    std::memcpy(at + 8, "WAVE", 4);
    std::memcpy(at + 12, "fmt ", 4);
    putLittleEndian32(at + 16, fmtSize);
    if (bodyBytes >= 16) {
        putLittleEndian16(at + 20, 1);
        putLittleEndian16(at + 22, channels);
        putLittleEndian32(at + 24, rateHz);
        putLittleEndian32(at + 28, rateHz * channels * bits / 8);
        putLittleEndian16(at + 32, static_cast<uint16_t>(channels * bits / 8));
        putLittleEndian16(at + 34, bits);
    }
    std::memcpy(at + 20 + bodyBytes, nextChunk, 4);
    return bytes;
}

// A complete mono PCM file around the given sample bytes.
inline std::string file(uint32_t rateHz, uint16_t bits, const std::string& sampleBytes) {
    std::string bytes(wavHeaderBytes, '\0');
    fillMonoPcmHeader(reinterpret_cast<uint8_t*>(bytes.data()), rateHz, bits,
                      static_cast<uint32_t>(sampleBytes.size()));
    return bytes + sampleBytes;
}

} // namespace testwav
