/*
 * Defines the pipeline's shared state with its start values; buffer pointers stay null until
 * allocateBuffers, and computeRateQuantities overwrites the rate quantities at start-up.
 */
#include "frame/pipeline.h"

std::atomic<uint16_t> eventFlags{0};
std::atomic<int16_t> overrunHold{0};
std::atomic<uint32_t> frameStartMs{0};
std::atomic<uint32_t> frameStartUs{0};

float* currentBlock = nullptr;
float* frameBuffer = nullptr;
float* filterInput = nullptr;
float* filterOutput = nullptr;
float* guardArea = nullptr;
float* magnitudes = nullptr;
float* filterWork = nullptr;
float* filterHistory = nullptr;
float* smoothRing = nullptr;

int16_t blockCounter = 0;
int16_t frameWriteOffset = 0;
float* readyFrame = nullptr;

uint16_t recordingOn = 0;

std::atomic<int16_t> faultLocation{0};
std::atomic<int16_t> checkpoint{0};

float tickStepHz = 100.0f;
// These two start values agree with each other: 200 Hz divided by 2 Hz per bin gives startBin 100.
float binHz = 2.0f;
float startHz = 200.0f;
int16_t startBin = 100;
float endHz = 0.0f;
float loadBaseMs = 250.0f;

uint32_t loadUs = 0;
float cpuLoad = 0.0f;

std::time_t nowSeconds = 0;
std::tm timeFields{};
