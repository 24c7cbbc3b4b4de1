#include "config/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "wav/wav_input.h"

namespace {

constexpr int exitUsage = 99;
constexpr uint16_t normalRateHz = 8192;
constexpr uint16_t mediumRateHz = 16384;
constexpr uint16_t fastRateHz = 24576;

// A decimal number as the switches take it: leading blanks and a sign are
// accepted, it ends at the first non-digit, no digits give 0, and only its
// low 16 bits are kept.
uint16_t parseSwitchNumber(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    uint16_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    }
    return negative ? static_cast<uint16_t>(-value) : value;
}

// The card cannot produce rates outside this range; a rate of 0 would also
// divide by zero in the frequency axis.
void setSampleRateSwitch(uint16_t rateHz) {
    if (rateHz < lowestSampleRateHz || rateHz > highestSampleRateHz) {
        std::printf("\nSorry, cannot use a sample rate of %u Hz: %u to %u Hz only\n", rateHz,
                    lowestSampleRateHz, highestSampleRateHz);
        printUsage('?');
        std::exit(exitUsage);
    }
    sampleRate = rateHz;
}

void setVideoModeSwitch(int16_t mode) {
    videoMode = (mode < 0 || mode > 2) ? 1 : mode;
}

} // namespace

void printUsage(char letter) {
    if (letter != '?') {
        std::printf("\nSorry, cannot make sense of -%c\n", letter);
    }
    std::puts("\nKnown switches are :\n");
    std::puts("\t -v0      640 x 480 screen resolution");
    std::puts("\t -v1      800 x 600 screen resolution");
    std::puts("\t -f       fast   speed mode");
    std::puts("\t -m       medium speed mode");
}

void parseCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // A '/' argument is a switch as under DOS, unless it is the absolute
        // path of an existing file: so both /f and /home/me/rec.wav work.
        const bool isFileName = (argument[0] != '/' && argument[0] != '-') ||
                                (argument[0] == '/' && namesExistingFile(argument));
        if (isFileName) {
            wavInputMode = 1;
            openInputFile(argument); // its header sets sampleRate
            continue;
        }
        // Only the character after the prefix counts: -fq acts as -f.
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
        switch (letter) {
        case '?':
            printUsage('?');
            std::exit(exitUsage);
        case 'F':
            rateIndex = 2;
            break;
        case 'M':
            rateIndex = 1;
            break;
        case 'Q':
            skipWelcome = 1;
            break;
        case 'R':
            setSampleRateSwitch(parseSwitchNumber(argument + 2));
            break;
        case 'V':
            setVideoModeSwitch(static_cast<int16_t>(parseSwitchNumber(argument + 2)));
            break;
        default:
            printUsage(letter);
            std::exit(exitUsage);
        }
    }
    // The speed modes act only on the normal rate: any other rate, from a
    // switch or a file, cancels them.
    if (sampleRate != normalRateHz) {
        rateIndex = 0;
    }
    if (rateIndex == 2) {
        sampleRate = fastRateHz;
    } else if (rateIndex == 1) {
        sampleRate = mediumRateHz;
    }
}
