// Timing model of the virtual sound card
//
// One clock. The card runs both directions on one sample clock. While a host
// capture device is open and its callbacks keep coming, they are that clock:
// every sample they bring is one sample time of the card. Otherwise (no capture
// device, or one that has gone quiet for captureSilenceNs) the card follows
// the monotonic clock at its programmed rate.
//
// Wake-ups. The device thread (machine.cpp) sleeps until the card wants a
// round or it is kicked, and takes all that fell due since its last round:
// the timer's ticks, then the card's samples, moved through DMA into and out
// of the rings with one card interrupt per block end. The contract with this
// bridge is kickDeviceThread(): each capture callback kicks the thread once,
// after its samples are queued. The capture buffer is one card block, so
// the thread wakes once per block and never polls for captured samples; the
// block comes whole, as the card's does at its end. With the clock as the
// pace, the thread wakes at block ends.
//
// Playback. The program writes each block into the half the card has just
// played, a block before the card plays it, and says so at once
// (cardPlaybackBlockWritten): the card hands the block over then, whole,
// instead of when it plays it. The playback device runs on a clock of its
// own; the adaptive resampler (adaptive_playback.h), steered by a control,
// keeps the sound queued for it at a set point, so that the two clocks stay
// in step without gaps or skipped blocks.
// - On a PulseAudio server (PipeWire's too) each block is resampled as it is
//   handed over and written to the server at once (pulse_playback.h): the
//   server holds all the sound there is, and the control holds what it holds
//   just before the next block at the margin (QUORLEX_AUDIO_MARGIN_MS). One
//   margin then covers a late program and a late server, and the delay is
//   the capture block plus the margin: less than the card's own double
//   buffering.
// - Other drivers go through SDL, whose playback callback takes from the
//   queue in buffers of half a block. The set point there is one buffer (the
//   callback must always find that much) plus the margin. SDL asks for the
//   next buffer while the device still holds half of the last one, so the
//   whole delay stays within what the card's own double buffering costs plus
//   the margin.
//
// Queues.
// - Capture: SDL's thread -> captureFifo -> device thread. It fills only while
//   the card holds blocks back (below) or runs no transfer; when full, the
//   newest samples are dropped. An idle card empties it at every round.
// - Playback: card -> playbackQueue -> resampled -> the PulseAudio server at
//   once, or SDL's thread when it asks.
//
// Host stalls. The VM stalls all threads for up to about 100 ms. When the
// device thread then finds more than one block due, the card hands them over
// one at a time, each only once the program has taken the previous one, so
// that no half is overwritten before it was read. It holds back at most
// 400 ms of samples; beyond that it runs on and the program sees an overrun,
// as it would on the real machine (sound_blaster.cpp).
//
// Lost devices. A device that stops (a sound server restart, a USB sound
// card pulled) leaves silence; every half second the card's rounds try to
// start the host's audio afresh, so that the sound comes back soon after the
// device does.
//
// No host audio: silence in, playback dropped, clock pacing; the program runs on.

#include "pc/host_audio.h"

#include "pc/adaptive_playback.h"
#include "pc/host_devices.h"
#include "pc/host_sync.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/pulse_playback.h"
#include "pc/sample_fifo.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t captureSilenceNs = 500'000'000;
constexpr int64_t revivalIntervalNs = 500'000'000;
constexpr uint32_t smallestPlaybackBuffer = 64;
constexpr const char* marginVariable = "QUORLEX_AUDIO_MARGIN_MS";
// The playback's margin against late wake-ups. A PulseAudio server holds
// all of it (written ahead, and in its sink), and the delay is the capture
// block plus the margin; through SDL the delay is about the card's two
// blocks plus the margin.
constexpr uint32_t defaultPulseMarginMs = 60;
constexpr uint32_t defaultSdlMarginMs = 30;
constexpr uint32_t largestMarginMs = 1000;

SampleFifo<int16_t, 1u << 16> captureFifo;
AdaptivePlayback playbackQueue;
PulsePlayback pulsePlayback;
// The sound on its way to the PulseAudio server, resampled.
std::vector<float> pulseWrite;
uint32_t pulseMarginSamples = 0;

