#include "audio/card.h"

#include "audio/card_ports.h"
#include "audio/mixer.h"
#include "audio/timer.h"
#include "frame/pipeline.h"
#include "pc/dos_memory.h"
#include "pc/interrupts.h"
#include "pc/ports.h"
#include "pc/sound_blaster.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// DSP ports, relative to the base port.
constexpr uint16_t dspResetOffset = 0x6;
constexpr uint16_t dspReadDataOffset = 0xA;
constexpr uint16_t dspWriteOffset = 0xC;      // read: bit 7 set while busy
constexpr uint16_t dspReadStatusOffset = 0xE; // bit 7 set while data waits; acknowledges 8-bit DMA
constexpr uint16_t dsp16BitAckOffset = 0xF;   // acknowledges 16-bit DMA
constexpr uint8_t dspStatusBit = 0x80;
constexpr uint8_t dspResetAnswer = 0xAA;

constexpr uint8_t dspVersion = 0xE1;
constexpr uint8_t dspOutputRate = 0x41;
constexpr uint8_t dspInputRate = 0x42;
constexpr uint8_t dsp8BitAutoOutput = 0xC6;
constexpr uint8_t dsp8BitMonoUnsigned = 0x00;
constexpr uint8_t dsp16BitAutoInput = 0xBE;
constexpr uint8_t dsp16BitMonoSigned = 0x10;
constexpr uint8_t dspPause8Bit = 0xD0;
constexpr uint8_t dspExitAuto8Bit = 0xDA;
constexpr uint8_t dspPause16Bit = 0xD5;
constexpr uint8_t dspExitAuto16Bit = 0xD9;
constexpr uint8_t minimumDspMajor = 4;

// One reset, or one byte, may take this long before the card counts as silent.
constexpr auto dspAnswerLimit = std::chrono::milliseconds(100);
constexpr int dspPollsBeforeSleeping = 1000;
constexpr auto dspPollSleep = std::chrono::microseconds(100);
constexpr long resetReadLimit = 10'000'000;

constexpr uint8_t interruptStatusRegister = 0x82;
constexpr uint8_t status8BitDma = 0x01;
constexpr uint8_t status16BitDma = 0x02;

constexpr uint16_t masterCommandPort = 0x20;
constexpr uint16_t masterMaskPort = 0x21;
constexpr uint16_t slaveCommandPort = 0xA0;
constexpr uint16_t slaveMaskPort = 0xA1;
constexpr uint8_t endOfInterrupt = 0x20;

// DMA: registers of the 8-bit and of the 16-bit controller, and the page
// register of each channel (none for channel 4).
constexpr uint16_t dma8MaskPort = 0x0A;
constexpr uint16_t dma8ModePort = 0x0B;
constexpr uint16_t dma8FlipFlopPort = 0x0C;
constexpr uint16_t dma16MaskPort = 0xD4;
constexpr uint16_t dma16ModePort = 0xD6;
constexpr uint16_t dma16FlipFlopPort = 0xD8;
constexpr uint8_t dmaMaskBit = 0x04;
constexpr uint8_t dmaModeAutoReadMemory = 0x58;  // single, increment, auto-init, memory to card
constexpr uint8_t dmaModeAutoWriteMemory = 0x54; // single, increment, auto-init, card to memory
constexpr uint16_t dmaPagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0xFFFF, 0x8B, 0x89, 0x8A};

constexpr uint8_t unsignedSilence = 0x80;

struct DmaChannelPorts {
    uint16_t maskPort;
    uint16_t flipFlopPort;
    uint16_t modePort;
    uint16_t addressPort;
    uint16_t countPort;
    uint16_t pagePort;
    uint8_t maskValue;
    uint8_t unmaskValue;
    uint8_t modeValue;
};

bool cardReady = false;
bool shutdownRegistered = false;

