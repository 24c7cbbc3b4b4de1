/*
 * Checks the card driver against the emulated PC. startAudio must write the documented port
 * sequence, and the interrupt handler must read the status, acknowledge each finished direction
 * and end the interrupt. stopAudio must mask the line and give the vector back. A PortRecorder
 * captures port accesses from its construction, so where it is created decides which phase is
 * compared. CardTest's SetUp and TearDown set BLASTER and the resources, then stop audio, restore
 * the timer and free filler blocks, so each test starts from a fresh card. Death tests run failure
 * paths in a child process and report state through exit codes and stderr.
 */
#include "audio/card.h"
#include "audio/card_ports.h"
#include "audio/timer.h"
#include "frame/pipeline.h"
#include "pc/bios_timer.h"
#include "pc/dos_memory.h"
#include "pc/sound_blaster.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// One parameter set: the BLASTER string to export, the resources handed to setSoundCardResources,
// and the sample rate passed to startAudio.
struct CardCase {
    const char* blaster;
    SoundCardResources resources;
    uint16_t rateHz;
};

uint8_t vectorOf(int line) {
    return static_cast<uint8_t>(line < 8 ? 0x08 + line : 0x68 + line);
}
uint16_t maskPortOf(int line) {
    return line < 8 ? 0x21 : 0xA1;
}

// The card ready at the resources BLASTER names; everything put back afterwards.
class CardTest : public testing::Test {
protected:
    // Sets both the environment and the resources, so the driver sees the same card whichever one
    // it consults.
    void use(const CardCase& c) {
        setenv("BLASTER", c.blaster, 1);
        setSoundCardResources(c.resources);
    }
    void SetUp() override {
        // The default for TEST_F tests, with the resources left empty.
        use({"A220 I5 D1 H5 T6", {}, 8192});
        eventFlags = 0;
        overrunHold = 0;
    }
    // Undoes everything, so the next test finds no card running, the timer put back and no
    // conventional memory held by fillers.
    void TearDown() override {
        stopAudio();
        restoreTimer();
        eventFlags = 0;
        overrunHold = 0;
        for (void* block : fillers) {
            freeDosMemory(block);
        }
    }
    // Takes blocks as the main loop does, until count more have arrived.
    static bool takeBlocks(int count) {
        for (int i = 0; i < count; ++i) {
            // Returns false as soon as one wait times out. Clearing the flag after each block is
            // what lets the next one be seen, and the overrun test relies on leaving it set.
            if (!waitFor([] { return (eventFlags.load() & blockReady) != 0; })) {
                return false;
            }
            eventFlags.fetch_and(static_cast<uint16_t>(~blockReady));
        }
        return true;
    }
    // Makes the next allocation of conventional memory start at an address
    // that is wanted modulo 128 KB.
    void placeNextAllocationAt(uint32_t wanted) {
        // A one-byte probe shows where the next block would land, and freeing it makes that
        // address available again.
        void* probe = allocateDosMemory(1, 1);
        const uint32_t next = physicalAddress(probe);
        freeDosMemory(probe);
        // Distance forward to the wanted address modulo 128 KB. With next 0x12345 and wanted
        // 0x0F800, (0x0F800 - 0x12345) & 0x1FFFF = 0x1D4BB, and 0x12345 + 0x1D4BB = 0x2F800, which
        // is 0x0F800 modulo 128 KB, provided the filler lands at next.
        const uint32_t gap = (wanted - next) & 0x1FFFF;
        // A gap of zero means the next block already lands there, so no filler is taken.
        if (gap != 0) {
            fillers.push_back(allocateDosMemory(gap, 1));
        }
    }
    // Fillers stay allocated until TearDown, so the placement holds through startAudio.
    std::vector<void*> fillers;
};

