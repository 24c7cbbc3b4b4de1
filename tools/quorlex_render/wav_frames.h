// A WAV file read front to back in spectrum frames of 4096 samples, in the
// sample units the program's block intake delivers. The file is mapped into
// memory: the frames are converted straight from the page cache.
#pragma once

#include <cstdint>
#include <string>

class WavFrames {
public:
    // Opens path and checks its header as the program does; on failure
    // error() says why and frameCount() is 0.
    explicit WavFrames(const std::string& path);
    ~WavFrames();
    WavFrames(const WavFrames&) = delete;
    WavFrames& operator=(const WavFrames&) = delete;

    const std::string& error() const { return error_; }
    uint16_t rateHz() const { return rateHz_; }
    // Whole frames in the file; a shorter rest at the end is left out.
    int64_t frameCount() const { return frameCount_; }
    // The next readFrame reads frame first (0 is the first); frames first to
    // end - 1 are mapped in advance. False when they do not lie in the file.
    bool selectFrames(int64_t first, int64_t end);
    // Converts the next frame into frame (4096 floats); false at the end.
    bool readFrame(float* frame);

private:
    int descriptor_ = -1;
    const uint8_t* mapped_ = nullptr;
    size_t mappedBytes_ = 0;
    std::string error_;
    uint16_t rateHz_ = 0;
    bool eightBit_ = false;
    int64_t dataStart_ = 0; // [bytes] file position of the first sample
    int64_t frameBytes_ = 0;
    int64_t frameCount_ = 0;
    int64_t nextFrame_ = 0;
};
