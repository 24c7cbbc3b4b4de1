// Timing model of the virtual sound card
//
// One clock. The card runs both directions on one sample clock. While a host
// capture device is open and its callbacks keep coming, they are that clock:
// every sample they bring is one sample time of the card. Otherwise (no capture
// device, or one that has gone quiet for captureSilenceNs) the card follows
// the monotonic clock at its programmed rate. The playback device paces
// nothing; it drains what the card produces.
//
// Wake-ups. The device thread (machine.cpp) sleeps until the card wants a
// round or it is kicked, and takes all that fell due since its last round:
// the timer's ticks, then the card's samples, moved through DMA into and out
// of the rings with one card interrupt per block end. The contract with this
// bridge is kickDeviceThread(): each capture callback kicks the thread once,
// after its samples are queued, so the thread wakes once per host capture
// buffer and never polls for captured samples. With the clock as the pace,
// the thread wakes at block ends, and once per host buffer while a playback
// device takes the card's output. A wake costs about 60 us here, so one wake
// per timer tick would cost more than everything else together.
//
// Queues.
// - Capture: SDL's thread -> captureFifo -> device thread. It fills only while
//   the card holds blocks back (below) or runs no transfer; when full, the
//   newest samples are dropped. An idle card empties it at every round.
// - Playback: device thread -> playbackFifo -> SDL's thread. The callback plays
//   nothing (0x80) until a cushion of one host buffer plus 20 ms is queued; when
//   the queue runs dry it pads with silence and waits for the cushion again.
//   A playback device slower than the card's clock gets its queue trimmed back
//   to the cushion when it has grown to four cushions.
//
// Host stalls. The VM stalls all threads for up to about 100 ms. When the
// device thread then finds more than one block due, the card hands them over
// one at a time, each only once the program has taken the previous one, so
// that no half is overwritten before it was read. It holds back at most
// 400 ms of samples; beyond that it runs on and the program sees an overrun,
// as it would on the real machine (sound_blaster.cpp).
//
// No host audio: silence in, playback dropped, clock pacing; the program runs on.

#include "pc/host_audio.h"

#include "pc/host_devices.h"
#include "pc/host_sync.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/sample_fifo.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t captureSilenceNs = 500'000'000;
constexpr uint32_t cushionExtraMs = 20;
constexpr uint32_t cushionsBeforeTrim = 4;
constexpr uint8_t unsignedSilence = 0x80;

SampleFifo<int16_t, 1u << 15> captureFifo;
SampleFifo<uint8_t, 1u << 15> playbackFifo;

bool sdlAudioStarted = false;
bool hostHasNoAudio = false;
uint32_t openRateHz = 0;
SDL_AudioDeviceID captureDevice = 0;
SDL_AudioDeviceID playbackDevice = 0;

std::atomic<int64_t> lastCaptureNs{0};
// Playback cushion, set before the device opens; the rest belongs to SDL's thread.
uint32_t playbackCushion = 0;
bool playbackPlaying = false;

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
    const uint32_t wanted = static_cast<uint32_t>(bytes);
    if (playbackFifo.size() > cushionsBeforeTrim * playbackCushion) {
        playbackFifo.discardAllBut(playbackCushion);
    }
    if (!playbackPlaying && playbackFifo.size() >= playbackCushion) {
        playbackPlaying = true;
    }
    const uint32_t played = playbackPlaying ? playbackFifo.pop(stream, wanted) : 0;
    if (played < wanted) {
        std::memset(stream + played, unsignedSilence, wanted - played);
        playbackPlaying = false;
    }
}

// About 20 ms per host buffer, a power of two as SDL prefers.
Uint16 hostBufferSamples(uint32_t rateHz) {
    Uint16 samples = 64;
    while (samples < rateHz / 50 && samples < 8192) {
        samples *= 2;
    }
    return samples;
}

// The message for a device the user named that could not be found or
// opened at the first opening; the first opening of the run.
std::string deviceFault;
bool firstOpening = true;
bool silenceNoticeGiven = false;