// The start sequence, port by port, as the driver's documentation lays it out.
Writes documentedStart(const CardCase& c, uint8_t maskBefore) {
    const uint16_t b = c.resources.basePort;
    const int d = c.resources.dma8Channel;
    // The 16-bit channel counted from 4: channel 5 gives 1, which picks ports 0xC4 and 0xC6 and
    // page table entry 5.
    const int h = c.resources.dma16Channel - 4;
    const int line = c.resources.irqLine;
    const uint8_t bit = 1u << (line % 8);
    // The rate as two bytes: 8192 gives 0x20 and 0x00, and 24576 gives 0x60 and 0x00.
    const uint8_t hi = c.rateHz >> 8;
    const uint8_t lo = c.rateHz & 0xFF;
    // The rings are read from the driver's globals after the start, so the expected addresses
    // follow wherever it placed them.
    const uint32_t playbackRing = physicalAddress(outHalves[0]);
    const uint32_t captureRing = physicalAddress(inHalves[0]);
    // Indexed by DMA channel. Entry 4 is never reached, since h + 4 runs from 5 to 7.
    const uint16_t pagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0xFFFF, 0x8B, 0x89, 0x8A};

    // A write of 1 then 0 to base + 6, then commands with the rate written twice, high byte first
    // each time.
    Writes w = {{b + 6, 1},    {b + 6, 0},      {b + 0xC, 0xE1}, {b + 0xC, 0x41}, {b + 0xC, hi},
                {b + 0xC, lo}, {b + 0xC, 0x42}, {b + 0xC, hi},   {b + 0xC, lo}};
    // Each of the 30 saved mixer registers is selected on the index port. Only writes are
    // compared, so the reads of their values do not appear.
    for (uint8_t reg : {0x04, 0x0A, 0x22, 0x26, 0x28, 0x2E}) {
        w.push_back({b + 4, reg});
    }
    for (int reg = 0x30; reg <= 0x47; ++reg) {
        w.push_back({b + 4, static_cast<uint8_t>(reg)});
    }
    // The register and value pairs the start writes. The values 176 and 24 are the input gain and
    // source that the mixer test's first case also uses.
    const std::pair<uint8_t, uint8_t> mixer[] = {
        {0x00, 0x00}, {0x30, 0xD0}, {0x31, 0xD0}, {0x32, 0xF8}, {0x33, 0xF8},
        {0x38, 176},  {0x39, 176},  {0x3A, 176},  {0x3D, 24},   {0x3E, 0x00},
        {0x3C, 0x00}, {0x3F, 0x80}, {0x40, 0x80}, {0x41, 0x40}, {0x42, 0x40},
        {0x43, 0x00}, {0x44, 0x80}, {0x45, 0x80}, {0x46, 0x80}, {0x47, 0x80}};
    for (auto [reg, value] : mixer) {
        w.push_back({b + 4, reg});
        w.push_back({b + 5, value});
    }
    // The line's bit is set on top of the earlier mask, then cleared, leaving the other lines as
    // they were.
    w.push_back({maskPortOf(line), maskBefore | bit});
    w.push_back({maskPortOf(line), maskBefore & ~bit});
    // On the 8-bit channel the address goes low byte then high, then the count 0x07FF (2048 bytes
    // less one), then the page. The last two bytes give 0x03FF, one less than the 1024 passed to
    // startAudio.
    const Writes playback = {{0x0A, d | 4},
                             {0x0C, 0},
                             {0x0B, 0x58 | d},
                             {2 * d, playbackRing & 0xFF},
                             {2 * d, (playbackRing >> 8) & 0xFF},
                             {2 * d + 1, 0xFF},
                             {2 * d + 1, 0x07},
                             {pagePorts[d], playbackRing >> 16},
                             {0x0A, d},
                             {b + 0xC, 0xC6},
                             {b + 0xC, 0x00},
                             {b + 0xC, 0xFF},
                             {b + 0xC, 0x03}};
    // The 16-bit controller counts in words, so the address is halved and 0x07FF counts 2048
    // words. The page byte drops bit 0, which the halved address already holds as its bit 15.
    const uint32_t words = captureRing >> 1;
    const Writes capture = {{0xD4, h | 4},
                            {0xD8, 0},
                            {0xD6, 0x54 | h},
                            {0xC0 + 4 * h, words & 0xFF},
                            {0xC0 + 4 * h, (words >> 8) & 0xFF},
                            {0xC2 + 4 * h, 0xFF},
                            {0xC2 + 4 * h, 0x07},
                            {pagePorts[h + 4], (captureRing >> 16) & 0xFE},
                            {0xD4, h},
                            {b + 0xC, 0xBE},
                            {b + 0xC, 0x10},
                            {b + 0xC, 0xFF},
                            {b + 0xC, 0x03}};
    w.insert(w.end(), playback.begin(), playback.end());
    w.insert(w.end(), capture.begin(), capture.end());
    return w;
}

