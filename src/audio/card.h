// The sound card driver: full-duplex DSP and DMA, 16-bit capture and 8-bit
// playback over rings of two halves, one interrupt per half.
#pragma once

#include "audio/blaster.h"

#include <atomic>
#include <cstdint>

// Ring halves handed to the main loop: the block to read is
// inHalves[inHalfIndex], the filtered block goes to outHalves[outHalfIndex].
extern int16_t* inHalves[2];
extern uint8_t* outHalves[2];
extern std::atomic<int16_t> inHalfIndex;  // half just filled by capture
extern std::atomic<int16_t> outHalfIndex; // half just played, to be refilled

extern uint16_t blockLength; // [samples] per half
extern uint16_t ringSamples; // 2 x blockLength
extern uint16_t cardInterruptInstalled;

// Reads BLASTER, sets the card up and starts playback and capture; does not
// return when BLASTER is missing or the card cannot be used.
void startAudio(uint16_t blockLength, uint16_t sampleRate);
void stopAudio();

// True on success; false when the DSP does not answer its reset or is older than version 4.
bool initCard(const BlasterSettings& settings, uint16_t sampleRate);
// Stops the card and gives back its interrupt vector and mixer; also runs at process exit.
void shutdownCard();
void cardInterruptHandler();

// Waits of at most about 100 ms each: a card that stops answering gets its
// byte dropped (write) or gives 0xFF (read) instead of hanging the program.
void writeDsp(uint8_t value);
uint8_t readDsp();
bool resetDsp();
void setSampleRate(uint16_t rate);
// True once a card start has derived the card's ports (writeDsp has somewhere to go).
bool isCardSetUp();
