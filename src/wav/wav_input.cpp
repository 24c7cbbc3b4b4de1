#include "wav/wav_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/command_line.h"
#include "wav/wav_format.h"

namespace {

constexpr size_t nameBufferChars = 128;
// The whole header up to and including the data chunk's size field is kept
// here, which limits the format chunk to 52 bytes.
constexpr size_t headerAreaBytes = 80;
constexpr size_t headerStartBytes = 20; // up to and including the format chunk size
constexpr size_t halfSamples = 4096;    // one spectrum frame of four blocks
constexpr off_t skipBytes = 16384;

constexpr int exitFileFault = 8;
constexpr int exitTooShort = 3;

int inputFileHandle = -1;
int16_t fileIs8Bit = 0;
off_t dataStart = 0;
// Two halves of 4096 samples; an 8-bit file uses the first 4096 bytes of each.
uint8_t fileSamples[2][halfSamples * 2];
int16_t fileHalf = 0;

size_t halfBytes() {
    return fileIs8Bit ? halfSamples : halfSamples * 2;
}

// Reads until count bytes have arrived or the file has ended.
size_t readFully(int handle, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(handle, buffer + done, count - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    return done;
}

// Appends ".wav" when the part after the last separator ('\' or '/') has no
// dot. False when the result does not fit the name buffer.
bool completeFileName(const char* argument, char (&name)[nameBufferChars]) {
    const char* lastPart = argument;
    for (const char* c = argument; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '/') {
            lastPart = c + 1;
        }
    }
    const char* extension = std::strchr(lastPart, '.') == nullptr ? ".wav" : "";
    const int length = std::snprintf(name, sizeof name, "%s%s", argument, extension);
    return length >= 0 && static_cast<size_t>(length) < sizeof name;
}

[[noreturn]] void reportHeaderFault(WavHeaderResult result, const WavFormat& format,
                                    const char* name) {
    switch (result) {
    case WavHeaderResult::ok: // not a fault; listed for completeness of the switch
    case WavHeaderResult::unreadable:
        std::printf("\nError reading file %s, quitting...\n", name);
        break;
    case WavHeaderResult::invalidFormat:
        std::printf("File %s has an invalid format...quit\n", name);
        break;
    case WavHeaderResult::stereo:
        std::printf("\nSorry, stereo WAV files are not supported...quit\n");
        break;
    case WavHeaderResult::unsupportedBits:
        std::printf("\nSorry, Quorlex can manage only .wav files with 8 or 16 bits/sample.\n");
        std::printf("%s has %d bits/sample.\n", name, format.bitsPerSample);
        break;
    case WavHeaderResult::unsupportedRate:
        std::printf(
            "\nSorry, %s has a sample rate of %u Hz; Quorlex can manage only %u to %u Hz.\n", name,
            format.sampleRateHz, lowestSampleRateHz, highestSampleRateHz);
        break;
    }
    std::exit(exitFileFault);
}

} // namespace

WavHeaderResult parseWavHeader(const uint8_t* bytes, size_t length, WavFormat& format) {
    if (length < headerStartBytes) {
        return WavHeaderResult::unreadable;
    }
    const uint16_t fmtSize = getLittleEndian16(bytes + 16); // only the low 16 bits count
    const size_t headerBytes = headerStartBytes + fmtSize + 8;
    if (headerBytes > headerAreaBytes || length < headerBytes) {
        return WavHeaderResult::unreadable;
    }
    // Fields that a format chunk shorter than 16 bytes does not reach read as 0.
    uint8_t header[headerAreaBytes] = {};
    std::memcpy(header, bytes, headerBytes);

    if (strncasecmp(reinterpret_cast<const char*>(header + 20 + fmtSize), "data", 4) != 0) {
        return WavHeaderResult::invalidFormat;
    }
    if (getLittleEndian16(header + 22) > 1) {
        return WavHeaderResult::stereo;
    }
    // All 32 bits: the low 16 bits alone would play a 96000 Hz file at 30464 Hz.
    format.sampleRateHz = getLittleEndian32(header + 24);
    format.bitsPerSample = getLittleEndian16(header + 34);
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) {
        return WavHeaderResult::unsupportedBits;
    }
    // The card cannot produce rates outside this range.
    if (format.sampleRateHz < lowestSampleRateHz || format.sampleRateHz > highestSampleRateHz) {
        return WavHeaderResult::unsupportedRate;
    }
    format.dataStart = static_cast<uint32_t>(headerBytes);
    return WavHeaderResult::ok;
}