class CardStartTest : public CardTest, public testing::WithParamInterface<CardCase> {};

TEST_P(CardStartTest, FollowsTheDocumentedSequence) {
    use(GetParam());
    const int line = GetParam().resources.irqLine;
    // The mask is read before the start, so the expected writes can set and clear only this line's
    // bit on top of it.
    const uint8_t maskBefore = inportb(maskPortOf(line));
    // Recording starts here, so only the start's accesses are compared.
    PortRecorder recorder;
    startAudio(1024, GetParam().rateHz);
    EXPECT_EQ(recorder.writes(false), documentedStart(GetParam(), maskBefore));
    EXPECT_EQ(getVector(vectorOf(line)), &cardInterruptHandler);
    EXPECT_EQ(inportb(maskPortOf(line)) & (1 << (line % 8)), 0) << "line open";
}

INSTANTIATE_TEST_SUITE_P(RatesChannelsAndLines, CardStartTest,
                         testing::Values(CardCase{"A220 I5 D1 H5 T6", {0x220, 5, 1, 5}, 8192},
                                         CardCase{"A220 I5 D1 H5 T6", {0x220, 5, 1, 5}, 16384},
                                         CardCase{"A240 I10 D3 H7", {0x240, 10, 3, 7}, 24576},
                                         CardCase{"A220 I7 D2 H6", {0x220, 7, 2, 6}, 8192}));

// The card's interrupts on the device thread, port by port, up to the end of
// the first that served a capture block.
std::vector<std::vector<PortEvent>> cardInterruptsUpToCapture(const PortRecorder& recorder,
                                                              uint16_t base) {
    std::vector<std::vector<PortEvent>> served;
    bool inHandler = false;
    for (const PortEvent& e : recorder.events()) {
        // A handler begins with a device-thread write of 0x82 to the index port. Events before the
        // first handler or between handlers are skipped.
        if (e.fromDevice && e.port == base + 4 && e.value == 0x82) {
            served.emplace_back();
            inHandler = true;
        }
        if (!inHandler) {
            continue;
        }
        served.back().push_back(e);
        if (e.port == 0x20 && e.access == PortAccess::write) {
            inHandler = false;
            // Scanning stops after the first handler that touched base + 0xF, the capture
            // acknowledge. Earlier entries may hold playback alone.
            if (std::any_of(served.back().begin(), served.back().end(),
                            [base](const PortEvent& x) { return x.port == base + 0xF; })) {
                break;
            }
        }
    }
    return served;
}

struct RoutingCase {
    CardCase card;
    // The end-of-interrupt ports the handler must write, in this order.
    std::vector<uint16_t> endOfInterruptPorts;
};

class CardRoutingTest : public CardTest, public testing::WithParamInterface<RoutingCase> {};

// Each interrupt: the status read, the acknowledge of each direction whose
// block ended (playback may end in a round of its own, just before capture),
// the end of interrupt on the line's controllers.
TEST_P(CardRoutingTest, TheHandlerAcknowledgesEachDirectionAndEndsTheInterrupt) {
    use(GetParam().card);
    const uint16_t base = GetParam().card.resources.basePort;
    PortRecorder recorder;
    startAudio(1024, GetParam().card.rateHz);
    // At least one block must have arrived before the recorded events are scanned.
    ASSERT_TRUE(takeBlocks(1));
    std::vector<uint16_t> acknowledged;
    for (const std::vector<PortEvent>& served : cardInterruptsUpToCapture(recorder, base)) {
        std::vector<uint16_t> reads;
        std::vector<uint16_t> writes;
        for (const PortEvent& e : served) {
            EXPECT_TRUE(e.fromDevice);
            (e.access == PortAccess::read ? reads : writes).push_back(e.port);
        }
        ASSERT_FALSE(reads.empty());
        // The status read on the data port comes first, and every later read counts as an
        // acknowledge.
        EXPECT_EQ(reads.front(), base + 5);
        acknowledged.insert(acknowledged.end(), reads.begin() + 1, reads.end());
        // The only writes allowed are the 0x82 selection on the index port, followed by the
        // end-of-interrupt ports.
        std::vector<uint16_t> expectedWrites = {uint16_t(base + 4)};
        expectedWrites.insert(expectedWrites.end(), GetParam().endOfInterruptPorts.begin(),
                              GetParam().endOfInterruptPorts.end());
        EXPECT_EQ(writes, expectedWrites);
    }
    const std::vector<uint16_t> both = {uint16_t(base + 0xE), uint16_t(base + 0xF)};
    // Across all handlers up to capture, base + 0xE is acknowledged exactly once, and before base
    // + 0xF.
    EXPECT_EQ(acknowledged, both);
}

