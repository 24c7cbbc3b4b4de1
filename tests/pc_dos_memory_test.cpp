/*
 * Checks the conventional-memory allocator, which places blocks first-fit from dosMemoryStart at
 * the asked alignment and reuses freed gaps. It also checks that physicalAddress and hostAddress
 * translate both ways only within dosMemoryStart to dosMemoryEnd, and that requests that do not
 * fit, or ask for zero bytes, return null. The fixture records each block it gets and frees them
 * in TearDown.
 */
#include "pc/dos_memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DosMemoryTest : public testing::Test {
protected:
    void TearDown() override {
        for (void* block : blocks) {
            freeDosMemory(block);
        }
    }
    void* allocate(uint32_t bytes, uint32_t alignment) {
        void* block = allocateDosMemory(bytes, alignment);
        if (block) {
            blocks.push_back(block);
        }
        return block;
    }
    std::vector<void*> blocks;
};

TEST_F(DosMemoryTest, BlocksFollowEachOtherFromTheStartOfConventionalMemory) {
    void* first = allocate(100, 1);
    void* second = allocate(3, 1);
    void* third = allocate(8, 16);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(physicalAddress(first), dosMemoryStart);
    EXPECT_EQ(physicalAddress(second), dosMemoryStart + 100);
    // The first two blocks end 103 bytes in, so the 16-aligned block starts at 112.
    EXPECT_EQ(physicalAddress(third), dosMemoryStart + 112); // next multiple of 16
}

TEST_F(DosMemoryTest, PhysicalAndHostAddressesMapBothWays) {
    void* block = allocate(4096, 2);
    ASSERT_NE(block, nullptr);
    const uint32_t physical = physicalAddress(block);
    EXPECT_EQ(hostAddress(physical, 4096), block);
    EXPECT_EQ(hostAddress(physical + 10, 1), static_cast<uint8_t*>(block) + 10);
    EXPECT_EQ(hostAddress(dosMemoryStart - 1, 1), nullptr);
    // Five bytes from 4 below the end run one byte past dosMemoryEnd.
    EXPECT_EQ(hostAddress(dosMemoryEnd - 4, 5), nullptr);
    EXPECT_NE(hostAddress(dosMemoryEnd - 4, 4), nullptr);
}

TEST_F(DosMemoryTest, AFreedGapIsUsedAgainFirstFit) {
    void* first = allocate(1000, 1);
    void* second = allocate(1000, 1);
    allocate(1000, 1);
    freeDosMemory(second);
    // Dropped from the list so TearDown does not free it twice.
    blocks.erase(blocks.begin() + 1);
    EXPECT_EQ(physicalAddress(allocate(600, 1)), physicalAddress(first) + 1000);
    EXPECT_EQ(physicalAddress(allocate(400, 1)), physicalAddress(first) + 1600);
    // The gap is full after 600 + 400 bytes, so one more byte goes after the third block.
    EXPECT_EQ(physicalAddress(allocate(1, 1)), physicalAddress(first) + 3000);
}

TEST_F(DosMemoryTest, RunsOutCleanly) {
    // Leaves exactly 100 bytes: 101 fails, 100 fits, and then nothing is left.
    ASSERT_NE(allocate(dosMemoryEnd - dosMemoryStart - 100, 1), nullptr);
    EXPECT_EQ(allocate(101, 1), nullptr);
    EXPECT_NE(allocate(100, 1), nullptr);
    EXPECT_EQ(allocate(1, 1), nullptr);
    EXPECT_EQ(allocateDosMemory(0, 1), nullptr);
}

} // namespace
