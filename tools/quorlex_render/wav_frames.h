// A WAV file read front to back in spectrum frames of 4096 samples, in the
// sample units the program's block intake delivers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    // Reads the next frame into frame (4096 floats); false at the end or on
    // a read fault (then error() is set).
    bool readFrame(float* frame);
    // The next readFrame reads frame number frame (0 is the first).
    bool seekToFrame(int64_t frame);

private:
    std::FILE* file_ = nullptr;
    std::string error_;
    uint16_t rateHz_ = 0;
    bool eightBit_ = false;
    int64_t dataStart_ = 0; // [bytes] file position of the first sample
    int64_t frameCount_ = 0;
    int64_t framesRead_ = 0;
    std::vector<uint8_t> bytes_;
};