INSTANTIATE_TEST_SUITE_P(
    Lines5And10, CardRoutingTest,
    testing::Values(RoutingCase{{"A220 I5 D1 H5", {0x220, 5, 1, 5}, 16384}, {0x20}},
                    RoutingCase{{"A220 I10 D1 H5", {0x220, 10, 1, 5}, 16384}, {0xA0, 0x20}}));

TEST_F(CardTest, StopLeavesTheLineMaskedAndGivesTheVectorBack) {
    use({"A220 I10 D1 H5", {0x220, 10, 1, 5}, 8192});
    // Since the line is opened before the start, the check after stop shows that stop masks it
    // regardless of its earlier state.
    outportb(0xA1, inportb(0xA1) & ~0x04); // open before the program starts
    startAudio(1024, 8192);
    stopAudio();
    EXPECT_EQ(inportb(0xA1) & 0x04, 0x04);
    EXPECT_EQ(getVector(0x72), &biosUnexpectedInterrupt);
}

TEST_F(CardTest, HalfIndexesStartAt1AndTheFirstInterruptsMakeThem0) {
    startAudio(1024, 16384);
    EXPECT_EQ(inHalfIndex, 1);
    EXPECT_EQ(outHalfIndex, 1);
    // 2048 bytes cover both playback halves of 1024, and all must hold 0x80 before any block has
    // been filtered.
    EXPECT_TRUE(std::all_of(outHalves[0], outHalves[0] + 2048, [](uint8_t s) { return s == 0x80; }))
        << "silence until the first filtered block";
    // After the first interrupt, each index has moved from 1 to 0.
    ASSERT_TRUE(waitFor([] { return (eventFlags.load() & blockReady) != 0; }));
    EXPECT_EQ(inHalfIndex, 0);
    EXPECT_EQ(outHalfIndex, 0);
    EXPECT_EQ(outHalves[1], outHalves[0] + 1024);
    EXPECT_EQ(inHalves[1], inHalves[0] + 1024);
    // The first of the two blocks is the one already waiting, and the second flips the capture
    // index back to 1.
    ASSERT_TRUE(takeBlocks(2));
    EXPECT_EQ(inHalfIndex, 1);
}

TEST_F(CardTest, ABlockStillWaitingMakesAnOverrunAndTheNewestHalfIsNamed) {
    startAudio(1024, 16384);
    // The first block is never taken here, so blockReady stays set.
    ASSERT_TRUE(waitFor([] { return inHalfIndex == 0; }));
    EXPECT_EQ(overrunHold, 0);
    // Not taken: the card holds the next block back for a while, then hands it over.
    ASSERT_TRUE(waitFor([] { return inHalfIndex == 1; }));
    // overrunHold reads 4 once the held-back block has been handed over.
    EXPECT_EQ(overrunHold, 4);
    EXPECT_NE(eventFlags.load() & blockReady, 0);
}