bool namesExistingFile(const char* argument) {
    const auto existsAndIsNoFolder = [](const char* name) {
        struct stat status {};
        return stat(name, &status) == 0 && !S_ISDIR(status.st_mode);
    };
    char name[nameBufferChars];
    return existsAndIsNoFolder(argument) ||
           (completeFileName(argument, name) && existsAndIsNoFolder(name));
}

void openInputFile(const char* argument) {
    char name[nameBufferChars];
    if (!completeFileName(argument, name)) {
        reportHeaderFault(WavHeaderResult::unreadable, WavFormat{}, argument);
    }
    const int handle = open(name, O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        std::printf("\nFile %s not found, quitting...\n", name);
        std::exit(exitFileFault);
    }

    uint8_t header[headerAreaBytes];
    const size_t headerLength = readFully(handle, header, sizeof header);
    WavFormat format;
    const WavHeaderResult result = parseWavHeader(header, headerLength, format);
    if (result != WavHeaderResult::ok) {
        reportHeaderFault(result, format, name);
    }

    // Only the last file named is played; an earlier one is no longer needed.
    if (inputFileHandle >= 0) {
        close(inputFileHandle);
    }
    inputFileHandle = handle;
    sampleRate = static_cast<uint16_t>(format.sampleRateHz); // within the card's range
    fileIs8Bit = format.bitsPerSample == 8 ? 1 : 0;
    dataStart = format.dataStart;
    lseek(inputFileHandle, dataStart, SEEK_SET);

    // Both halves must fill. A shorter file used to raise an abort here,
    // before any handler exists, which on Linux dumps core instead of
    // telling the user what is wrong with the file.
    for (uint8_t* half : fileSamples) {
        if (readFully(inputFileHandle, half, halfBytes()) < halfBytes()) {
            std::printf("\nFile %s is too short (fewer than 8192 samples), quitting...\n", name);
            std::exit(exitTooShort);
        }
    }
    fileHalf = 0;
}

void convertSamples(const uint8_t* bytes, int count, bool eightBit, float* dest) {
    // Two plain loops with the bytes combined in place, which the compiler
    // turns into vector code: whole files go through here in the tools.
    if (eightBit) {
        for (int i = 0; i < count; ++i) {
            dest[i] = static_cast<float>(bytes[i] - 128);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        dest[i] = static_cast<int16_t>(sample);
    }
}

void convertFileBlock(float* dest, int quarter, int count) {
    const int bytesPerSample = fileIs8Bit ? 1 : 2;
    convertSamples(fileSamples[fileHalf] + quarter * count * bytesPerSample, count, fileIs8Bit != 0,
                   dest);
}

void readNextHalf() {
    if (inputFileHandle < 0) {
        return;
    }
    // At the end of the file the half keeps what was read at its start and
    // its older contents after that; the next refill starts over.
    if (readFully(inputFileHandle, fileSamples[fileHalf], halfBytes()) < halfBytes()) {
        lseek(inputFileHandle, dataStart, SEEK_SET);
    }
    fileHalf = static_cast<int16_t>(1 - fileHalf);
}

void skipForward() {
    if (inputFileHandle >= 0) {
        lseek(inputFileHandle, skipBytes, SEEK_CUR);
    }
}
