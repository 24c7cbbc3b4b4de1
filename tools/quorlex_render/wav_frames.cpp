/*
 * Opens a WAV file, maps it read-only and validates its header, then exposes the sample data as
 * fixed-size frames converted to floats. The constructor sets error_ and leaves frameCount_ at 0
 * on any failure. selectFrames sets the read position and prefaults the pages of the chosen run,
 * and readFrame converts frames one after another from there.
 */
#include "wav_frames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/pipeline.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

// Caps the bytes given to parseWavHeader; an empty file leaves mapped_ null with zero bytes to
// parse.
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
    // Reached only for a result value outside the listed cases.
    return "unreadable";
}

} // namespace

WavFrames::WavFrames(const std::string& path) {
    descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
        error_ = std::strerror(errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        error_ = "not a regular file";
        return;
    }
    mappedBytes_ = static_cast<size_t>(status.st_size);
    if (mappedBytes_ > 0) {
        void* memory = mmap(nullptr, mappedBytes_, PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (memory == MAP_FAILED) {
            error_ = std::strerror(errno);
            mappedBytes_ = 0;
            return;
        }
        mapped_ = static_cast<const uint8_t*>(memory);
    }
    WavFormat format;
    const WavHeaderResult result =
        parseWavHeader(mapped_, std::min(mappedBytes_, headerAreaBytes), format);
    if (result != WavHeaderResult::ok) {
        error_ = headerProblem(result, format);
        return;
    }
    // The data chunk's size, unless it is 0 or reaches past the end: a
    // recording whose run was cut off has 0 there, and the program plays
    // such files to their physical end too.
    const int64_t physicalBytes = static_cast<int64_t>(mappedBytes_) - format.dataStart;
    // Reads the four bytes just before the first sample, which hold the data chunk's size.
    const int64_t declaredBytes = getLittleEndian32(mapped_ + format.dataStart - 4);
    const int64_t dataBytes =
        declaredBytes > 0 && declaredBytes <= physicalBytes ? declaredBytes : physicalBytes;

    rateHz_ = format.sampleRateHz;
    eightBit_ = format.bitsPerSample == 8;
    frameBytes_ = int64_t{frameSamples} * (eightBit_ ? 1 : 2);
    // Whole frames only. For example, 100000 data bytes of 16-bit samples at 8192 bytes per frame
    // give 12 frames, and the last 1696 bytes are dropped.
    frameCount_ = dataBytes / frameBytes_;
    dataStart_ = format.dataStart;
    if (frameCount_ == 0) {
        error_ = "too short: fewer than " + std::to_string(frameSamples) +
                 " samples, one waterfall column";
    }
}

WavFrames::~WavFrames() {
    // Unmaps and closes only what the constructor got to, since it can return before either step.
    if (mapped_ != nullptr) {
        munmap(const_cast<uint8_t*>(mapped_), mappedBytes_);
    }
    if (descriptor_ >= 0) {
        close(descriptor_);
    }
}

bool WavFrames::selectFrames(int64_t first, int64_t end) {
    if (first < 0 || first > end || end > frameCount_) {
        error_ = "frames " + std::to_string(first) + " to " + std::to_string(end) +
                 " are not in the file";
        return false;
    }
    nextFrame_ = first;
    // Page-table entries for the whole run at once rather than a fault
    // every few pages; a kernel without this simply faults them in.
    const auto pageBytes = static_cast<int64_t>(sysconf(_SC_PAGESIZE));
    // madvise needs a page-aligned start, so the frame's byte offset is rounded down to a page
    // boundary.
    const int64_t from = (dataStart_ + first * frameBytes_) / pageBytes * pageBytes;
    const int64_t to = dataStart_ + end * frameBytes_;
    if (to > from) {
        madvise(const_cast<uint8_t*>(mapped_) + from, static_cast<size_t>(to - from),
                MADV_POPULATE_READ);
    }
    return true;
}

bool WavFrames::readFrame(float* frame) {
    // Bounded only by frameCount_, so reads can run past the end given to selectFrames.
    if (nextFrame_ >= frameCount_) {
        error_ = "the file ended early";
        return false;
    }
    convertSamples(mapped_ + dataStart_ + nextFrame_ * frameBytes_, frameSamples, eightBit_, frame);
    ++nextFrame_;
    return true;
}
