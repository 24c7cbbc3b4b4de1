// The BLASTER environment variable: base port, interrupt line, DMA channels.
#pragma once

#include <cstdint>

struct BlasterSettings {
    int16_t basePort = 0;     // A, hexadecimal
    int16_t irqLine = 0;      // I
    int16_t dma8Channel = 0;  // D, playback
    int16_t dma16Channel = 0; // H, capture
};

// Raises SIGSEGV when the variable is missing or unusable; never returns then.
BlasterSettings readBlasterSettings();

// The one way the card set-up reports a problem: SIGSEGV, whose handler
// prints the BLASTER message and ends the program.
[[noreturn]] void reportCardConfigFault();