bool sdlAudioStarted = false;
bool hostHasNoAudio = false;
uint32_t openRateHz = 0;
uint32_t openBlockSamples = 0;
SDL_AudioDeviceID captureDevice = 0;
SDL_AudioDeviceID playbackDevice = 0;
// Which devices the last opening got: those are watched and brought back.
bool captureWanted = false;
bool playbackWanted = false;
int64_t nextRevivalNs = 0;

std::atomic<int64_t> lastCaptureNs{0};

// SDL creates its audio threads inside these calls: they must start with every
// signal blocked (terminal and kill signals belong to the main thread) and with
// the floating-point traps masked (the program enables them on the main thread).
class HostAudioCall {
public:
    HostAudioCall() {
        feholdexcept(&savedFloatingPoint);
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &savedSignals);
    }
    ~HostAudioCall() {
        pthread_sigmask(SIG_SETMASK, &savedSignals, nullptr);
        fesetenv(&savedFloatingPoint);
    }
    HostAudioCall(const HostAudioCall&) = delete;
    HostAudioCall& operator=(const HostAudioCall&) = delete;

private:
    fenv_t savedFloatingPoint;
    sigset_t savedSignals;
};

void captureCallback(void*, Uint8* stream, int bytes) {
    captureFifo.push(reinterpret_cast<const int16_t*>(stream),
                     static_cast<uint32_t>(bytes) / sizeof(int16_t));
    lastCaptureNs.store(monotonicNs());
    kickDeviceThread();
}

void playbackCallback(void*, Uint8* stream, int bytes) {
    playbackQueue.fill(reinterpret_cast<float*>(stream),
                       static_cast<uint32_t>(bytes) / sizeof(float), monotonicNs());
}

uint32_t playbackBufferSamples(uint32_t blockSamples) {
    return std::max(blockSamples / 2, smallestPlaybackBuffer);
}

// [ms] The margin the user set in QUORLEX_AUDIO_MARGIN_MS, or the default
// (the given one); a value that is no whole number of milliseconds up to
// the largest is told once and the default used.
uint32_t marginMs(uint32_t defaultMs) {
    static std::optional<uint32_t> userMargin;
    static bool read = false;
    if (!read) {
        read = true;
        const char* text = std::getenv(marginVariable);
        if (text != nullptr && *text != '\0') {
            const std::string_view value(text);
            uint32_t parsed = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (error == std::errc() && end == value.data() + value.size() &&
                parsed <= largestMarginMs) {
                userMargin = parsed;
            } else {
                std::printf(
                    "%s=%s is not a number of milliseconds from 0 to %u: the margin stays %u ms.\n",
                    marginVariable, text, largestMarginMs, defaultMs);
            }
        }
    }
    return userMargin.value_or(defaultMs);
}

// The message for a device the user named that could not be found or
// opened at the first opening; the first opening of the run.
std::string deviceFault;
bool firstOpening = true;
bool silenceNoticeGiven = false;

bool playbackOnPulseServer() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver != nullptr && std::string_view(driver) == "pulseaudio";
}

// Opens the device called name (empty: the default) through SDL, or a
// playback device on a PulseAudio server straight on the server; returns why
// it could not, or an empty string.
std::string openNamedDevice(const std::string& name, bool capture, uint32_t rateHz,
                            uint32_t blockSamples) {
    if (!capture && playbackOnPulseServer()) {
        return pulsePlayback.open(name, rateHz, pulseMarginSamples);
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rateHz);
    wanted.format = capture ? AUDIO_S16SYS : AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(capture ? blockSamples : playbackBufferSamples(blockSamples));
    wanted.callback = capture ? captureCallback : playbackCallback;
    // No obtained spec: SDL converts to and from whatever the device runs at.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(),
                                                         capture ? 1 : 0, &wanted, nullptr, 0);
    (capture ? captureDevice : playbackDevice) = device;
    return device != 0 ? std::string() : std::string(SDL_GetError());
}

