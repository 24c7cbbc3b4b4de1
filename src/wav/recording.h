// Recording the card's input to a 16-bit mono WAV file.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// "qxDDHHMM.wav" from the local time at start-up.
extern char recordName[16];

void makeRecordingName();
// "qxDDHHMM" (day of the month, hour, minute of the local time when) followed
// by ending: the names of recordings and screenshots.
std::string timeStampedName(std::time_t when, const char* ending);
// Appends count bytes, creating the file with the first block; 0 on
// success, 1 on any failure (the file then ends after the last whole block,
// its header sizes matching, and the reason is printed on standard error).
// Every two seconds of audio the header's sizes are brought up to date.
int recordBlock(const void* data, size_t count);
// Nine characters naming why the last recording attempt failed ("Disk full",
// "Read-only", "Rec error"), or nullptr when the last attempt succeeded.
const char* recordingFailureText();
bool isRecordingOpen();
// Completes the header's size fields and closes the file. Uses only
// async-signal-safe calls, so the fault handlers may run it.
void finishRecording();
