/*
 * Tests the global-state pipeline that turns captured audio into frames: display quantities
 * derived from the sample rate, allocation and release of the buffers, filing 1024-sample blocks
 * into two frame slots, and taking blocks from the capture ring or a WAV file, with optional
 * recording. takeBlock fills currentBlock, assembleFrame files it into the current slot and raises
 * frameReady after every fourth block. Each test sets the globals it depends on, and the fixtures
 * put back shared ones such as sampleRate, inHalves and the input and recording modes, because
 * every later test in the binary sees them.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/card.h"
#include "config/command_line.h"
#include "display/geometry.h"
#include "dsp/filter_chain.h"
#include "e2e/support/files.h"
#include "e2e/support/wav_files.h"
#include "frame/pipeline.h"
#include "wav/recording.h"
#include "wav/wav_input.h"

namespace {

// Expected values for one rate. binHz is the rate over 4096 (11025 / 4096 = 2.69165). startBin is
// 200 Hz over binHz, truncated (200 / 2.69165 = 74.3 gives 74). From 8192 Hz up, loadBaseMs is 250
// ms divided by the whole ratio to 8192 Hz (44100 gives ratio 5, so 50 ms).
struct RateCase {
    uint16_t rateHz;
    float binHz;
    int16_t startBin;
    float tickStepHz;
    float loadBaseMs;
};

// Names a failing case by its rate instead of printing the struct's raw bytes.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.rateHz << " Hz";
}

class RateQuantities : public testing::TestWithParam<RateCase> {
protected:
    // computeRateQuantities reads the global sampleRate, so each case restores 8192 Hz for the
    // tests that follow.
    void TearDown() override { sampleRate = 8192; }
};

TEST_P(RateQuantities, FollowTheSampleRate) {
    const RateCase& c = GetParam();
    sampleRate = c.rateHz;
    // With 697 entries the last one sits at 200 + 696 x binHz, which the final expectation checks.
    binCount = 697;
    computeRateQuantities();
    EXPECT_NEAR(binHz, c.binHz, 1e-4);
    EXPECT_EQ(startHz, 200.0f);
    EXPECT_EQ(startBin, c.startBin);
    EXPECT_EQ(tickStepHz, c.tickStepHz);
    EXPECT_NEAR(loadBaseMs, c.loadBaseMs, 0.01);
    EXPECT_NEAR(endHz, 200.0f + 696 * c.binHz, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, RateQuantities,
                         testing::Values(RateCase{8192, 2.0f, 100, 100, 250.0f},
                                         RateCase{16384, 4.0f, 50, 200, 125.0f},
                                         RateCase{24576, 6.0f, 33, 300, 83.33f},
                                         // Other rates: the tick step rounds up, the load base
                                         // keeps the integer ratio from 8192 Hz on ...
                                         RateCase{11025, 2.69165f, 74, 200, 250.0f},
                                         RateCase{44100, 10.7666f, 18, 500, 50.0f},
                                         RateCase{48000, 11.71875f, 17, 500, 50.0f},
                                         // ... and is two block periods below it.
                                         RateCase{5000, 1.22070f, 163, 100, 409.6f}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                             return "Rate" + std::to_string(info.param.rateHz);
                         });

// Buffers as start-up leaves them, filing state at its start.
class Pipeline : public testing::Test {
protected:
    // inHalves point at the fixture's own captureRing, so takeBlock reads samples the test
    // controls. The flag, hold and mode globals are cleared because an earlier test may have left
    // them set.
    void SetUp() override {
        ASSERT_TRUE(allocateBuffers());
        ASSERT_TRUE(allocateSmoothRing());
        restartFrames();
        eventFlags = 0;
        overrunHold = 0;
        wavInputMode = 0;
        recordingOn = 0;
        inHalves[0] = captureRing[0];
        inHalves[1] = captureRing[1];
        inHalfIndex = 0;
    }
    void TearDown() override {
        cleanUp(false);
        // captureRing is destroyed with the fixture, so the global pointers into it are dropped
        // here.
        inHalves[0] = inHalves[1] = nullptr;
        wavInputMode = 0;
        recordingOn = 0;
        sampleRate = 8192;
    }

    // Files one block whose samples all hold value.
    void fileBlock(float value) {
        for (int i = 0; i < blockSamples; ++i) {
            currentBlock[i] = value;
        }
        assembleFrame();
    }

    // Reads and clears only the frameReady bit. Each call therefore reports whether a frame
    // completed since the previous call, and the other bits survive.
    bool takeFrameReady() {
        const bool ready = (eventFlags.load() & frameReady) != 0;
        eventFlags.fetch_and(static_cast<uint16_t>(~frameReady));
        return ready;
    }

    // Two halves laid out as in the card's capture ring; takeBlock reads half 1 when inHalfIndex
    // is 1.
    int16_t captureRing[2][blockSamples] = {};
};

TEST_F(Pipeline, BuffersStartZeroed) {
    // Float counts that allocation must zero, among them two frame slots of 4098 and a smoothing
    // ring of nine rows of 1024.
    const std::pair<float*, int> buffers[] = {
        {currentBlock, 1026}, {frameBuffer, 8196},   {filterInput, 1024},
        {filterOutput, 1024}, {guardArea, 4096},     {magnitudes, 1024},
        {filterWork, 2050},   {filterHistory, 2048}, {smoothRing, 9 * 1024}};
    for (const auto& [buffer, floats] : buffers) {
        ASSERT_NE(buffer, nullptr);
        for (int i = 0; i < floats; ++i) {
            ASSERT_EQ(buffer[i], 0.0f) << i;
        }
    }
}

TEST_F(Pipeline, StartUpClearsTheDenoiserState) {
    cleanUp(false);
    // Planted after cleanUp, so that only the following allocateBuffers can clear them.
    denoiserHistory[47] = 1.0f;
    denoiserWeights[0] = 1.0f;
    ASSERT_TRUE(allocateBuffers());
    EXPECT_EQ(denoiserHistory[47], 0.0f);
    EXPECT_EQ(denoiserWeights[0], 0.0f);
}

TEST_F(Pipeline, CleanUpReleasesEverythingAndMayRunTwice) {
    cleanUp(false);
    cleanUp(false);
    for (float* buffer : {currentBlock, frameBuffer, filterInput, filterOutput, guardArea,
                          magnitudes, filterWork, filterHistory, smoothRing}) {
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST_F(Pipeline, EightBlocksFillBothSlotsInTurn) {
    // Each pair is blockCounter and frameWriteOffset after that block. Slot 1 starts at 4098
    // because a slot holds 4096 samples plus two spare floats, and after the eighth block both
    // values wrap to zero.
    const std::pair<int16_t, int16_t> expectedState[] = {{1, 1024}, {2, 2048}, {3, 3072}, {4, 4098},
                                                         {5, 5122}, {6, 6146}, {7, 7170}, {0, 0}};
    for (int block = 0; block < 8; ++block) {
        fileBlock(static_cast<float>(block + 1));
        EXPECT_EQ(blockCounter, expectedState[block].first) << block;
        EXPECT_EQ(frameWriteOffset, expectedState[block].second) << block;
        // frameReady rises only after the fourth and the eighth block, with readyFrame pointing at
        // the slot just completed.
        EXPECT_EQ(takeFrameReady(), block == 3 || block == 7) << block;
        if (block == 3) {
            EXPECT_EQ(readyFrame, frameBuffer);
        }
        if (block == 7) {
            EXPECT_EQ(readyFrame, frameBuffer + 4098);
        }
        // The newest block is also copied into the end of filterInput, whichever slot it went to.
        EXPECT_EQ(filterInput[1023], static_cast<float>(block + 1));
    }
    // Slot 0 holds blocks 1..4 from float 0, slot 1 blocks 5..8 from float 4098;
    // the two spare floats of each slot are left alone.
    EXPECT_EQ(frameBuffer[0], 1.0f);
    EXPECT_EQ(frameBuffer[4095], 4.0f);
    EXPECT_EQ(frameBuffer[4096], 0.0f);
    EXPECT_EQ(frameBuffer[4098], 5.0f);
    EXPECT_EQ(frameBuffer[8193], 8.0f);

    fileBlock(9.0f);
    EXPECT_EQ(frameBuffer[0], 9.0f);
    // The ninth block overwrites only the first quarter of slot 0; the second quarter still holds
    // block 2.
    EXPECT_EQ(frameBuffer[1024], 2.0f);
}

TEST_F(Pipeline, RestartInTheMiddleOfAPairStartsSlotZeroAfresh) {
    for (int block = 0; block < 6; ++block) {
        fileBlock(1.0f);
    }
    takeFrameReady();
    // Six blocks leave slot 1 half filled. restartFrames drops them, so four more blocks are
    // needed, and they fill slot 0.
    restartFrames();
    for (int block = 0; block < 3; ++block) {
        fileBlock(2.0f);
        EXPECT_FALSE(takeFrameReady());
    }
    fileBlock(2.0f);
    EXPECT_TRUE(takeFrameReady());
    EXPECT_EQ(readyFrame, frameBuffer);
    EXPECT_EQ(frameBuffer[0], 2.0f);
}

TEST_F(Pipeline, FilingLeavesTheBlockReadyBitAlone) {
    eventFlags = blockReady;
    for (int block = 0; block < 4; ++block) {
        fileBlock(1.0f);
    }
    // assembleFrame only adds frameReady to eventFlags and keeps the blockReady bit that was
    // already set.
    EXPECT_EQ(eventFlags.load(), blockReady | frameReady);
}

TEST_F(Pipeline, TakesTheCaptureHalfTheCardNamed) {
    captureRing[1][0] = -32768;
    captureRing[1][1023] = 32767;
    inHalfIndex = 1;
    // Samples become floats without scaling, so both int16 extremes come through exactly;
    // takeBlock also leaves 1001 in faultLocation.
    takeBlock();
    EXPECT_EQ(currentBlock[0], -32768.0f);
    EXPECT_EQ(currentBlock[1023], 32767.0f);
    EXPECT_EQ(faultLocation.load(), 1001);
}

TEST_F(Pipeline, OverrunWarningCountsDownOnePerBlock) {
    overrunHold = 4;
    std::vector<int16_t> seen;
    for (int block = 0; block < 5; ++block) {
        takeBlock();
        seen.push_back(overrunHold.load());
    }
    // The hold drops by one per takeBlock and stays at zero once it gets there.
    EXPECT_EQ(seen, (std::vector<int16_t>{3, 2, 1, 0, 0}));
}

class PipelineWithFiles : public Pipeline {
protected:
    // An 8-bit file whose quarter q (of both halves) holds the sample value q.
    void openQuarterFile() {
        std::string samples;
        for (int quarter = 0; quarter < 8; ++quarter) {
            // Unsigned 8-bit samples centred on 128, so quarter q decodes to q. Quarters 4 to 7
            // repeat the values 0 to 3 as the file's second half.
            samples.append(1024, static_cast<char>(128 + quarter % 4));
        }
        testfiles::writeFile(dir / "quarters.wav", testwav::file(8192, 8, samples));
        openInputFile("quarters.wav");
        wavInputMode = 1;
    }

    testfiles::TempDir dir;
    // Makes dir the working directory, so the relative names used by openInputFile and the
    // recording resolve inside it.
    testfiles::WorkingDirectory inDir{dir.path()};
};

// In WAV input mode block k of a frame is quarter k of the file's half.
TEST_F(PipelineWithFiles, TakesTheFileQuarterOfTheBlockCounter) {
    openQuarterFile();
    for (int block = 0; block < 4; ++block) {
        takeBlock();
        EXPECT_EQ(currentBlock[0], static_cast<float>(block)) << block;
        // assembleFrame advances blockCounter, which selects the next quarter; without it every
        // takeBlock would read quarter 0.
        assembleFrame();
    }
}

TEST_F(PipelineWithFiles, RecordsTheCaptureHalfAlsoInWavInputMode) {
    openQuarterFile();
    makeRecordingName();
    captureRing[0][0] = 0x1234;
    recordingOn = 1;
    takeBlock();
    ASSERT_EQ(recordingOn, 1);
    EXPECT_EQ(currentBlock[0], 0.0f); // the block itself came from the file
    cleanUp(false);                   // finishes the recording
    const std::string file = testfiles::readFile(dir / recordName);
    // The file is a 44-byte header plus one block of 1024 16-bit samples stored little-endian, so
    // 0x1234 appears as byte 0x34 followed by 0x12.
    ASSERT_EQ(file.size(), 44u + 2048u);
    EXPECT_EQ(static_cast<uint8_t>(file[44]), 0x34);
    EXPECT_EQ(static_cast<uint8_t>(file[45]), 0x12);
}

TEST_F(PipelineWithFiles, AFailedRecordingTurnsRecordingOff) {
    makeRecordingName();
    // A directory under the recording's name means the file cannot be opened, so the failure path
    // runs. The faultLocation check shows that takeBlock still runs to its end.
    std::filesystem::create_directory(dir / recordName);
    recordingOn = 1;
    takeBlock();
    EXPECT_EQ(recordingOn, 0);
    EXPECT_EQ(faultLocation.load(), 1001);
}

} // namespace
