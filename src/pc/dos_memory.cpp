/*
 * A fixed host array stands in for conventional memory from dosMemoryStart to dosMemoryEnd, so a
 * physical address and a host pointer differ only by the array's offset. Allocation keeps a table
 * of the blocks in use, sorted by start, and places each new block in the first gap that is large
 * enough after aligning. Freeing finds a block by its start.
 */
#include "pc/dos_memory.h"

#include <algorithm>

namespace {

constexpr uint32_t arenaBytes = dosMemoryEnd - dosMemoryStart;
alignas(64) uint8_t arena[arenaBytes];

// The blocks in use, ordered by address; the program holds at most a few.
struct Block {
    uint32_t start; // [physical address]
    uint32_t bytes;
};
constexpr int maxBlocks = 64;
Block blocks[maxBlocks];
int blockCount = 0;

uint32_t alignUp(uint32_t address, uint32_t alignment) {
    // Needs a power-of-two alignment: 0x10005 with 16 gives (0x10005 + 15) & ~15 = 0x10010.
    return (address + alignment - 1) & ~(alignment - 1);
}

} // namespace

void* allocateDosMemory(uint32_t bytes, uint32_t alignment) {
    if (bytes == 0 || bytes > arenaBytes || blockCount == maxBlocks) {
        return nullptr;
    }
    uint32_t gapStart = dosMemoryStart;
    // The last pass, i == blockCount, tries the gap after the last block, up to dosMemoryEnd.
    for (int i = 0; i <= blockCount; ++i) {
        const uint32_t gapEnd = i < blockCount ? blocks[i].start : dosMemoryEnd;
        const uint32_t start = alignUp(gapStart, alignment);
        // Checking start <= gapEnd first keeps gapEnd - start from wrapping when aligning pushes
        // start past the gap.
        if (start <= gapEnd && gapEnd - start >= bytes) {
            // Shifts the later blocks up one place to keep the table sorted; the maxBlocks check
            // above leaves room.
            std::copy_backward(blocks + i, blocks + blockCount, blocks + blockCount + 1);
            blocks[i] = {start, bytes};
            ++blockCount;
            return arena + (start - dosMemoryStart);
        }
        if (i < blockCount) {
            gapStart = blocks[i].start + blocks[i].bytes;
        }
    }
    return nullptr;
}

void freeDosMemory(void* block) {
    if (block == nullptr) {
        return;
    }
    const uint32_t start = physicalAddress(block);
    Block* const end = blocks + blockCount;
    Block* const found =
        std::find_if(blocks, end, [start](const Block& b) { return b.start == start; });
    // A pointer that is not the start of a block is ignored.
    if (found != end) {
        std::copy(found + 1, end, found);
        --blockCount;
    }
}

uint32_t physicalAddress(const void* host) {
    return dosMemoryStart + static_cast<uint32_t>(static_cast<const uint8_t*>(host) - arena);
}

uint8_t* hostAddress(uint32_t physical, uint32_t bytes) {
    // Comparing before subtracting keeps the subtraction from wrapping.
    if (physical < dosMemoryStart || physical > dosMemoryEnd || dosMemoryEnd - physical < bytes) {
        return nullptr;
    }
    return arena + (physical - dosMemoryStart);
}
