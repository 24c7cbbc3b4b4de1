#include "wav_frames.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "frame/pipeline.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

constexpr size_t headerAreaBytes = 80; // the most of a header the program looks at

std::string headerProblem(WavHeaderResult result, const WavFormat& format) {
    switch (result) {
    case WavHeaderResult::ok:
        return "";
    case WavHeaderResult::unreadable:
        return "not a WAV file (the header is cut short or its format chunk is too long)";
    case WavHeaderResult::invalidFormat:
        return "not a WAV file the program plays (no data chunk right after the format chunk)";
    case WavHeaderResult::stereo:
        return "a stereo file; only mono files are played";
    case WavHeaderResult::unsupportedBits:
        return "has " + std::to_string(format.bitsPerSample) +
               " bits per sample; only 8 and 16 are played";
    case WavHeaderResult::unsupportedRate:
        return "has a sample rate of " + std::to_string(format.sampleRateHz) + " Hz; only " +
               std::to_string(lowestSampleRateHz) + " to " + std::to_string(highestSampleRateHz) +
               " Hz are played";
    }
    return "unreadable";
}

} // namespace

WavFrames::WavFrames(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return;
    }
    uint8_t header[headerAreaBytes];
    const size_t headerLength = std::fread(header, 1, sizeof header, file_);
    WavFormat format;
    const WavHeaderResult result = parseWavHeader(header, headerLength, format);
    if (result != WavHeaderResult::ok) {
        error_ = headerProblem(result, format);
        return;
    }
    struct stat status {};
    if (fstat(fileno(file_), &status) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    // The data chunk's size, unless it is 0 or reaches past the end: a
    // recording whose run was cut off has 0 there, and the program plays
    // such files to their physical end too.
    const int64_t physicalBytes = static_cast<int64_t>(status.st_size) - format.dataStart;
    const int64_t declaredBytes = getLittleEndian32(header + format.dataStart - 4);
    const int64_t dataBytes =
        declaredBytes > 0 && declaredBytes <= physicalBytes ? declaredBytes : physicalBytes;

    rateHz_ = format.sampleRateHz;
    eightBit_ = format.bitsPerSample == 8;
    const int bytesPerSample = eightBit_ ? 1 : 2;
    frameCount_ = dataBytes / bytesPerSample / frameSamples;
    bytes_.resize(static_cast<size_t>(frameSamples) * bytesPerSample);
    if (frameCount_ == 0) {
        error_ = "too short: fewer than " + std::to_string(frameSamples) +
                 " samples, one waterfall column";
        return;
    }
    dataStart_ = format.dataStart;
    if (!seekToFrame(0)) {
        frameCount_ = 0;
    }
}

bool WavFrames::seekToFrame(int64_t frame) {
    const auto offset =
        static_cast<off_t>(dataStart_ + frame * static_cast<int64_t>(bytes_.size()));
    if (fseeko(file_, offset, SEEK_SET) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    framesRead_ = frame;
    return true;
}

WavFrames::~WavFrames() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool WavFrames::readFrame(float* frame) {
    if (framesRead_ >= frameCount_) {
        return false;
    }
    if (std::fread(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size()) {
        error_ = std::ferror(file_) ? std::strerror(errno) : "the file ended early";
        return false;
    }
    convertSamples(bytes_.data(), frameSamples, eightBit_, frame);
    ++framesRead_;
    return true;
}
