#include "pc/sound_blaster.h"

#include "pc/dma.h"
#include "pc/host_audio.h"
#include "pc/host_sync.h"
#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/mixer_gain.h"
#include "pc/pic.h"
#include "pc/ports.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

namespace {

// Ports, relative to the base port:
//   0x4 W    mixer register index (reads back)
//   0x5 R/W  mixer register data
//   0x6 W    DSP reset: 1, then 0; the DSP then answers 0xAA
//   0xA R    DSP read data
//   0xC W    DSP command or data; R: bit 7 set while the DSP cannot take a byte
//   0xE R    bit 7 set while a byte waits at 0xA; the read acknowledges the 8-bit DMA interrupt
//   0xF R    the read acknowledges the 16-bit DMA interrupt
constexpr uint16_t mixerIndexOffset = 0x4;
constexpr uint16_t mixerDataOffset = 0x5;
constexpr uint16_t resetOffset = 0x6;
constexpr uint16_t readDataOffset = 0xA;
constexpr uint16_t writeOffset = 0xC;
constexpr uint16_t readStatusOffset = 0xE;
constexpr uint16_t acknowledge16Offset = 0xF;
constexpr uint16_t cardPortCount = 0x10;

constexpr uint8_t dspReady = 0x7F;
constexpr uint8_t dataWaiting = 0x80;
constexpr uint8_t resetAnswer = 0xAA;

// DSP commands understood (others are taken as commands without parameters):
//   0x41 hi lo    output rate [Hz]           0x42 hi lo    input rate [Hz]
//   0xBx / 0xCx mode, (length - 1) lo, hi: 16-bit / 8-bit transfer, one
//                 interrupt per length samples; command bit 3 input, bit 2
//                 auto-initialise; mode bit 4 signed, bit 5 stereo
//   0xD0 / 0xD4   pause / continue 8-bit DMA    0xD5 / 0xD6  the same for 16-bit
//   0xDA / 0xD9   leave 8-bit / 16-bit auto-initialise at the end of the block
//   0xE1          version, two bytes: major, minor
// The transfers wired to the host are the full-duplex pair the driver runs,
// 8-bit mono output and 16-bit mono input; other transfers are accepted and
// do nothing.
constexpr uint8_t commandOutputRate = 0x41;
constexpr uint8_t commandInputRate = 0x42;
constexpr uint8_t commands16Bit = 0xB0;
constexpr uint8_t commands8Bit = 0xC0;
constexpr uint8_t transferInputBit = 0x08;
constexpr uint8_t transferAutoInitBit = 0x04;
constexpr uint8_t commandPause8 = 0xD0;
constexpr uint8_t commandContinue8 = 0xD4;
constexpr uint8_t commandPause16 = 0xD5;
constexpr uint8_t commandContinue16 = 0xD6;
constexpr uint8_t commandExitAuto16 = 0xD9;
constexpr uint8_t commandExitAuto8 = 0xDA;
constexpr uint8_t commandVersion = 0xE1;
constexpr uint8_t versionMajor = 4;
constexpr uint8_t versionMinor = 5;

// Mixer: registers 0x00-0x47 as on the CT1745 (a write to 0x00 resets them all),
// and 0x82, read only, the interrupt status: bit 0 8-bit DMA, bit 1 16-bit DMA.
// The levels act on the sound as the chip's do (mixer_gain.h).
constexpr uint8_t mixerResetRegister = 0x00;
constexpr uint8_t lastMixerRegister = mixerreg::last;
constexpr uint8_t interruptStatusRegister = 0x82;
constexpr uint8_t statusPlayback = 0x01;
constexpr uint8_t statusCapture = 0x02;

constexpr uint8_t mixerResetValue(int reg) {
    switch (reg) {
    case 0x04: // voice, older layout
    case 0x22: // master
    case 0x26: // MIDI
        return 0xCC;
    case 0x30: // master, voice and MIDI left and right
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
        return 0xC0;
    case 0x3C: // output switches: line, CD, microphone
        return 0x1F;
    case 0x3D: // left input switches: line, CD, microphone
        return 0x15;
    case 0x3E: // right input switches: line, CD, microphone
        return 0x0B;
    case 0x44: // treble and bass at the middle
    case 0x45:
    case 0x46:
    case 0x47:
        return 0x80;
    default:
        return 0x00;
    }
}

// After a host stall, blocks are held back for the program at most this long.
constexpr int64_t holdLimitMs = 400;
// The clock-paced card never catches up more than this after a stop of the
// whole process; the rest is skipped, as a full capture queue would drop it.
// Paced by capture, a stop longer than stallNs starts the host devices afresh.
constexpr int64_t catchUpLimitMs = 2 * holdLimitMs;
// Rounds come at least once a block (125 ms at 8192 Hz) and at least every
// 100 ms while the timer runs (machine.cpp); a longer gap means the whole
// process was stopped (SIGSTOP, a suspended VM).
constexpr int64_t stallNs = 500'000'000;
constexpr uint32_t stagingSamples = 4096;
constexpr int64_t nsPerSecond = 1'000'000'000;

struct Transfer {
    bool running = false;
    bool paused = false;
    bool autoInitialise = false;
    bool endsAfterBlock = false;
    uint32_t blockSamples = 0;
    uint32_t samplesLeft = 0; // in the current block

