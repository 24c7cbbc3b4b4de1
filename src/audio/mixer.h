// The card's mixer, reached through the index port base+4 and data port base+5.
#pragma once

#include <cstdint>

// The registers the program may change, in the order they are saved and restored:
// the older-style volumes, then 0x30 to 0x47.
constexpr int savedMixerCount = 30;
constexpr uint8_t savedMixerRegisters[savedMixerCount] = {
    0x04, 0x0A, 0x22, 0x26, 0x28, 0x2E, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};

// Their values read at the latest card start.
extern uint8_t cardSavedMixer[savedMixerCount];

// Each is one indivisible two-port sequence: the card's interrupt handler
// selects its status register through the same index port.
void writeMixer(uint8_t reg, uint8_t value);
uint8_t readMixer(uint8_t reg);

void saveMixerState();
void applyMixerDefaults();
void restoreMixerState();
