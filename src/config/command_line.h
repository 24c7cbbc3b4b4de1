// Command-line switches: rate and speed mode, screen size, quiet start, WAV input.
#pragma once

#include <cstdint>

extern uint16_t sampleRate;  // [Hz] 8192 unless a switch or a WAV header says otherwise
extern int16_t rateIndex;    // speed mode 0 normal, 1 medium (16384 Hz), 2 fast (24576 Hz)
extern int16_t videoMode;    // 0 640x480, 1 800x600, 2 1024x768
extern int16_t skipWelcome;  // 1 suppresses the welcome notice
extern int16_t wavInputMode; // 1 when a WAV file is the input

// Reads the arguments in order; ends the process on -?, an unknown switch
// (exit 99) or a WAV file fault.
void parseCommandLine(int argc, char** argv);
void printUsage(char letter);
