// The header of a mono PCM WAV file, little-endian, as the recorder and the
// test-signal generator write it (44 bytes with a 16-byte format chunk).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t wavHeaderBytes = 44;
constexpr size_t wavRiffSizeOffset = 4;  // data size + 36
constexpr size_t wavDataSizeOffset = 40; // number of sample bytes

void putLittleEndian16(uint8_t* at, uint16_t value);
void putLittleEndian32(uint8_t* at, uint32_t value);
uint16_t getLittleEndian16(const uint8_t* at);
uint32_t getLittleEndian32(const uint8_t* at);

// Fills the 44 header bytes for dataBytes of mono samples at rateHz with
// bitsPerSample (8 or 16).
void fillMonoPcmHeader(uint8_t* header, uint32_t rateHz, uint16_t bitsPerSample,
                       uint32_t dataBytes);