int16_t cardIrqLine = 0;
uint8_t cardVector = 0;
uint16_t cardMaskPort = 0;
uint8_t cardMaskBit = 0;
InterruptHandler previousCardHandler = nullptr;

DmaChannelPorts playbackDma{};
DmaChannelPorts captureDma{};

void* playbackAllocation = nullptr;
void* captureAllocation = nullptr;
uint32_t playbackRingAddress = 0; // [physical address]
uint32_t captureRingAddress = 0;  // [physical address]

uint16_t dspPort(uint16_t offset) {
    return cardBasePort + offset;
}

// Waits until bit 7 of the port reads as wanted; false when the card has not
// answered within the limit.
bool waitForDspStatus(uint16_t port, bool wanted, std::chrono::steady_clock::time_point deadline) {
    for (int polls = 0;; ++polls) {
        if (((inportb(port) & dspStatusBit) != 0) == wanted) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (polls >= dspPollsBeforeSleeping) {
            std::this_thread::sleep_for(dspPollSleep);
        }
    }
}

bool tryReadDsp(uint8_t& value, std::chrono::steady_clock::time_point deadline) {
    if (!waitForDspStatus(dspPort(dspReadStatusOffset), true, deadline)) {
        return false;
    }
    value = inportb(dspPort(dspReadDataOffset));
    return true;
}

bool tryReadDsp(uint8_t& value) {
    return tryReadDsp(value, std::chrono::steady_clock::now() + dspAnswerLimit);
}

DmaChannelPorts deriveDma8(int channel) {
    const uint8_t number = static_cast<uint8_t>(channel);
    return {dma8MaskPort,
            dma8FlipFlopPort,
            dma8ModePort,
            static_cast<uint16_t>(2 * channel),
            static_cast<uint16_t>(2 * channel + 1),
            dmaPagePorts[channel],
            static_cast<uint8_t>(number | dmaMaskBit),
            number,
            static_cast<uint8_t>(dmaModeAutoReadMemory | number)};
}

DmaChannelPorts deriveDma16(int channel) {
    const uint8_t number = static_cast<uint8_t>(channel - 4);
    return {dma16MaskPort,
            dma16FlipFlopPort,
            dma16ModePort,
            static_cast<uint16_t>(0xC0 + 4 * number),
            static_cast<uint16_t>(0xC2 + 4 * number),
            dmaPagePorts[channel],
            static_cast<uint8_t>(number | dmaMaskBit),
            number,
            static_cast<uint8_t>(dmaModeAutoWriteMemory | number)};
}

void deriveInterruptRouting(int16_t irqLine) {
    cardIrqLine = irqLine;
    cardVector = static_cast<uint8_t>(irqLine < 8 ? irqLine + 0x08 : irqLine + 0x68);
    cardMaskPort = irqLine < 8 ? masterMaskPort : slaveMaskPort;
    cardMaskBit = static_cast<uint8_t>(1u << (irqLine % 8));
}

void installCardInterrupt() {
    disableInterrupts();
    outportb(cardMaskPort, inportb(cardMaskPort) | cardMaskBit);
    previousCardHandler = getVector(cardVector);
    setVector(cardVector, cardInterruptHandler);
    outportb(cardMaskPort, inportb(cardMaskPort) & ~cardMaskBit);
    enableInterrupts();
    cardInterruptInstalled = 1;
}

void removeCardInterrupt() {
    disableInterrupts();
    outportb(cardMaskPort, inportb(cardMaskPort) | cardMaskBit);
    setVector(cardVector, previousCardHandler);
    enableInterrupts();
    cardInterruptInstalled = 0;
}

// A failed ring allocation ends the process at once. At a rate change the
// 1 kHz timer is hooked by then; it is put back first, as nothing else will.
[[noreturn]] void endForLackOfRingMemory() {
    restoreTimer();
    std::exit(1);
}