    bool moving() const { return running && !paused; }
};

class SoundBlaster16 final : public PortDevice {
public:
    SoundCardResources resources;
    std::atomic<bool (*)()> blockGate{nullptr};

    SoundBlaster16() { resetMixer(); }

    uint8_t readPort(uint16_t port) override;
    void writePort(uint16_t port, uint8_t value) override;

    int64_t blockEndNs(int64_t nowNs);
    void run(int64_t nowNs);
    int64_t nextRoundNs(int64_t nowNs);
    void handOverNextPlaybackBlock();

private:
    // DSP
    bool resetHigh = false;
    uint8_t answer[2] = {};
    int answerCount = 0;
    uint8_t command = 0;
    uint8_t parameters[3] = {};
    int parametersWanted = 0;
    int parameterCount = 0;
    uint16_t outputRateHz = 0;
    uint16_t inputRateHz = 0;
    Transfer playback; // 8-bit, memory to card
    Transfer capture;  // 16-bit, card to memory

    // Mixer and interrupt line
    uint8_t mixerIndex = 0;
    uint8_t mixer[lastMixerRegister + 1] = {};
    uint8_t interruptStatus = 0;
    uint8_t heldStatus = 0; // block ends waiting for the program to take the last block
    int64_t lastRunNs = -1; // [ns] of the last round while running; -1 before the first

    // Sample clock of both directions
    uint32_t clockRateHz = 0;
    int64_t clockStartNs = 0;
    int64_t samplesClocked = 0; // since clockStartNs
    bool pacedByCapture = false;
    // Playback blocks the host already has, whole: the one playing and the next.
    bool playingBlockWithHost = false;
    bool nextBlockWithHost = false;

    int16_t hostInput[stagingSamples] = {};
    int16_t captureStaging[stagingSamples] = {};
    uint8_t playbackStaging[stagingSamples] = {};

    void resetMixer() {
        for (int reg = 0; reg <= lastMixerRegister; ++reg) {
            mixer[reg] = mixerResetValue(reg);
        }
    }
    void resetDsp();
    void answerWith(uint8_t first, uint8_t second, int count);
    uint8_t readAnswer();
    void writeDspByte(uint8_t value);
    void execute();
    void startTransfer(uint8_t transferCommand, uint16_t lengthMinusOne);

