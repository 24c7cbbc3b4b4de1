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
// own; its callback takes from that queue through the adaptive resampler
// (adaptive_playback.h), whose control holds the queue's lead at its set
// point, so that the two clocks stay in step without gaps or skipped blocks.
// The set point is one playback buffer (the callback must always find that
// much) plus a margin against the jitter of the callbacks, which
// QUORLEX_AUDIO_MARGIN_MS sets. The playback buffer is half a block: SDL
// asks for the next buffer while the sound server still holds half of the
// last one, so the server's share of the delay is a quarter block, and the
// whole delay stays within what the card's own double buffering costs plus
// the margin.
//
// Queues.
// - Capture: SDL's thread -> captureFifo -> device thread. It fills only while
//   the card holds blocks back (below) or runs no transfer; when full, the
//   newest samples are dropped. An idle card empties it at every round.
// - Playback: card -> playbackQueue -> SDL's thread, resampled on the way out.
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
constexpr uint32_t defaultMarginMs = 30;
constexpr uint32_t largestMarginMs = 1000;

SampleFifo<int16_t, 1u << 16> captureFifo;
AdaptivePlayback playbackQueue;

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

// [ms] The margin the user set in QUORLEX_AUDIO_MARGIN_MS, or the default;
// a value that is no whole number of milliseconds up to the largest is told
// once and the default used.
uint32_t marginMs() {
    static std::optional<uint32_t> margin;
    if (margin) {
        return *margin;
    }
    margin = defaultMarginMs;
    const char* text = std::getenv(marginVariable);
    if (text == nullptr || *text == '\0') {
        return *margin;
    }
    const std::string_view value(text);
    uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc() && end == value.data() + value.size() && parsed <= largestMarginMs) {
        margin = parsed;
    } else {
        std::printf("%s=%s is not a number of milliseconds from 0 to %u: the margin stays %u ms.\n",
                    marginVariable, text, largestMarginMs, defaultMarginMs);
    }
    return *margin;
}

// The message for a device the user named that could not be found or
// opened at the first opening; the first opening of the run.
std::string deviceFault;
bool firstOpening = true;
bool silenceNoticeGiven = false;

SDL_AudioDeviceID openDevice(bool capture, uint32_t rateHz, uint32_t blockSamples) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rateHz);
    wanted.format = capture ? AUDIO_S16SYS : AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = static_cast<Uint16>(capture ? blockSamples : playbackBufferSamples(blockSamples));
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
        // The sound server keeps only about a quarter block of playback ahead
        // (the delay is kept small): SDL's audio threads run under the
        // real-time policy where the system grants it (root, or rtkit), so
        // that a busy machine does not leave them late.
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
    const double setPointSeconds =
        static_cast<double>(playbackBufferSamples(blockSamples)) / rateHz + marginMs() / 1000.0;
    playbackQueue.configure(rateHz, setPointSeconds);
    lastCaptureNs.store(monotonicNs());
    captureDevice = openDevice(true, rateHz, blockSamples);
    playbackDevice = openDevice(false, rateHz, blockSamples);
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
    playbackWanted = playbackDevice != 0;
}

void restartHostAudio() {
    if (captureDevice == 0 && playbackDevice == 0) {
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
    if (!deviceLost(captureDevice, captureWanted) && !deviceLost(playbackDevice, playbackWanted)) {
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
    if (playbackDevice != 0) {
        playbackQueue.handOver(samples, count, monotonicNs());
    }
}
