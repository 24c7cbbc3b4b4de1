// Recording the card's input to a 16-bit mono WAV file.
#pragma once

#include <cstddef>

void makeRecordingName();
// Appends count bytes; 0 on success, 1 on any failure.
int recordBlock(const void* data, size_t count);
bool isRecordingOpen();
void finishRecording();