// Opens the device the user named for the direction, or the default; tells
// at the first opening why a device could not be had.
void openDevice(bool capture, uint32_t rateHz, uint32_t blockSamples) {
    const HostDeviceChoice& choice = capture ? captureDeviceChoice : playbackDeviceChoice;
    const std::optional<std::string> wantedName = wantedDevice(choice);
    std::string name;
    std::vector<std::string> existing;
    if (wantedName) {
        existing = hostDeviceNames(capture);
        const std::optional<std::string> found = findDeviceName(existing, *wantedName);
        if (!found) {
            if (firstOpening) {
                deviceFault += missingDeviceMessage(choice, *wantedName,
                                                    "no device has that in its name", existing);
            }
            return;
        }
        name = *found;
    }
    const std::string why = openNamedDevice(name, capture, rateHz, blockSamples);
    if (why.empty() || !firstOpening) {
        return;
    }
    if (wantedName) {
        deviceFault += missingDeviceMessage(
            choice, *wantedName, "the device \"" + name + "\" cannot be opened (" + why + ")",
            existing);
    } else if (capture && !silenceNoticeGiven) {
        std::printf("No capture device could be opened (%s): QUORLEX runs on silence.\n",
                    why.c_str());
        silenceNoticeGiven = true;
    }
}

bool startSdlAudio() {
    if (!sdlAudioStarted && !hostHasNoAudio) {
        // SDL's own SIGINT/SIGTERM handlers would take the program's fault handling away.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A sound server reached through SDL keeps only about a quarter block
        // of playback ahead (the delay is kept small): SDL's audio threads run
        // under the real-time policy where the system grants it (root, or
        // rtkit), so that a busy machine does not leave them late.
        SDL_SetHint(SDL_HINT_THREAD_FORCE_REALTIME_TIME_CRITICAL, "1");
        sdlAudioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        hostHasNoAudio = !sdlAudioStarted;
        if (hostHasNoAudio && firstOpening && !silenceNoticeGiven) {
            std::printf("No sound server or driver answers (%s): QUORLEX runs on silence.\n",
                        SDL_GetError());
            silenceNoticeGiven = true;
        }
    }
    return sdlAudioStarted;
}

// Closing a device joins SDL's thread for it, and a PulseAudio playback
// thread only notices when the server next asks for sound: up to the sink's
// latency, 2 s on a null sink. At a rate change the program would stand
// still that long per change, so a replaced device is paused at once (SDL
// then calls no callback of it any more) and closed on a helper thread.
std::atomic<int32_t> closesRunning{0};

void closeInBackground(SDL_AudioDeviceID device) {
    SDL_PauseAudioDevice(device, 1);
    closesRunning.fetch_add(1);
    std::thread([device] {
        SDL_CloseAudioDevice(device);
        closesRunning.fetch_sub(1);
        futexWakeAll(closesRunning);
    }).detach();
}

void waitForBackgroundCloses() {
    for (int32_t running = closesRunning.load(); running != 0; running = closesRunning.load()) {
        futexWait(closesRunning, running);
    }
}

bool playbackOpen() {
    return playbackDevice != 0 || pulsePlayback.isOpen();
}

void closeDevices(bool inBackground) {
    pulsePlayback.close();
    for (SDL_AudioDeviceID* device : {&captureDevice, &playbackDevice}) {
        if (*device != 0) {
            if (inBackground) {
                closeInBackground(*device);
            } else {
                SDL_CloseAudioDevice(*device);
            }
            *device = 0;
        }
    }
    // No callback runs any more: both queues may be emptied from here.
    captureFifo.discardAllBut(0);
}

// Once the devices are closed: ends SDL's audio, so that the next opening
// starts it afresh.
void stopSdlAudio() {
    waitForBackgroundCloses();
    if (sdlAudioStarted) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    sdlAudioStarted = false;
    hostHasNoAudio = false;
}

