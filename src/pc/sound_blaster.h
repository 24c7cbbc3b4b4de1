// The virtual Sound Blaster 16: DSP 4.05 with full-duplex auto-initialised DMA
// (8-bit playback, 16-bit capture), the CT1745 mixer's register file and its
// interrupt status register, bridged to the host's audio.
#pragma once

#include <cstdint>

// Where the card sits on the bus; its factory setting is A220 I5 D1 H5.
struct SoundCardResources {
    uint16_t basePort = 0x220;
    int irqLine = 5;
    int dma8Channel = 1;
    int dma16Channel = 5;
};

void powerOnSoundCard();
// Moves the card to other resources, as its jumpers would (main thread).
void setSoundCardResources(const SoundCardResources& resources);

// How the card tells whether the program has taken the last block it handed
// over: after a host stall it hands over blocks that fell due together one at
// a time (see host_audio.cpp). Without a gate it hands them over at once.
void setCardBlockGate(bool (*previousBlockTaken)());

// Main thread: the program has written the playback half the card plays
// next. The card hands that block to the host now, whole, rather than as it
// plays it (see host_audio.cpp): the host's own buffering then overlaps the
// block the card waits before playing it.
void cardPlaybackBlockWritten();

// Device thread, under the interrupt lock.
// [ns] When the next block ends if the card can run to it by nowNs; INT64_MAX otherwise.
int64_t soundCardBlockEndNs(int64_t nowNs);
// Moves the samples due by nowNs and raises the card's interrupt at block ends.
void runSoundCard(int64_t nowNs);
// [ns] When the card wants its next round; INT64_MAX while it runs no transfer.
int64_t soundCardNextRoundNs(int64_t nowNs);