SDL_AudioDeviceID openDevice(bool capture, uint32_t rateHz) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rateHz);
    wanted.format = capture ? AUDIO_S16SYS : AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = hostBufferSamples(rateHz);
    wanted.callback = capture ? captureCallback : playbackCallback;
    // No obtained spec: SDL converts to and from whatever the device runs at.
    const HostDeviceChoice& choice = capture ? captureDeviceChoice : playbackDeviceChoice;
    if (const std::optional<std::string> wantedName = wantedDevice(choice)) {
        const std::vector<std::string> existing = hostDeviceNames(capture);
        const std::optional<std::string> name = findDeviceName(existing, *wantedName);
        if (!name) {
            if (firstOpening) {
                deviceFault += missingDeviceMessage(choice, *wantedName,
                                                    "no device has that in its name", existing);
            }
            return 0;
        }
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(name->c_str(), capture ? 1 : 0, &wanted, nullptr, 0);
        if (device == 0 && firstOpening) {
            deviceFault += missingDeviceMessage(
                choice, *wantedName,
                "the device \"" + *name + "\" cannot be opened (" + SDL_GetError() + ")", existing);
        }
        return device;
    }
    const SDL_AudioDeviceID device =
        SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &wanted, nullptr, 0);
    if (device == 0 && capture && firstOpening && !silenceNoticeGiven) {
        std::printf("No capture device could be opened (%s): QUORLEX runs on silence.\n",
                    SDL_GetError());
        silenceNoticeGiven = true;
    }
    return device;
}

bool startSdlAudio() {
    if (!sdlAudioStarted && !hostHasNoAudio) {
        // SDL's own SIGINT/SIGTERM handlers would take the program's fault handling away.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        sdlAudioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        hostHasNoAudio = !sdlAudioStarted;
        if (hostHasNoAudio && !silenceNoticeGiven) {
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

void closeDevices(bool inBackground) {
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
    playbackFifo.discardAllBut(0);
}

} // namespace

void useHostAudioRate(uint32_t rateHz) {
    if (rateHz == openRateHz) {
        return;
    }
    // The helper threads start inside the call, with its signal mask and traps.
    HostAudioCall call;
    closeDevices(true);
    openRateHz = rateHz;
    if (!startSdlAudio()) {
        return;
    }
    playbackCushion = hostBufferSamples(rateHz) + rateHz * cushionExtraMs / 1000;
    playbackPlaying = false;
    lastCaptureNs.store(monotonicNs());
    captureDevice = openDevice(true, rateHz);
    playbackDevice = openDevice(false, rateHz);
    firstOpening = false;
    for (SDL_AudioDeviceID device : {captureDevice, playbackDevice}) {
        if (device != 0) {
            SDL_PauseAudioDevice(device, 0);
        }
    }
}

void restartHostAudio() {
    const uint32_t rateHz = openRateHz;
    if (captureDevice == 0 && playbackDevice == 0) {
        return;
    }
    openRateHz = 0;
    useHostAudioRate(rateHz);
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
        waitForBackgroundCloses();
        if (sdlAudioStarted) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
    }
    sdlAudioStarted = false;
    hostHasNoAudio = false;
    openRateHz = 0;
    enableInterrupts();
}

bool hostCapturePaces(int64_t nowNs) {
    return captureDevice != 0 && nowNs - lastCaptureNs.load() < captureSilenceNs;
}

int64_t hostCaptureQuietAtNs() {
    return lastCaptureNs.load() + captureSilenceNs;
}

int64_t hostBufferNs() {
    return openRateHz == 0 ? 0
                           : int64_t{hostBufferSamples(openRateHz)} * 1'000'000'000 / openRateHz;
}

uint32_t hostCaptureAvailable() {
    return captureFifo.size();
}

void takeHostCapture(int16_t* samples, uint32_t count) {
    const uint32_t taken = captureFifo.pop(samples, count);
    std::fill(samples + taken, samples + count, int16_t{0});
}

void discardHostCapture() {
    captureFifo.discardAllBut(0);
}

bool hostPlaybackOpen() {
    return playbackDevice != 0;
}

void playOnHost(const uint8_t* samples, uint32_t count) {
    if (playbackDevice != 0) {
        playbackFifo.push(samples, count);
    }
}
