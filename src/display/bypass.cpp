/*
 * Turns the card's mixer into a pass-through. enterBypass saves the registers in
 * savedMixerRegisters, silences the voice volume and routes the line input to the outputs.
 * leaveBypass writes the saved values back and erases the indicator. enterBypass must run first,
 * since leaveBypass restores whatever savedMixer holds.
 */
#include "audio/mixer.h"
#include "display/control_panel.h"
#include "display/geometry.h"
#include "display/screen.h"

namespace {

constexpr uint8_t voiceVolumeLeft = 0x32;
constexpr uint8_t voiceVolumeRight = 0x33;
constexpr uint8_t outputSwitches = 0x3C;
constexpr uint8_t lineLeftAndRight = 0x18; // output switch bits 4 and 3
constexpr uint8_t outputGainLeft = 0x41;
constexpr uint8_t outputGainRight = 0x42;
constexpr uint8_t outputGainBypass = 0x80;

constexpr int indicatorX = 62;
constexpr int indicatorY = 15;

} // namespace

void enterBypass() {
    bypassOn = true;
    // The same registers the card saves at its start, so the bypass gives
    // back exactly what it found.
    for (int i = 0; i < savedMixerCount; ++i) {
        savedMixer[i] = readMixer(savedMixerRegisters[i]);
    }
    writeMixer(voiceVolumeLeft, 0);
    writeMixer(voiceVolumeRight, 0);
    writeMixer(outputSwitches, lineLeftAndRight);
    writeMixer(outputGainLeft, outputGainBypass);
    writeMixer(outputGainRight, outputGainBypass);
    // The red background makes the "P" drawn by drawBypassIndicator stand out. leaveBypass returns
    // to the background colour so that its blanks erase the "P".
    bigTextOption.txo_fgcolor = colours[whiteColour];
    bigTextOption.txo_bgcolor = colours[redColour];
}

void leaveBypass() {
    bypassOn = false;
    for (int i = 0; i < savedMixerCount; ++i) {
        writeMixer(savedMixerRegisters[i], savedMixer[i]);
    }
    bigTextOption.txo_fgcolor = colours[whiteColour];
    bigTextOption.txo_bgcolor = colours[backgroundColour];
    GrUsrDrawString("   ", 3, indicatorX, indicatorY, &bigTextOption);
}

void drawBypassIndicator() {
    GrUsrDrawString("P", 1, indicatorX, indicatorY, &bigTextOption);
}
