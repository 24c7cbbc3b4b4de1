// The block pipeline: the event word shared with the card's interrupt, the
// buffers that carry one block from the input to the filter and the spectrum,
// frame filing, and the rate-dependent quantities of the frequency axis.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

// Bits of eventFlags. stopRequest is only ever written as the whole word.
constexpr uint16_t blockReady = 0x01;
constexpr uint16_t frameReady = 0x08;
constexpr uint16_t stopRequest = 0x80;

// Set with fetch_or, cleared with fetch_and: the card's interrupt sets
// blockReady from a device thread while the loop clears bits.
extern std::atomic<uint16_t> eventFlags;
extern std::atomic<int16_t> overrunHold;   // [blocks] 4 after an overrun, counted down per block
extern std::atomic<uint32_t> frameStartMs; // msCounter at the latest block, frozen while frameReady
extern std::atomic<uint32_t> frameStartUs; // [us] loadClockUs() at the same moment

constexpr int blockSamples = 1024;
constexpr int frameSamples = 4096;
constexpr int frameSlotFloats = frameSamples + 2; // room for the in-place real transform

// Buffers, allocated once at start-up (allocateBuffers) and zeroed.
extern float* currentBlock;  // 1026 floats, the first 1024 used
extern float* frameBuffer;   // two slots of frameSlotFloats
extern float* filterInput;   // 1024
extern float* filterOutput;  // 1024
extern float* guardArea;     // 4096, stays 0.0; element 4095 is the guard cell
extern float* magnitudes;    // 1024
extern float* filterWork;    // 2050
extern float* filterHistory; // 2048
extern float* smoothRing;    // 9 rows of 1024

extern int16_t blockCounter;     // 0..7 blocks filed since slot 0 was last started
extern int16_t frameWriteOffset; // float index in frameBuffer of the next block
extern float* readyFrame;        // slot holding the latest complete frame

extern uint16_t recordingOn; // 1 while taken blocks are appended to the recording

// Processing step that is running (1/1001 takeBlock, 3/1003 filterBlock,
// 4 assembleFrame, 5/1005 analyseFrame, 6/1006 setUpCwPeak), read by the
// fault handlers; and the guard code that stopped the loop, 0 if none.
extern std::atomic<int16_t> faultLocation;
extern std::atomic<int16_t> checkpoint;

// Rate-dependent quantities (computeRateQuantities).
extern float tickStepHz; // [Hz] step of the frequency scale
extern float binHz;      // [Hz] sampleRate / 4096
extern float startHz;    // [Hz] frequency of display bin 0
extern int16_t startBin; // transform bin of display bin 0
extern float endHz;      // [Hz] frequency of the top display bin
extern float loadBaseMs; // [ms] time the frame's load is measured against

extern uint32_t loadUs; // [us] from the block that completed the frame to the end of its drawing
extern float cpuLoad;   // loadUs in ms / loadBaseMs

// Clock shared by the status texts and the Moon position.
extern std::time_t nowSeconds;
extern std::tm timeFields; // UTC form of nowSeconds

void takeBlock();
void assembleFrame();
void restartFrames();
void computeRateQuantities();
// [us] A monotonic clock for the load measurement: the millisecond count is
// far too coarse for a frame's work, which takes well under a millisecond.
// Wraps after about 71 minutes; differences stay right across the wrap.
uint32_t loadClockUs();
// The load of the frame just drawn, its drawing having ended at endUs (loadClockUs).
void measureLoad(uint32_t endUs);

// Start-up steps 4/5 and 9: allocate and zero the buffers; false when memory ran out.
bool allocateBuffers();
bool allocateSmoothRing();

// Releases whatever start-up has acquired; full is false only for the
// card-configuration fault, which comes before the card and the graphics.
void cleanUp(bool full);