// Each ring lies in an allocation twice its size and may not cross a DMA page:
// 64 KB for the 8-bit channel, 128 KB (64 K words) for the 16-bit one.
void allocateRings() {
    playbackAllocation = allocateDosMemory(2u * ringSamples, 1);
    if (playbackAllocation == nullptr) {
        endForLackOfRingMemory();
    }
    uint32_t p = physicalAddress(playbackAllocation);
    const uint32_t playbackOffset = (p & 0xFFFF) + ringSamples > 0x10000 ? ringSamples : 0;
    uint8_t* playbackRing = static_cast<uint8_t*>(playbackAllocation) + playbackOffset;
    playbackRingAddress = p + playbackOffset;
    outHalves[0] = playbackRing;
    outHalves[1] = playbackRing + blockLength;
    std::memset(playbackRing, unsignedSilence, ringSamples);

    captureAllocation = allocateDosMemory(4u * ringSamples, 2);
    if (captureAllocation == nullptr) {
        endForLackOfRingMemory();
    }
    p = physicalAddress(captureAllocation);
    const uint32_t captureOffset =
        ((p >> 1) & 0xFFFF) + ringSamples > 0x10000 ? 2u * ringSamples : 0;
    int16_t* captureRing =
        reinterpret_cast<int16_t*>(static_cast<uint8_t*>(captureAllocation) + captureOffset);
    captureRingAddress = p + captureOffset;
    inHalves[0] = captureRing;
    inHalves[1] = captureRing + blockLength;
    std::memset(captureRing, 0, 2u * ringSamples);

    outHalfIndex = 1;
    inHalfIndex = 1;
}

void freeRings() {
    freeDosMemory(playbackAllocation);
    freeDosMemory(captureAllocation);
    playbackAllocation = nullptr;
    captureAllocation = nullptr;
}

void programDmaChannel(const DmaChannelPorts& dma, uint16_t offset, uint8_t page) {
    outportb(dma.maskPort, dma.maskValue);
    outportb(dma.flipFlopPort, 0);
    outportb(dma.modePort, dma.modeValue);
    outportb(dma.addressPort, offset & 0xFF);
    outportb(dma.addressPort, offset >> 8);
    outportb(dma.countPort, (ringSamples - 1) & 0xFF);
    outportb(dma.countPort, (ringSamples - 1) >> 8);
    outportb(dma.pagePort, page);
    outportb(dma.maskPort, dma.unmaskValue);
}

void sendBlockLength() {
    writeDsp((blockLength - 1) & 0xFF);
    writeDsp((blockLength - 1) >> 8);
}

void startPlaybackDma() {
    programDmaChannel(playbackDma, playbackRingAddress & 0xFFFF,
                      static_cast<uint8_t>(playbackRingAddress >> 16));
    writeDsp(dsp8BitAutoOutput);
    writeDsp(dsp8BitMonoUnsigned);
    sendBlockLength();
}

void startCaptureDma() {
    programDmaChannel(captureDma, (captureRingAddress >> 1) & 0xFFFF,
                      static_cast<uint8_t>((captureRingAddress >> 16) & 0xFE));
    writeDsp(dsp16BitAutoInput);
    writeDsp(dsp16BitMonoSigned);
    sendBlockLength();
}

void haltDma() {
    writeDsp(dspPause8Bit);
    writeDsp(dspExitAuto8Bit);
    outportb(playbackDma.maskPort, playbackDma.maskValue);
    writeDsp(dspPause16Bit);
    writeDsp(dspExitAuto16Bit);
    outportb(captureDma.maskPort, captureDma.maskValue);
}

// The card's view of the main loop: after a host stall it hands over blocks
// that fell due together only as the loop takes them (see the virtual card).
bool previousBlockTaken() {
    return (eventFlags.load() & blockReady) == 0;
}

} // namespace

void writeDsp(uint8_t value) {
    const auto deadline = std::chrono::steady_clock::now() + dspAnswerLimit;
    if (waitForDspStatus(dspPort(dspWriteOffset), false, deadline)) {
        outportb(dspPort(dspWriteOffset), value);
    }
}

