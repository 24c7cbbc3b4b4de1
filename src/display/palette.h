// The 256-entry palette: six named colours and a ramp from dark blue to white
// for the waterfall intensities.
#pragma once

#include <array>
#include <cstdint>

struct PaletteEntry {
    uint16_t red, green, blue; // 6-bit DAC values, 0..63
};

extern const std::array<PaletteEntry, 256> paletteTable;

// Fills colours from paletteTable in index order (each 6-bit value v given as 4v + 3).
void allocatePalette();
