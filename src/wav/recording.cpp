#include "wav/recording.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "config/command_line.h"
#include "wav/wav_format.h"

char recordName[16] = "";

namespace {

constexpr uint16_t recordBitsPerSample = 16;
// A process killed outright (or a power cut) never reaches finishRecording;
// the header then still describes all but the last stretch of this length.
constexpr uint32_t sizeRefreshSeconds = 2;

// Read by finishRecording from a signal handler, hence atomic.
std::atomic<int> recordHandle{-1};
std::atomic<uint32_t> dataSize{0}; // [bytes] of whole blocks written after the header
uint32_t sizeRefreshBytes = 0;     // [bytes] of data between two header updates
uint32_t dataSizeInHeader = 0;     // [bytes] as the header on disk says
std::atomic<int> failureCode{0};   // errno of the failure that stopped the recording, 0 if none

bool writeAllAt(int handle, const void* data, size_t count, off_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = pwrite(handle, bytes, count, offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Writes both size fields for size data bytes; async-signal-safe. The
// fields lie inside the header, so this works on a full disk too.
void writeSizes(int handle, uint32_t size) {
    uint8_t field[4];
    putLittleEndian32(field, size + 36);
    writeAllAt(handle, field, sizeof field, wavRiffSizeOffset);
    putLittleEndian32(field, size);
    writeAllAt(handle, field, sizeof field, wavDataSizeOffset);
}

// Makes the file on disk exactly a header and its whole blocks, dropping
// what a failed last block may have left behind.
void settleFile(int handle, uint32_t size) {
    writeSizes(handle, size);
    [[maybe_unused]] const int trimmed =
        ftruncate(handle, static_cast<off_t>(wavHeaderBytes + size));
}

// Tells the operator on the terminal once per failure; the status row shows
// the short form (recordingFailureText).
bool reportFailure(int code) {
    failureCode = code;
    std::fprintf(stderr, "Recording stopped: %s: %s\n", recordName, std::strerror(code));
    return false;
}

// The header goes out with both sizes 0, so that a run that stops before the
// first size update leaves a file whose sizes plainly were not completed.
bool createRecording() {
    const int handle = open(recordName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) {
        return reportFailure(errno);
    }
    uint8_t header[wavHeaderBytes];
    fillMonoPcmHeader(header, sampleRate, recordBitsPerSample, 0);
    putLittleEndian32(header + wavRiffSizeOffset, 0);
    // Three pieces: the RIFF chunk's start, the format chunk, the data chunk's start.
    const bool written = writeAllAt(handle, header, 12, 0) &&
                         writeAllAt(handle, header + 12, 24, 12) &&
                         writeAllAt(handle, header + 36, 8, 36);
    if (!written) {
        // Without a whole header the file is not a recording; the next
        // block tries the creation again.
        const int code = errno;
        close(handle);
        return reportFailure(code);
    }
    dataSize = 0;
    dataSizeInHeader = 0;
    sizeRefreshBytes = uint32_t{sampleRate} * (recordBitsPerSample / 8) * sizeRefreshSeconds;
    recordHandle = handle;
    return true;
}

} // namespace

std::string timeStampedName(std::time_t when, const char* ending) {
    std::tm local{};
    localtime_r(&when, &local);
    char stem[32];
    std::snprintf(stem, sizeof stem, "qx%02d%02d%02d", local.tm_mday, local.tm_hour, local.tm_min);
    return stem + std::string(ending);
}

void makeRecordingName() {
    const std::string name = timeStampedName(std::time(nullptr), ".wav");
    std::snprintf(recordName, sizeof recordName, "%s", name.c_str());
}

int recordBlock(const void* data, size_t count) {
    if (recordHandle < 0 && !createRecording()) {
        return 1;
    }
    // Each block goes right after the last whole one, so a block that failed
    // half-way is overwritten by the next and never shifts the samples.
    if (!writeAllAt(recordHandle, data, count, wavHeaderBytes + dataSize)) {
        // The caller stops the recording here (a full disk, usually); what
        // was written so far stays a complete file even if nothing follows.
        const int code = errno != 0 ? errno : ENOSPC;
        settleFile(recordHandle, dataSize);
        dataSizeInHeader = dataSize;
        reportFailure(code);
        return 1;
    }
    failureCode = 0;
    dataSize += static_cast<uint32_t>(count);
    if (dataSize - dataSizeInHeader >= sizeRefreshBytes) {
        writeSizes(recordHandle, dataSize);
        dataSizeInHeader = dataSize;
    }
    return 0;
}

const char* recordingFailureText() {
    switch (failureCode.load()) {
    case 0:
        return nullptr;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return "Disk full";
    case EROFS:
    case EACCES:
    case EPERM:
        return "Read-only";
    default:
        return "Rec error";
    }
}

bool isRecordingOpen() {
    return recordHandle >= 0;
}

void finishRecording() {
    const int handle = recordHandle.exchange(-1);
    if (handle < 0) {
        return;
    }
    settleFile(handle, dataSize);
    close(handle);
}
