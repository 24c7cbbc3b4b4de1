/*
 * Programs the emulated DMA controller through its ports and checks what transfers move between a
 * host buffer and a 64-byte DOS block that SetUp fills with 1 to 64. It covers auto-initialised
 * wrap-around, the terminal-count status, masking and direction, single transfers, 16-bit word
 * addressing and reads outside memory. The two wrappers hold the interrupt lock around each
 * transfer and return the units moved.
 */
#include "pc/dma.h"
#include "pc_test_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using testcard::channel1;
using testcard::channel5;
using testcard::programChannel;

// Mode bytes with the channel bits left clear; tests OR in the channel's number within its
// controller, so channel 5 takes 1 as well.
constexpr uint8_t modeAutoReadMemory = 0x58;
constexpr uint8_t modeAutoWriteMemory = 0x54;
constexpr uint8_t modeSingleReadMemory = 0x48;

// The transfers run under the interrupt lock, as on the device thread.
uint32_t readFromMemory(int channel, void* data, uint32_t units) {
    disableInterrupts();
    const uint32_t moved = dmaReadFromMemory(channel, data, units);
    enableInterrupts();
    return moved;
}

uint32_t writeToMemory(int channel, const void* data, uint32_t units) {
    disableInterrupts();
    const uint32_t moved = dmaWriteToMemory(channel, data, units);
    enableInterrupts();
    return moved;
}

class DmaTest : public testing::Test {
protected:
    void SetUp() override {
        // An odd 64 KB page: the word address of a 16-bit channel then uses its bit 15.
        memory = static_cast<uint8_t*>(allocateDosMemory(64, 0x10000));
        ASSERT_NE(memory, nullptr);
        ASSERT_NE(physicalAddress(memory) & 0x10000, 0u);
        std::iota(memory, memory + 64, uint8_t{1});
        physical = physicalAddress(memory);
    }
    void TearDown() override {
        // Masking both channels again (mask bit 4 plus the channel) keeps one test's programming
        // from moving data in the next.
        outportb(channel1.mask, 1 | 4);
        outportb(channel5.mask, 1 | 4);
        freeDosMemory(memory);
    }
    uint8_t* memory = nullptr;
    uint32_t physical = 0;
};

TEST_F(DmaTest, AnAutoInitialisedChannelStartsOverAtTerminalCount) {
    // Count 7 means 8 bytes: reading 12 gives 1 to 8, then the address and count reload and 1 to 4
    // follow, leaving the address 4 past the start.
    programChannel(channel1, modeAutoReadMemory | 1, physical & 0xFFFF, 7, physical >> 16);
    uint8_t data[12] = {};
    EXPECT_EQ(readFromMemory(1, data, 12), 12u);
    const uint8_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_TRUE(std::equal(data, data + 12, expected));
    EXPECT_EQ(inportb(0x08) & 0x02, 0x02) << "terminal count of channel 1 in the status";
    EXPECT_EQ(inportb(0x08) & 0x02, 0x00) << "cleared by reading it";
    // Clears the byte flip-flop so the address register reads back low byte first.
    outportb(0x0C, 0);
    const uint16_t low = inportb(channel1.address);
    const uint16_t address = low | inportb(channel1.address) << 8;
    EXPECT_EQ(address, (physical + 4) & 0xFFFF);
}

TEST_F(DmaTest, AMaskedOrWronglyDirectedChannelMovesNothing) {
    programChannel(channel1, modeAutoReadMemory | 1, physical & 0xFFFF, 7, physical >> 16);
    uint8_t data[4] = {};
    EXPECT_EQ(writeToMemory(1, data, 4), 0u) << "programmed to read memory";
    outportb(channel1.mask, 1 | 4);
    EXPECT_EQ(readFromMemory(1, data, 4), 0u) << "masked";
    EXPECT_EQ(memory[0], 1);
}

TEST_F(DmaTest, ASingleTransferStopsAndMasksItselfAtItsEnd) {
    programChannel(channel1, modeSingleReadMemory | 1, physical & 0xFFFF, 3, physical >> 16);
    uint8_t data[8] = {};
    // Count 3 moves 4 bytes, then the channel masks itself, so the second call gets nothing.
    EXPECT_EQ(readFromMemory(1, data, 8), 4u);
    EXPECT_EQ(readFromMemory(1, data, 8), 0u);
}

TEST_F(DmaTest, SixteenBitChannelsCountWordsWithinA128KbPage) {
    // Word address bits 16-1 in the address register, bits 23-17 in the page.
    programChannel(channel5, modeAutoWriteMemory | 1, (physical >> 1) & 0xFFFF, 3,
                   (physical >> 16) & 0xFE);
    const int16_t words[6] = {-1, 2, -3, 4, -5, 6};
    // Count 3 is 4 words, so the six words wrap: -5 and 6 overwrite the first two, and byte 8,
    // still 9 from SetUp, shows the wrap after 8 bytes.
    EXPECT_EQ(writeToMemory(5, words, 6), 6u);
    const int16_t* stored = reinterpret_cast<const int16_t*>(memory);
    EXPECT_EQ(stored[0], -5);
    EXPECT_EQ(stored[1], 6);
    EXPECT_EQ(stored[2], -3);
    EXPECT_EQ(stored[3], 4);
    EXPECT_EQ(memory[8], 9) << "nothing written past the four words";
}

TEST_F(DmaTest, AnAddressOutsideMemoryReadsAsFloatingBus) {
    programChannel(channel1, modeAutoReadMemory | 1, 0x0000, 3, 0xF0); // 0xF00000
    uint8_t data[4] = {};
    EXPECT_EQ(readFromMemory(1, data, 4), 4u);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[3], 0xFF);
}

} // namespace