uint8_t readDsp() {
    uint8_t value = 0xFF;
    tryReadDsp(value);
    return value;
}

bool resetDsp() {
    outportb(dspPort(dspResetOffset), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    outportb(dspPort(dspResetOffset), 0);
    const auto deadline = std::chrono::steady_clock::now() + dspAnswerLimit;
    uint8_t answer = 0;
    for (long reads = 0; reads < resetReadLimit && std::chrono::steady_clock::now() < deadline &&
                         tryReadDsp(answer, deadline);
         ++reads) {
        if (answer == dspResetAnswer) {
            return true;
        }
    }
    return false;
}

void setSampleRate(uint16_t rate) {
    for (uint8_t command : {dspOutputRate, dspInputRate}) {
        writeDsp(command);
        writeDsp(rate >> 8);
        writeDsp(rate & 0xFF);
    }
}

bool initCard(const BlasterSettings& settings, uint16_t sampleRate) {
    cardReady = false;
    cardBasePort = static_cast<uint16_t>(settings.basePort);
    if (!resetDsp()) {
        return false;
    }
    writeDsp(dspVersion);
    uint8_t major = 0;
    uint8_t minor = 0;
    if (!tryReadDsp(major) || major < minimumDspMajor) {
        return false;
    }
    tryReadDsp(minor);
    deriveInterruptRouting(settings.irqLine);
    captureDma = deriveDma16(settings.dma16Channel);
    playbackDma = deriveDma8(settings.dma8Channel);
    setSampleRate(sampleRate);
    saveMixerState();
    applyMixerDefaults();
    installCardInterrupt();
    // Registered once: running it again at exit is harmless, registering it
    // at every restart would only fill the exit list.
    if (!shutdownRegistered) {
        shutdownRegistered = std::atexit(shutdownCard) == 0;
    }
    cardReady = true;
    return true;
}

void startAudio(uint16_t blockSamples, uint16_t sampleRate) {
    const BlasterSettings settings = readBlasterSettings();
    if (!initCard(settings, sampleRate)) {
        // Nothing but the DSP's own ports has been touched: the DMA channels
        // and the interrupt are left as they were.
        reportCardConfigFault();
    }
    blockLength = blockSamples;
    ringSamples = static_cast<uint16_t>(2 * blockSamples);
    allocateRings();
    setCardBlockGate(previousBlockTaken);
    startPlaybackDma();
    startCaptureDma();
}

void stopAudio() {
    if (!cardReady) {
        return;
    }
    shutdownCard();
    freeRings();
}

void shutdownCard() {
    if (!cardReady) {
        return;
    }
    haltDma();
    if (cardInterruptInstalled) {
        removeCardInterrupt();
    }
    resetDsp();
    restoreMixerState();
}

// Interrupt context. The block's half index, overrun mark and time stamp are
// all in place before blockReady is set: the main loop runs on another thread
// and may take the block the moment the bit appears.
void cardInterruptHandler() {
    const uint8_t status = readMixer(interruptStatusRegister);
    if (status & status8BitDma) {
        outHalfIndex = 1 - outHalfIndex;
        inportb(dspPort(dspReadStatusOffset));
    }
    if (status & status16BitDma) {
        const uint16_t flags = eventFlags.load();
        if (flags & blockReady) {
            overrunHold = 4;
        }
        if (!(flags & frameReady)) {
            frameStartMs = msCounter.load();
            frameStartUs = loadClockUs();
        }
        inHalfIndex = 1 - inHalfIndex;
        eventFlags.fetch_or(blockReady);
        inportb(dspPort(dsp16BitAckOffset));
    }
    if (cardIrqLine >= 8) {
        outportb(slaveCommandPort, endOfInterrupt);
    }
    outportb(masterCommandPort, endOfInterrupt);
}

bool isCardSetUp() {
    return cardReady;
}
