#include "audio/mixer.h"
#include "display/control_panel.h"
#include "display/geometry.h"
#include "display/screen.h"

namespace {

// Registers the bypass changes, in the order they are saved and restored.
constexpr uint8_t savedMixerRegs[30] = {0x04, 0x0A, 0x22, 0x26, 0x28, 0x2E, 0x30, 0x31, 0x32, 0x33,
                                        0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                        0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};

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
    for (int i = 0; i < 30; ++i) {
        savedMixer[i] = readMixer(savedMixerRegs[i]);
    }
    writeMixer(voiceVolumeLeft, 0);
    writeMixer(voiceVolumeRight, 0);
    writeMixer(outputSwitches, lineLeftAndRight);
    writeMixer(outputGainLeft, outputGainBypass);
    writeMixer(outputGainRight, outputGainBypass);
    bigTextOption.txo_fgcolor = colours[whiteColour];
    bigTextOption.txo_bgcolor = colours[redColour];
}

void leaveBypass() {
    bypassOn = false;
    for (int i = 0; i < 30; ++i) {
        writeMixer(savedMixerRegs[i], savedMixer[i]);
    }
    bigTextOption.txo_fgcolor = colours[whiteColour];
    bigTextOption.txo_bgcolor = colours[backgroundColour];
    GrUsrDrawString("   ", 3, indicatorX, indicatorY, &bigTextOption);
}

void drawBypassIndicator() {
    GrUsrDrawString("P", 1, indicatorX, indicatorY, &bigTextOption);
}