    bool anyRunning() const { return playback.running || capture.running; }
    int64_t holdLimitSamples() const { return clockRateHz * holdLimitMs / 1000; }
    int64_t samplesDue(int64_t nowNs);
    uint32_t samplesToBlockEnd() const;
    bool mayHandOver(int64_t samplesStillDue) const;
    void moveSamples(uint32_t count);
    uint8_t endBlocks();
    void signal(uint8_t status);
};

uint8_t SoundBlaster16::readPort(uint16_t port) {
    switch (port - resources.basePort) {
    case mixerIndexOffset:
        return mixerIndex;
    case mixerDataOffset:
        if (mixerIndex == interruptStatusRegister) {
            return interruptStatus;
        }
        return mixerIndex <= lastMixerRegister ? mixer[mixerIndex] : 0xFF;
    case readDataOffset:
        return readAnswer();
    case writeOffset:
        return dspReady;
    case readStatusOffset:
        interruptStatus &= ~statusPlayback;
        return answerCount > 0 ? dspReady | dataWaiting : dspReady;
    case acknowledge16Offset:
        interruptStatus &= ~statusCapture;
        return 0xFF;
    default:
        return 0xFF;
    }
}

void SoundBlaster16::writePort(uint16_t port, uint8_t value) {
    switch (port - resources.basePort) {
    case mixerIndexOffset:
        mixerIndex = value;
        break;
    case mixerDataOffset:
        if (mixerIndex == mixerResetRegister) {
            resetMixer();
        } else if (mixerIndex <= lastMixerRegister) {
            mixer[mixerIndex] = value;
        }
        break;
    case resetOffset:
        if (resetHigh && (value & 1) == 0) {
            resetDsp();
        }
        resetHigh = value & 1;
        break;
    case writeOffset:
        writeDspByte(value);
        break;
    default:
        break;
    }
}

void SoundBlaster16::resetDsp() {
    playback = {};
    capture = {};
    playingBlockWithHost = false;
    nextBlockWithHost = false;
    interruptStatus = 0;
    heldStatus = 0;
    parametersWanted = 0;
    answerWith(resetAnswer, 0, 1);
}

void SoundBlaster16::answerWith(uint8_t first, uint8_t second, int count) {
    answer[0] = first;
    answer[1] = second;
    answerCount = count;
}

uint8_t SoundBlaster16::readAnswer() {
    if (answerCount == 0) {
        return answer[0];
    }
    const uint8_t next = answer[0];
    answer[0] = answer[1];
    --answerCount;
    return next;
}

void SoundBlaster16::writeDspByte(uint8_t value) {
    if (parametersWanted > 0) {
        parameters[parameterCount++] = value;
        if (parameterCount == parametersWanted) {
            parametersWanted = 0;
            execute();
        }
        return;
    }
    command = value;
    parameterCount = 0;
    const uint8_t group = value & 0xF0;
    if (value == commandOutputRate || value == commandInputRate) {
        parametersWanted = 2;
    } else if (group == commands16Bit || group == commands8Bit) {
        parametersWanted = 3;
    } else {
        execute();
    }
}

void SoundBlaster16::execute() {
    switch (command) {
    case commandOutputRate:
        outputRateHz = static_cast<uint16_t>(parameters[0] << 8 | parameters[1]);
        return;
    case commandInputRate:
        inputRateHz = static_cast<uint16_t>(parameters[0] << 8 | parameters[1]);
        return;
    case commandPause8:
    case commandContinue8:
        playback.paused = command == commandPause8;
        return;
    case commandPause16:
    case commandContinue16:
        capture.paused = command == commandPause16;
        return;
    case commandExitAuto8:
        playback.endsAfterBlock = true;
        return;
    case commandExitAuto16:
        capture.endsAfterBlock = true;
        return;
    case commandVersion:
        answerWith(versionMajor, versionMinor, 2);
        return;
    default:
        break;
    }
    const uint8_t group = command & 0xF0;
    if (group == commands16Bit || group == commands8Bit) {
        startTransfer(command, static_cast<uint16_t>(parameters[1] | parameters[2] << 8));
    }
}

void SoundBlaster16::startTransfer(uint8_t transferCommand, uint16_t lengthMinusOne) {
    const bool sixteenBit = (transferCommand & 0xF0) == commands16Bit;
    const bool input = transferCommand & transferInputBit;
    Transfer* transfer = nullptr;
    if (!sixteenBit && !input) {
        transfer = &playback;
    } else if (sixteenBit && input) {
        transfer = &capture;
    } else {
        return;
    }
    if (!anyRunning()) {
        clockRateHz = input ? inputRateHz : outputRateHz;
        // Opening the host's devices may take a while; the clock starts after it.
        useHostAudio(clockRateHz, uint32_t{lengthMinusOne} + 1);
        clockStartNs = monotonicNs();
        samplesClocked = 0;
        pacedByCapture = false;
    }
    *transfer = {};
    transfer->running = true;
    transfer->autoInitialise = transferCommand & transferAutoInitBit;
    transfer->blockSamples = uint32_t{lengthMinusOne} + 1;
    transfer->samplesLeft = transfer->blockSamples;
    if (input) {
        discardHostCapture(); // the first block holds what comes in from now on
    } else {
        playingBlockWithHost = false;
        nextBlockWithHost = false;
    }
    kickDeviceThread();
}

int64_t SoundBlaster16::samplesDue(int64_t nowNs) {
    if (hostCapturePaces(nowNs)) {
        if (!pacedByCapture && capture.moving()) {
            // From the clock's pace to the capture's, mid-block: the block
            // ends with the newest samples, so that from here on each block
            // ends as a capture buffer arrives, not with part of one left
            // waiting a whole buffer in the queue.
            discardHostCapture(samplesToBlockEnd());
        }
        pacedByCapture = true;
        return hostCaptureAvailable();
    }
    if (pacedByCapture) {
        // The capture device went quiet: the clock takes over from here.
        pacedByCapture = false;
        clockStartNs = nowNs;
        samplesClocked = 0;
    }
    const __int128 elapsed = nowNs - clockStartNs;
    const int64_t clocked = static_cast<int64_t>(elapsed * clockRateHz / nsPerSecond);
    const int64_t catchUpLimit = clockRateHz * catchUpLimitMs / 1000;
    if (clocked - samplesClocked > catchUpLimit) {
        samplesClocked = clocked - catchUpLimit;
    }
    return clocked - samplesClocked;
}

uint32_t SoundBlaster16::samplesToBlockEnd() const {
    uint32_t samples = UINT32_MAX;
    for (const Transfer* transfer : {&playback, &capture}) {
        if (transfer->moving()) {
            samples = std::min(samples, transfer->samplesLeft);
        }
    }
    return samples;
}

bool SoundBlaster16::mayHandOver(int64_t samplesStillDue) const {
    bool (*const previousBlockTaken)() = blockGate.load();
    return previousBlockTaken == nullptr || previousBlockTaken() ||
           samplesStillDue > holdLimitSamples();
}

void SoundBlaster16::moveSamples(uint32_t count) {
    // Captured samples are taken even while no capture runs: they are the clock.
    takeHostCapture(hostInput, count);
    const MixerPathGains gains = mixerPathGains(mixer);
    if (capture.moving()) {
        for (uint32_t i = 0; i < count; ++i) {
            captureStaging[i] = capturedSample(hostInput[i], gains);
        }
        capture.samplesLeft -= dmaWriteToMemory(resources.dma16Channel, captureStaging, count);
    }
    if (playback.moving()) {
        const uint32_t moved = dmaReadFromMemory(resources.dma8Channel, playbackStaging, count);
        playback.samplesLeft -= moved;
        if (playingBlockWithHost) {
            return;
        }
        // The input routed straight to the output is heard at the same instant
        // it comes in, beside the DSP's sound.
        for (uint32_t i = 0; i < moved; ++i) {
            playbackStaging[i] = outputSample(playbackStaging[i], hostInput[i], gains);
        }
        playOnHost(playbackStaging, moved);
    }
}

// Reads the block after the playing one ahead of the DMA position, through
// the mixer as it stands now. With the line routed to the output the input
// has to be mixed in as it comes, so the block goes as it plays instead.
void SoundBlaster16::handOverNextPlaybackBlock() {
    const MixerPathGains gains = mixerPathGains(mixer);
    if (!playback.moving() || !playback.autoInitialise || playback.endsAfterBlock ||
        nextBlockWithHost || gains.bypass != 0) {
        return;
    }
    for (uint32_t done = 0; done < playback.blockSamples;) {
        const uint32_t chunk = std::min(playback.blockSamples - done, stagingSamples);
        const uint32_t read = dmaPeekFromMemory(resources.dma8Channel, playback.samplesLeft + done,
                                                playbackStaging, chunk);
        for (uint32_t i = 0; i < read; ++i) {
            playbackStaging[i] = outputSample(playbackStaging[i], 0, gains);
        }
        playOnHost(playbackStaging, read);
        if (read < chunk) {
            break;
        }
        done += chunk;
    }
    nextBlockWithHost = true;
}

uint8_t SoundBlaster16::endBlocks() {
    uint8_t ended = 0;
    for (auto [transfer, status] :
         {std::pair{&playback, statusPlayback}, std::pair{&capture, statusCapture}}) {
        if (transfer->moving() && transfer->samplesLeft == 0) {
            ended |= status;
            if (transfer == &playback) {
                playingBlockWithHost = std::exchange(nextBlockWithHost, false);
            }
            transfer->samplesLeft = transfer->blockSamples;
            transfer->running = transfer->autoInitialise && !transfer->endsAfterBlock;
        }
    }
    return ended;
}

// The line rises when the first status bit is set; until the handler has
// acknowledged every bit there is no new edge, as on the card.
void SoundBlaster16::signal(uint8_t status) {
    const bool lineWasLow = interruptStatus == 0;
    interruptStatus |= status;
    if (lineWasLow) {
        raiseIrq(resources.irqLine);
        deliverInterrupts();
    }
}

int64_t SoundBlaster16::blockEndNs(int64_t nowNs) {
    const uint32_t toEnd = samplesToBlockEnd();
    if (!anyRunning() || heldStatus != 0 || toEnd == UINT32_MAX || clockRateHz == 0) {
        return INT64_MAX;
    }
    if (hostCapturePaces(nowNs)) {
        return hostCaptureAvailable() >= toEnd ? nowNs : INT64_MAX;
    }
    const __int128 endSample = samplesClocked + toEnd;
    return clockStartNs +
           static_cast<int64_t>((endSample * nsPerSecond + clockRateHz - 1) / clockRateHz);
}

void SoundBlaster16::run(int64_t nowNs) {
    if (!anyRunning() || clockRateHz == 0) {
        discardHostCapture();
        lastRunNs = -1;
        return;
    }
    if (lastRunNs >= 0 && nowNs - lastRunNs > stallNs) {
        restartHostAudio();
    }
    reviveLostHostAudio(nowNs);
    lastRunNs = nowNs;
    int64_t due = samplesDue(nowNs);
    if (heldStatus != 0) {
        if (!mayHandOver(due)) {
            return;
        }
        const uint8_t released = heldStatus;
        heldStatus = 0;
        signal(released);
    }
    while (due > 0 && anyRunning()) {
        const uint32_t step =
            static_cast<uint32_t>(std::min<int64_t>({due, stagingSamples, samplesToBlockEnd()}));
        moveSamples(step);
        samplesClocked += step;
        due -= step;
        const uint8_t ended = endBlocks();
        if ((ended & statusCapture) && !mayHandOver(due)) {
            heldStatus = ended;
            return;
        }
        if (ended != 0) {
            signal(ended);
        }
    }
}

int64_t SoundBlaster16::nextRoundNs(int64_t nowNs) {
    if (!anyRunning()) {
        return INT64_MAX;
    }
    // Holding blocks back needs every round, to see the program take them.
    if (heldStatus != 0) {
        return nowNs;
    }
    const int64_t blockEnd = blockEndNs(nowNs);
    if (hostCapturePaces(nowNs)) {
        // Every capture buffer kicks the device thread (host_audio.cpp); a
        // capture device that goes quiet hands the pace to the clock.
        return std::min(blockEnd, hostCaptureQuietAtNs());
    }
    return blockEnd;
}

SoundBlaster16 card;

} // namespace

void powerOnSoundCard() {
    claimFreePorts(card.resources.basePort, card.resources.basePort + cardPortCount - 1, &card);
}

void setSoundCardResources(const SoundCardResources& resources) {
    ensurePcPoweredOn();
    disableInterrupts();
    releasePorts(card.resources.basePort, card.resources.basePort + cardPortCount - 1, &card);
    card.resources = resources;
    claimPorts(card.resources.basePort, card.resources.basePort + cardPortCount - 1, &card);
    enableInterrupts();
}

void setCardBlockGate(bool (*previousBlockTaken)()) {
    card.blockGate.store(previousBlockTaken);
}

void cardPlaybackBlockWritten() {
    disableInterrupts();
    card.handOverNextPlaybackBlock();
    enableInterrupts();
}

int64_t soundCardBlockEndNs(int64_t nowNs) {
    return card.blockEndNs(nowNs);
}

void runSoundCard(int64_t nowNs) {
    card.run(nowNs);
}

int64_t soundCardNextRoundNs(int64_t nowNs) {
    return card.nextRoundNs(nowNs);
}
