// WAV file input, played in a loop in place of the card's capture.
#pragma once

// Opens the file named on the command line and reads its first two halves;
// ends the process on any fault (message and exit code).
void openInputFile(const char* name);
void convertFileBlock(float* dest, int quarter, int count);
void readNextHalf();
void skipForward();
