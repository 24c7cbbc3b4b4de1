/*
 * Writes and reads little-endian 16- and 32-bit fields one byte at a time, so the bytes come out
 * the same whatever the host's byte order, and builds the 44-byte mono PCM header from those
 * writers. The recorder also uses the 32-bit writer to patch the two size fields later.
 */
#include "wav/wav_format.h"

#include <cstring>

void putLittleEndian16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Low half first: 0x12345678 is stored as the bytes 78 56 34 12.
void putLittleEndian32(uint8_t* at, uint32_t value) {
    putLittleEndian16(at, static_cast<uint16_t>(value));
    putLittleEndian16(at + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t getLittleEndian16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t getLittleEndian32(const uint8_t* at) {
    // The high half is widened to 32 bits before the shift, so a high half of 0x8000 or more
    // cannot overflow int.
    return getLittleEndian16(at) | static_cast<uint32_t>(getLittleEndian16(at + 2)) << 16;
}

void fillMonoPcmHeader(uint8_t* header, uint32_t rateHz, uint16_t bitsPerSample,
                       uint32_t dataBytes) {
    constexpr uint32_t formatChunkBytes = 16;
    constexpr uint16_t pcmFormatTag = 1;
    const uint16_t bytesPerSample = bitsPerSample / 8;

    std::memcpy(header, "RIFF", 4);
    // Counts every byte after this field: the 36 remaining header bytes plus the data, so 1000
    // data bytes give 1036.
    putLittleEndian32(header + wavRiffSizeOffset, dataBytes + 36);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    putLittleEndian32(header + 16, formatChunkBytes);
    putLittleEndian16(header + 20, pcmFormatTag);
    putLittleEndian16(header + 22, 1); // channels
    putLittleEndian32(header + 24, rateHz);
    // Byte rate: 16 bits at 44100 Hz gives 2 × 44100 = 88200 bytes per second.
    putLittleEndian32(header + 28, rateHz * bytesPerSample);
    putLittleEndian16(header + 32, bytesPerSample); // block alignment
    putLittleEndian16(header + 34, bitsPerSample);
    std::memcpy(header + 36, "data", 4);
    putLittleEndian32(header + wavDataSizeOffset, dataBytes);
}
