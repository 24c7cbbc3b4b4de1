#include "audio/mixer.h"

#include "audio/card_ports.h"
#include "pc/ports.h"

void writeMixer(uint8_t reg, uint8_t value) {
    outportb(mixerIndexPort(), reg);
    outportb(mixerDataPort(), value);
}

uint8_t readMixer(uint8_t reg) {
    outportb(mixerIndexPort(), reg);
    return inportb(mixerDataPort());
}
