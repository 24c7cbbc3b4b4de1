/*
 * Carries each captured block through the pipeline: takeBlock copies the capture half or a file
 * block into currentBlock and records the capture, and assembleFrame files it into one of two
 * frame slots and into filterInput, raising frameReady when a slot holds four blocks. eventFlags
 * and overrunHold are shared with the card's interrupt and changed here only atomically.
 * computeRateQuantities derives the frequency axis and the load reference from sampleRate.
 */
#include "frame/pipeline.h"

#include <cstdlib>
#include <cstring>

#include "audio/card.h"
#include "config/command_line.h"
#include "display/geometry.h"
#include "dsp/filter_chain.h"
#include "wav/recording.h"
#include "wav/wav_input.h"

namespace {

constexpr int16_t overrunBlocks = 4;
// 4096 / 1024 gives 4 blocks to a frame.
constexpr int blocksPerFrame = frameSamples / blockSamples;
constexpr size_t smoothRows = 9;

struct StartUpBuffer {
    float** pointer;
    size_t floats;
};

// Allocation order of start-up step 4.
const StartUpBuffer startUpBuffers[] = {
    {&currentBlock, blockSamples + 2},
    {&frameBuffer, 2 * frameSlotFloats},
    {&filterInput, blockSamples},
    {&filterOutput, blockSamples},
    {&guardArea, 4096},
    {&magnitudes, 1024},
    {&filterWork, 2050},
    {&filterHistory, 2048},
};

// Counts the overrun warning down by one block, to 0 at the lowest. The
// card's interrupt may set it to 4 meanwhile; that value must not be lost.
void countDownOverrun() {
    int16_t hold = overrunHold.load();
    // If the interrupt stores 4 between the load and the exchange, the exchange fails, reloads 4
    // and stores 3; from 1 or 0 it stores 0.
    while (!overrunHold.compare_exchange_weak(hold, hold > 1 ? static_cast<int16_t>(hold - 1)
                                                             : int16_t{0})) {
    }
}

} // namespace

bool allocateBuffers() {
    for (const StartUpBuffer& buffer : startUpBuffers) {
        *buffer.pointer = static_cast<float*>(std::calloc(buffer.floats, sizeof(float)));
        // Returns at the first failure; the buffers allocated before it stay allocated.
        if (*buffer.pointer == nullptr) {
            return false;
        }
    }
    // The denoiser starts from zero history and zero weights.
    std::memset(denoiserHistory, 0, sizeof denoiserHistory);
    std::memset(denoiserWeights, 0, sizeof denoiserWeights);
    return true;
}

bool allocateSmoothRing() {
    smoothRing = static_cast<float*>(std::calloc(smoothRows * 1024, sizeof(float)));
    return smoothRing != nullptr;
}

void takeBlock() {
    faultLocation = 1;
    countDownOverrun();
    const int16_t* captureHalf = inHalves[inHalfIndex.load()];
    if (wavInputMode) {
        // blockCounter % 4 is the block's position within the frame being filled.
        convertFileBlock(currentBlock, blockCounter % blocksPerFrame, blockSamples);
    } else {
        for (int i = 0; i < blockSamples; ++i) {
            currentBlock[i] = captureHalf[i];
        }
    }
    // The card's input is recorded, also while a file is the input.
    if (recordingOn == 1 && recordBlock(captureHalf, blockSamples * sizeof(int16_t)) != 0) {
        // A nonzero result turns recording off, so later blocks are not recorded until it is set
        // to 1 again.
        recordingOn = 0;
    }
    faultLocation = 1001;
}

void assembleFrame() {
    faultLocation = 4;
    std::memcpy(frameBuffer + frameWriteOffset, currentBlock, blockSamples * sizeof(float));
    std::memcpy(filterInput, currentBlock, blockSamples * sizeof(float));
    ++blockCounter;
    // At counter 4, slot 0 (offsets 0 to 3072) is complete and writing moves to 4098; at counter
    // 8, slot 1 is complete and both counter and offset go back to 0.
    if (blockCounter == blocksPerFrame) {
        readyFrame = frameBuffer;
        eventFlags.fetch_or(frameReady);
        frameWriteOffset = frameSlotFloats;
    } else if (blockCounter == 2 * blocksPerFrame) {
        readyFrame = frameBuffer + frameSlotFloats;
        eventFlags.fetch_or(frameReady);
        frameWriteOffset = 0;
        blockCounter = 0;
    } else {
        frameWriteOffset = static_cast<int16_t>(frameWriteOffset + blockSamples);
    }
}

uint32_t loadClockUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1'000'000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000);
}

void measureLoad(uint32_t endUs) {
    // Unsigned subtraction keeps the difference right across the clock's wrap; 25000 us against a
    // 250 ms base gives cpuLoad 0.1.
    loadUs = endUs - frameStartUs.load();
    cpuLoad = static_cast<float>(loadUs) / 1000.0f / loadBaseMs;
}

void restartFrames() {
    blockCounter = 0;
    frameWriteOffset = 0;
}

void computeRateQuantities() {
    tickStepHz = 100.0f;
    // The smallest multiple of 100 Hz not below sampleRate / 100: 11025 gives 110, so the step
    // becomes 200 Hz.
    while (static_cast<float>(sampleRate / 100) > tickStepHz) {
        tickStepHz += 100.0f;
    }
    binHz = sampleRate / static_cast<float>(frameSamples);
    startHz = 200.0f;
    // At 11025 Hz binHz is about 2.69, so startBin is 74.
    startBin = static_cast<int16_t>(startHz / binHz);
    // Below 8192 Hz the integer ratio would be 0; two block periods there
    // give the same values as the ratio at the three standard rates.
    loadBaseMs = sampleRate >= 8192 ? 250.0f / static_cast<float>(sampleRate / 8192)
                                    : 2048000.0f / static_cast<float>(sampleRate);
    endHz = startHz + static_cast<float>(binCount - 1) * binHz;
}