TEST_F(CardTest, TheBlockTimeStaysWhileAFrameIsPending) {
    // The timer is installed because the block times come from msCounter and the microsecond
    // clock.
    installTimer();
    startAudio(1024, 16384);
    ASSERT_TRUE(takeBlocks(1));
    // While frameReady is set, the start time of the frame must not move.
    eventFlags.fetch_or(frameReady);
    const uint32_t frozen = frameStartMs.load();
    const uint32_t frozenUs = frameStartUs.load();
    ASSERT_TRUE(takeBlocks(3));
    EXPECT_EQ(frameStartMs.load(), frozen);
    EXPECT_EQ(frameStartUs.load(), frozenUs);
    eventFlags.fetch_and(static_cast<uint16_t>(~frameReady));
    ASSERT_TRUE(takeBlocks(1));
    // At 16384 Hz a block of 1024 samples lasts 62.5 ms, so three blocks give about 187 ms. 150
    // leaves slack, and the time may not pass the millisecond counter.
    EXPECT_GT(frameStartMs.load(), frozen + 150) << "three blocks of 62.5 ms later";
    EXPECT_LE(frameStartMs.load(), msCounter.load());
    EXPECT_GT(frameStartUs.load() - frozenUs, 150'000u);
    EXPECT_LE(frameStartUs.load() - frozenUs, loadClockUs() - frozenUs);
}

TEST_F(CardTest, ARestartGivesNewRingsAndBlocksAgain) {
    startAudio(1024, 8192);
    ASSERT_TRUE(takeBlocks(1));
    stopAudio();
    // Flags are cleared, so a leftover blockReady from the first run is not counted as a new
    // block.
    eventFlags = 0;
    startAudio(1024, 24576);
    // The restart begins at index 1 again, at a different rate.
    EXPECT_EQ(inHalfIndex, 1);
    EXPECT_TRUE(takeBlocks(3));
}

struct PlacementCase {
    uint32_t playbackAllocation; // [physical address] modulo 128 KB
    uint32_t playbackRingOffset; // [bytes] into its allocation
    uint32_t captureRingOffset;
};

class RingPlacementTest : public CardTest, public testing::WithParamInterface<PlacementCase> {};

// The capture allocation follows the playback's 4096 bytes.
TEST_P(RingPlacementTest, ARingMovesToTheSecondHalfOnlyWhenItWouldCrossAPage) {
    // The playback block then starts at the wanted address modulo 128 KB.
    placeNextAllocationAt(GetParam().playbackAllocation);
    PortRecorder recorder;
    startAudio(1024, 8192);
    const uint32_t playbackAllocation =
        physicalAddress(outHalves[0]) - GetParam().playbackRingOffset;
    const uint32_t captureRing = physicalAddress(inHalves[0]);
    // The capture block follows the playback block's 4096 bytes, rounded up to even: 0x1E000 gives
    // 0x1F000.
    const uint32_t captureAllocation = (playbackAllocation + 4096 + 1) & ~1u; // word aligned
    EXPECT_EQ(playbackAllocation & 0x1FFFF, GetParam().playbackAllocation);
    EXPECT_EQ(captureRing, captureAllocation + GetParam().captureRingOffset);
    const uint32_t playbackRing = playbackAllocation + GetParam().playbackRingOffset;
    EXPECT_LE((playbackRing & 0xFFFF) + 2048, 0x10000u) << "inside one 64 KB page";
    // The capture ring is checked in words: its halved address plus 2048 words must stay within
    // one 64 K word span.
    EXPECT_LE(((captureRing >> 1) & 0xFFFF) + 2048, 0x10000u) << "inside one 128 KB page";
    Writes dma;
    for (auto [port, value] : recorder.writes(false)) {
        // The address and page ports of channels 1 and 5, the default resources.
        if (port == 0x02 || port == 0x83 || port == 0xC4 || port == 0x8B) {
            dma.emplace_back(port, value);
        }
    }
    const Writes expected = {{0x02, playbackRing & 0xFF},       {0x02, (playbackRing >> 8) & 0xFF},
                             {0x83, playbackRing >> 16},        {0xC4, (captureRing >> 1) & 0xFF},
                             {0xC4, (captureRing >> 9) & 0xFF}, {0x8B, (captureRing >> 16) & 0xFE}};
    EXPECT_EQ(dma, expected);
}

// 0x0F800 + 2048 ends exactly at 0x10000, so the ring stays at offset 0, while 0x0F801 would end
// at 0x10001, so it moves 2048 in. A capture block at 0x1F000 has word address 0xF800 and ends
// exactly at 0x10000 words. At 0x1F002 it would start at word 0xF801, so the ring moves 4096 bytes
// in, to word 0x10001.
INSTANTIATE_TEST_SUITE_P(
    PageBoundaries, RingPlacementTest,
    testing::Values(PlacementCase{0x0F800, 0, 0},      // playback ring ends on 64 KB
                    PlacementCase{0x0F801, 2048, 0},   // one byte past
                    PlacementCase{0x1E000, 0, 0},      // capture ring ends on 128 KB
                    PlacementCase{0x1E002, 0, 4096})); // one word past

TEST_F(CardTest, DspWaitsEndWhenNobodyAnswers) {
    // cardBasePort is a global the other tests rely on, so it is saved here and put back at the
    // end.
    const uint16_t cardPort = cardBasePort;
    cardBasePort = 0x240; // no card there
    const auto start = std::chrono::steady_clock::now();
    // Reset, write and read each give up instead of waiting forever, and a read that gives up
    // returns 0xFF.
    EXPECT_FALSE(resetDsp());
    writeDsp(0xD9);
    EXPECT_EQ(readDsp(), 0xFF);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "about 100 ms each";
    cardBasePort = cardPort;
}

TEST_F(CardTest, StopBeforeAnyStartTouchesNothing) {
    // Runs in a child process, which exits with 0 only when the recorder saw no port access at
    // all.
    EXPECT_EXIT(
        {
            PortRecorder recorder;
            stopAudio();
            std::_Exit(recorder.events().empty() ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// When the DSP does not answer, the start ends on the BLASTER fault before
// any DMA or interrupt controller port has been touched.
PortRecorder* faultRecorder = nullptr;
// Runs on SIGSEGV, which this test expects the failed start to raise. It reports whether any write
// outside the device thread reached a port below 0x100, where the DMA and interrupt controller
// ports of documentedStart sit, then exits with 3.
void reportTouchedPorts(int) {
    bool touched = false;
    for (const PortEvent& e : faultRecorder->events()) {
        touched |= !e.fromDevice && e.port < 0x100 && e.access == PortAccess::write;
    }
    std::fputs(touched ? "system ports touched\n" : "only the DSP touched\n", stderr);
    std::_Exit(3);
}

TEST_F(CardTest, ACardThatDoesNotAnswerEndsTheStartOnTheBlasterFault) {
    EXPECT_EXIT(
        {
            setenv("BLASTER", "A240 I5 D1 H5", 1); // the card sits at 0x220
            PortRecorder recorder;
            faultRecorder = &recorder;
            std::signal(SIGSEGV, reportTouchedPorts);
            startAudio(1024, 8192);
        },
        testing::ExitedWithCode(3), "only the DSP touched");
}

// Printed at exit, so the death test's stderr match shows whether vector 8 was back by then.
void reportTimerState() {
    std::fputs(getVector(0x08) == &biosTimerInterrupt ? "vector 8 back\n" : "vector 8 hooked\n",
               stderr);
}

// Conventional memory is taken until allocation fails, so startAudio cannot get its rings; the
// expected exit code is 1, with the timer vector back.
TEST_F(CardTest, NoRingMemoryAtARestartEndsTheProcessWithTheTimerRestored) {
    EXPECT_EXIT(
        {
            installTimer();
            std::atexit(reportTimerState);
            while (allocateDosMemory(1024, 1) != nullptr) {
            }
            startAudio(1024, 16384);
        },
        testing::ExitedWithCode(1), "vector 8 back");
}

void reportCardState() {
    std::fputs(getVector(0x0D) == &biosUnexpectedInterrupt ? "vector given back\n"
                                                           : "handler still hooked\n",
               stderr);
}

// The report is registered before startAudio, so any handler registered with atexit after it runs
// first, in reverse order of registration.
TEST_F(CardTest, TheProcessExitShutsTheCardDown) {
    EXPECT_EXIT(
        {
            std::atexit(reportCardState);
            startAudio(1024, 8192);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "vector given back");
}

} // namespace

// The threadsafe style re-executes the test binary for each death test, rather than forking a
// process that already runs the device thread.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
