/*
 * Defines the filter chain's shared state, all starting at zero, and the CW peak state.
 */
#include "dsp/cw_peak.h"
#include "dsp/filter_chain.h"

float normalizerPeak = 0.0f;
float inputPeak = 0.0f;
float denoiserHistory[48] = {};
float denoiserWeights[48] = {};

int16_t outputGainPending = 0;
uint8_t outputGainValue = 0;
int16_t outputGainDelay = 0;

CwPeakState cwPeak;
