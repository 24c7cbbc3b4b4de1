// The bridge between the virtual sound card and the host's sound server
// through SDL2: capture as signed 16-bit mono, playback as unsigned 8-bit mono,
// both at the card's rate. The timing model is written down in host_audio.cpp.
#pragma once

#include <cstdint>

// Main thread, under the interrupt lock. Opens (or reopens) capture and
// playback on the default devices at rateHz; does nothing when they already
// run at that rate or the host has no audio at all.
void useHostAudioRate(uint32_t rateHz);
// Under the interrupt lock. Opens both devices afresh at the rate they run
// at: after a stall of the whole process the sound server still holds the
// seconds of sound captured meanwhile, which are stale by now.
void restartHostAudio();
// Main thread. Closes both devices; the next rate opens them afresh.
void closeHostAudio();

// Device thread.
// True while a capture device is open and its callbacks keep coming: the card
// then takes its pace from the captured samples instead of the clock. Every
// capture callback kicks the device thread (kickDeviceThread).
bool hostCapturePaces(int64_t nowNs);
// [ns] When the capture counts as quiet if no more samples come.
int64_t hostCaptureQuietAtNs();
// [ns] The duration of one host buffer at the open rate.
int64_t hostBufferNs();
uint32_t hostCaptureAvailable();
// Fills samples with the oldest captured samples, silence where there are none.
void takeHostCapture(int16_t* samples, uint32_t count);
void discardHostCapture();
bool hostPlaybackOpen();
// Queues samples for playback; without a playback device they are dropped.
void playOnHost(const uint8_t* samples, uint32_t count);
