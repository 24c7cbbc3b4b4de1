// The per-block audio path: normaliser, denoiser, band-pass, CW peak, playback.
#pragma once

#include <cstdint>

extern float normalizerPeak;
extern float inputPeak; // copy of normalizerPeak after each block, for the level meter
extern float denoiserHistory[48];
extern float denoiserWeights[48];

// Output-gain request of the control panel, carried out at a block boundary.
extern int16_t outputGainPending;
extern uint8_t outputGainValue;
extern int16_t outputGainDelay;

// [samples] length of the band-pass window and transform (filterWork holds
// its packed spectrum of bandPassSize + 2 floats).
constexpr uint16_t bandPassSize = 2048;

// Filters filterInput (in place where the steps allow) into the playback half
// outHalves[outHalfIndex], and carries out a pending output-gain request.
void filterBlock();

// Single steps of the chain, for tests and benchmarks.
// One sample as the card plays it: unsigned 8 bits around 128, 0.5 giving 192;
// values beyond full scale held at 0 or 255.
uint8_t playbackByte(float sample);
// The leaky-LMS denoiser over one block, in place.
void denoiseBlock(float* block);
// Zeroes and tapers the packed band-pass spectrum outside LowCut .. HighCut.
void shapePassBand(float* spectrum);
