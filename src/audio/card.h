// The sound card driver: full-duplex DSP and DMA, 16-bit capture and 8-bit
// playback over rings of two halves, one interrupt per half.
#pragma once

#include <atomic>
#include <cstdint>

// Ring halves handed to the main loop: the block to read is
// inHalves[inHalfIndex], the filtered block goes to outHalves[outHalfIndex].
extern int16_t* inHalves[2];
extern uint8_t* outHalves[2];
extern std::atomic<int16_t> inHalfIndex;  // half just filled by capture
extern std::atomic<int16_t> outHalfIndex; // half just played, to be refilled

// Reads BLASTER, sets the card up and starts playback and capture; does not
// return when BLASTER is missing or the card cannot be used.
void startAudio(uint16_t blockLength, uint16_t sampleRate);
void stopAudio();

void writeDsp(uint8_t value);
// True once a card start has derived the card's ports (writeDsp has somewhere to go).
bool isCardSetUp();
