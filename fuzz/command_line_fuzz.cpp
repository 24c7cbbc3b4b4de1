// The command-line parser on arguments cut from the input at zero bytes and
// line ends. Names of WAV files in the scratch directory (a.wav 16-bit,
// b.wav 8-bit) reach the input file's opening, other names its errors.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "fuzz_support.h"
#include "program_end.h"
#include "wav/wav_format.h"
#include "wav/wav_input.h"

namespace {

constexpr size_t maxArguments = 16;
int descriptorsBeforeRun = 0;

void writeWav(const char* name, uint32_t rateHz, uint16_t bits) {
    const uint32_t dataBytes = 16384 * bits / 8; // more than two halves
    uint8_t header[wavHeaderBytes];
    fillMonoPcmHeader(header, rateHz, bits, dataBytes);
    std::ofstream file(name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    file << std::string(dataBytes, '\x10');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enterScratchDirectory();
    writeWav("a.wav", 11025, 16);
    writeWav("b.wav", 8000, 8);
    descriptorsBeforeRun = firstFreeDescriptor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"quorlex"};
    std::string current;
    for (size_t i = 0; i < size && arguments.size() < maxArguments; ++i) {
        if (data[i] == '\0' || data[i] == '\n') {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() && arguments.size() < maxArguments) {
        arguments.push_back(current);
    }
    // Each argument in an allocation of its own size, so that a read past its
    // end is seen.
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        storage.emplace_back(argument.c_str(), argument.c_str() + argument.size() + 1);
    }
    for (std::vector<char>& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    sampleRate = 8192;
    rateIndex = 0;
    videoMode = 2;
    skipWelcome = 0;
    wavInputMode = 0;
    const bool ended =
        endsTheProgram([&] { parseCommandLine(static_cast<int>(argv.size() - 1), argv.data()); });
    if (!ended) {
        const bool usable = videoMode >= 0 && videoMode <= 2 && rateIndex >= 0 && rateIndex <= 2 &&
                            sampleRate >= lowestSampleRateHz &&
                            sampleRate <= highestSampleRateHz;
        if (!usable) {
            __builtin_trap();
        }
    }
    closeDescriptorsFrom(descriptorsBeforeRun); // an opened input file
    return 0;
}
