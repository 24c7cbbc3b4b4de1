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

void filterBlock();
