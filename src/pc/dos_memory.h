// Conventional memory: the part of the PC's first megabyte that programs may
// allocate, with the physical addresses DMA transfers need.
#pragma once

#include <cstdint>

constexpr uint32_t dosMemoryStart = 0x10000; // [physical address]
constexpr uint32_t dosMemoryEnd = 0xA0000;   // first address past it

// First fit; the block starts at a physical address that is a multiple of
// alignment (a power of two). nullptr when no gap is large enough.
void* allocateDosMemory(uint32_t bytes, uint32_t alignment);
void freeDosMemory(void* block);

uint32_t physicalAddress(const void* hostAddress);
// Where bytes of conventional memory from physical address start lie in this
// process; nullptr when the range is not all conventional memory.
uint8_t* hostAddress(uint32_t physical, uint32_t bytes);
