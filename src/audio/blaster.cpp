#include "audio/blaster.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::string_view separators = " ,;\t";

// White space, an optional sign, then digits of the base up to the first
// character that is not one; no digits give 0. Kept modulo 2^16, which is
// what storing the low 16 bits of the number amounts to.
int16_t readNumber(std::string_view text, unsigned base) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    uint16_t value = 0;
    for (; at < text.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        unsigned digit = base;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (std::isxdigit(c)) {
            digit = std::toupper(c) - 'A' + 10;
        }
        if (digit >= base) {
            break;
        }
        value = static_cast<uint16_t>(value * base + digit);
    }
    return static_cast<int16_t>(negative ? static_cast<uint16_t>(-value) : value);
}

// The checks of the value in their order, then the limits of the card set-up:
// it derives its interrupt routing for lines 2 to 15 only and knows the page
// registers of 8-bit channels 1 to 3 only.
bool isUsable(const BlasterSettings& settings) {
    const uint16_t dma16 = static_cast<uint16_t>(settings.dma16Channel);
    if (dma16 > 7 || dma16 < 5 || settings.irqLine == 0 || settings.basePort == 0 ||
        settings.dma8Channel == 0) {
        return false;
    }
    return settings.irqLine >= 2 && settings.irqLine <= 15 && settings.dma8Channel >= 1 &&
           settings.dma8Channel <= 3;
}

} // namespace

void reportCardConfigFault() {
    std::raise(SIGSEGV);
    // Only reached when SIGSEGV was ignored: the card must still not be touched.
    std::exit(1);
}

// The whole value is parsed, however long: cutting it to a fixed working area
// could drop a letter or change a number without a word.
BlasterSettings readBlasterSettings() {
    const char* value = std::getenv("BLASTER");
    if (value == nullptr) {
        reportCardConfigFault();
    }
    BlasterSettings settings;
    const std::string_view text(value);
    size_t start = text.find_first_not_of(separators);
    while (start != std::string_view::npos) {
        const size_t end = std::min(text.find_first_of(separators, start), text.size());
        const std::string_view token = text.substr(start, end - start);
        const std::string_view number = token.substr(1);
        switch (std::toupper(static_cast<unsigned char>(token[0]))) {
        case 'A':
            settings.basePort = readNumber(number, 16);
            break;
        case 'I':
            settings.irqLine = readNumber(number, 10);
            break;
        case 'D':
            settings.dma8Channel = readNumber(number, 10);
            break;
        case 'H':
            settings.dma16Channel = readNumber(number, 10);
            break;
        default:
            break;
        }
        start = text.find_first_not_of(separators, end);
    }
    if (!isUsable(settings)) {
        reportCardConfigFault();
    }
    return settings;
}
