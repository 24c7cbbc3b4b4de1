/*
 * Defines the card driver's shared state; both half indices start at 1, the same value
 * allocateRings sets before DMA starts.
 */
#include "audio/card.h"
#include "audio/card_ports.h"
#include "audio/timer.h"

int16_t* inHalves[2] = {nullptr, nullptr};
uint8_t* outHalves[2] = {nullptr, nullptr};
std::atomic<int16_t> inHalfIndex{1};
std::atomic<int16_t> outHalfIndex{1};

MillisecondCounter msCounter;

uint16_t cardBasePort = 0;
uint16_t blockLength = 0;
uint16_t ringSamples = 0;
uint16_t cardInterruptInstalled = 0;
