// Ports of the card, derived from the BLASTER base port at each card start.
#pragma once

#include <cstdint>

extern uint16_t cardBasePort;

inline uint16_t mixerIndexPort() {
    return cardBasePort + 0x4;
}
inline uint16_t mixerDataPort() {
    return cardBasePort + 0x5;
}
