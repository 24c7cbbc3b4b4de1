#include "audio/mixer.h"

#include "audio/card_ports.h"
#include "config/settings.h"
#include "pc/interrupts.h"
#include "pc/ports.h"

uint8_t cardSavedMixer[savedMixerCount];

void writeMixer(uint8_t reg, uint8_t value) {
    disableInterrupts();
    outportb(mixerIndexPort(), reg);
    outportb(mixerDataPort(), value);
    enableInterrupts();
}

uint8_t readMixer(uint8_t reg) {
    disableInterrupts();
    outportb(mixerIndexPort(), reg);
    const uint8_t value = inportb(mixerDataPort());
    enableInterrupts();
    return value;
}

void saveMixerState() {
    for (int i = 0; i < savedMixerCount; ++i) {
        cardSavedMixer[i] = readMixer(savedMixerRegisters[i]);
    }
}

void applyMixerDefaults() {
    struct Setting {
        uint8_t reg;
        uint8_t value;
    };
    // The reset first; then master at level 26, the DSP's playback at the top,
    // the chosen input with the user's level feeding the left input channel
    // only, nothing analogue straight to the output, input gain x4, output
    // gain x2, no automatic gain, flat tone controls.
    const Setting settings[] = {
        {0x00, 0x00},           {0x30, 0xD0},         {0x31, 0xD0},         {0x32, 0xF8},
        {0x33, 0xF8},           {0x38, inputGainReg}, {0x39, inputGainReg}, {0x3A, inputGainReg},
        {0x3D, inputSourceReg}, {0x3E, 0x00},         {0x3C, 0x00},         {0x3F, 0x80},
        {0x40, 0x80},           {0x41, 0x40},         {0x42, 0x40},         {0x43, 0x00},
        {0x44, 0x80},           {0x45, 0x80},         {0x46, 0x80},         {0x47, 0x80},
    };
    for (const Setting& setting : settings) {
        writeMixer(setting.reg, setting.value);
    }
}

void restoreMixerState() {
    for (int i = 0; i < savedMixerCount; ++i) {
        writeMixer(savedMixerRegisters[i], cardSavedMixer[i]);
    }
}
