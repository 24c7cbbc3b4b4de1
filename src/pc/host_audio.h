// The bridge between the virtual sound card and the host's sound server
// through SDL2: capture as signed 16-bit mono at the card's rate, playback of
// the card's unsigned 8-bit samples resampled to the playback device's clock.
// The timing model is written down in host_audio.cpp.
#pragma once

#include <cstdint>
#include <string>

// Main thread, under the interrupt lock. Opens (or reopens) capture and
// playback at rateHz, with host buffers sized to the card's blockSamples, on
// the default devices or on those QUORLEX_CAPTURE_DEVICE and
// QUORLEX_PLAYBACK_DEVICE name (host_devices.h); does nothing when they
// already run so or the host has no audio at all.
void useHostAudio(uint32_t rateHz, uint32_t blockSamples);
// Under the interrupt lock. Opens both devices afresh at the rate they run
// at: after a stall of the whole process the sound server still holds the
// seconds of sound captured meanwhile, which are stale by now.
void restartHostAudio();
// Main thread. Once: the message for a device the user named
// (QUORLEX_CAPTURE_DEVICE, QUORLEX_PLAYBACK_DEVICE) that the first opening
// could not find or open; empty when there was none.
std::string takeHostAudioDeviceFault();
// Main thread. Closes both devices; the next rate opens them afresh.
void closeHostAudio();

// Device thread.
// True while a capture device is open and its callbacks keep coming: the card
// then takes its pace from the captured samples instead of the clock. Every
// capture callback kicks the device thread (kickDeviceThread).
bool hostCapturePaces(int64_t nowNs);
// [ns] When the capture counts as quiet if no more samples come.
int64_t hostCaptureQuietAtNs();
// Under the interrupt lock. A device that was open and has stopped (a sound
// server restart, a USB sound card pulled) is opened again, tried every half
// second, so that the sound comes back soon after the device does.
void reviveLostHostAudio(int64_t nowNs);
uint32_t hostCaptureAvailable();
// Fills samples with the oldest captured samples, silence where there are none.
void takeHostCapture(int16_t* samples, uint32_t count);
// Throws away the captured samples but the newest keepNewest.
void discardHostCapture(uint32_t keepNewest = 0);
// Queues samples for playback, the continuation of what was queued before;
// without a playback device they are dropped.
void playOnHost(const uint8_t* samples, uint32_t count);
