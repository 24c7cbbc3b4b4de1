// The card's mixer, reached through the index port base+4 and data port base+5.
#pragma once

#include <cstdint>

void writeMixer(uint8_t reg, uint8_t value);
uint8_t readMixer(uint8_t reg);

void saveMixerState();
void applyMixerDefaults();
void restoreMixerState();