void openDevices(uint32_t rateHz, uint32_t blockSamples) {
    openRateHz = rateHz;
    openBlockSamples = blockSamples;
    if (!startSdlAudio()) {
        return;
    }
    // A PulseAudio server holds the margin, what is written ahead and what
    // its sink has taken, as the next block comes; SDL's playback callback
    // must find one buffer in the queue, and the margin beyond it.
    if (playbackOnPulseServer()) {
        pulseMarginSamples =
            std::max(marginMs(defaultPulseMarginMs) * rateHz / 1000, smallestPlaybackBuffer);
        pulseWrite.resize(pulseMarginSamples + 2 * blockSamples);
        playbackQueue.configure(rateHz, static_cast<double>(pulseAheadOfSinkSamples(
                                                                 pulseMarginSamples)) /
                                            rateHz);
    } else {
        playbackQueue.configure(rateHz,
                                static_cast<double>(playbackBufferSamples(blockSamples)) / rateHz +
                                    marginMs(defaultSdlMarginMs) / 1000.0);
    }
    lastCaptureNs.store(monotonicNs());
    openDevice(true, rateHz, blockSamples);
    openDevice(false, rateHz, blockSamples);
    firstOpening = false;
    for (SDL_AudioDeviceID device : {captureDevice, playbackDevice}) {
        if (device != 0) {
            SDL_PauseAudioDevice(device, 0);
        }
    }
}

bool deviceLost(SDL_AudioDeviceID device, bool wanted) {
    return wanted && (device == 0 || SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED);
}

bool playbackLost() {
    return pulsePlayback.isOpen() ? pulsePlayback.stopped()
                                  : deviceLost(playbackDevice, playbackWanted);
}

} // namespace

void useHostAudio(uint32_t rateHz, uint32_t blockSamples) {
    if (rateHz == openRateHz && blockSamples == openBlockSamples) {
        return;
    }
    // The helper threads start inside the call, with its signal mask and traps.
    HostAudioCall call;
    closeDevices(true);
    openDevices(rateHz, blockSamples);
    captureWanted = captureDevice != 0;
    playbackWanted = playbackOpen();
}

void restartHostAudio() {
    if (captureDevice == 0 && !playbackOpen()) {
        return;
    }
    HostAudioCall call;
    closeDevices(true);
    openDevices(openRateHz, openBlockSamples);
}

void reviveLostHostAudio(int64_t nowNs) {
    if (nowNs < nextRevivalNs || openRateHz == 0) {
        return;
    }
    nextRevivalNs = nowNs + revivalIntervalNs;
    if (!deviceLost(captureDevice, captureWanted) && !playbackLost()) {
        return;
    }
    // A restarted sound server needs a new connection, which only starting
    // SDL's audio afresh makes.
    HostAudioCall call;
    closeDevices(true);
    stopSdlAudio();
    openDevices(openRateHz, openBlockSamples);
}

std::string takeHostAudioDeviceFault() {
    return std::exchange(deviceFault, std::string());
}

void closeHostAudio() {
    // The device thread looks at the devices under the interrupt lock.
    disableInterrupts();
    {
        HostAudioCall call;
        closeDevices(false);
        stopSdlAudio();
    }
    openRateHz = 0;
    openBlockSamples = 0;
    captureWanted = false;
    playbackWanted = false;
    enableInterrupts();
}

bool hostCapturePaces(int64_t nowNs) {
    return captureDevice != 0 && nowNs - lastCaptureNs.load() < captureSilenceNs;
}

int64_t hostCaptureQuietAtNs() {
    return lastCaptureNs.load() + captureSilenceNs;
}

uint32_t hostCaptureAvailable() {
    return captureFifo.size();
}

void takeHostCapture(int16_t* samples, uint32_t count) {
    const uint32_t taken = captureFifo.pop(samples, count);
    std::fill(samples + taken, samples + count, int16_t{0});
}

void discardHostCapture(uint32_t keepNewest) {
    captureFifo.discardAllBut(keepNewest);
}

void playOnHost(const uint8_t* samples, uint32_t count) {
    if (pulsePlayback.isOpen()) {
        const int64_t nowNs = monotonicNs();
        playbackQueue.handOver(samples, count, nowNs);
        const AdaptivePlayback::Taken taken =
            playbackQueue.takeAll(pulseWrite.data(), static_cast<uint32_t>(pulseWrite.size()),
                                  pulsePlayback.heldSeconds(), nowNs);
        if (taken.dropHeld) {
            pulsePlayback.dropHeld();
        }
        pulsePlayback.write(pulseWrite.data(), taken.samples);
    } else if (playbackDevice != 0) {
        playbackQueue.handOver(samples, count, monotonicNs());
    }
}
