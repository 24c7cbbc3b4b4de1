// The two 8237 DMA controllers with their page registers: channels 0-3 move
// bytes (ports 0x00-0x0F), channels 4-7 move 16-bit words (ports 0xC0-0xDE,
// even addresses). Devices move their data through these functions.
#pragma once

#include <cstdint>

// Claims the controllers' and page registers' ports.
void powerOnDmaControllers();

// Interrupt context only. Move up to units bytes (channels 0-3) or words
// (channels 5-7) between conventional memory and the device's buffer, and
// return how many moved: none while the channel is masked or programmed for
// the other direction, fewer when a single-cycle transfer reaches its end.
// An auto-initialising channel starts over at terminal count.
uint32_t dmaReadFromMemory(int channel, void* deviceData, uint32_t units);
uint32_t dmaWriteToMemory(int channel, const void* deviceData, uint32_t units);
// Interrupt context only. What dmaReadFromMemory would give after first
// reading aheadUnits, without moving the channel: a device that reads ahead
// of the position it plays. Returns how many units it gave.
uint32_t dmaPeekFromMemory(int channel, uint32_t aheadUnits, void* deviceData, uint32_t units);
