/*
 * Lists SDL's capture or playback device names, matches the name part a user gave against them
 * without regard to case, reads that part from the choice's environment variable, and builds the
 * message for a named device that cannot be had.
 */
#include "pc/host_devices.h"

#include <SDL.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

char lowerCase(char c) {
    // Goes through unsigned char because std::tolower is undefined for negative values other than
    // EOF.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

std::vector<std::string> hostDeviceNames(bool capture) {
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0)) {
            names.emplace_back(name);
        }
    }
    return names;
}

std::optional<std::string> findDeviceName(const std::vector<std::string>& names,
                                          std::string_view wanted) {
    for (const std::string& name : names) {
        const auto match = std::search(
            name.begin(), name.end(), wanted.begin(), wanted.end(),
            [](char a, char b) { return lowerCase(a) == lowerCase(b); });
        // An empty wanted matches the first name, even an empty one; with no names there is no
        // match.
        if (match != name.end() || wanted.empty()) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> wantedDevice(const HostDeviceChoice& choice) {
    const char* value = std::getenv(choice.variable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::string missingDeviceMessage(const HostDeviceChoice& choice, const std::string& value,
                                 const std::string& reason,
                                 const std::vector<std::string>& existing) {
    const char* kind = choice.capture ? "capture" : "playback";
    // For example: QUORLEX_CAPTURE_DEVICE="usb": no device has that in its name.
    std::string message = std::string(choice.variable) + "=\"" + value + "\": " + reason + ".\n";
    if (existing.empty()) {
        message += std::string("There is no ") + kind + " device at all.\n";
    } else {
        message += std::string("The ") + kind + " devices are:\n";
        for (const std::string& name : existing) {
            message += "  " + name + "\n";
        }
    }
    message += "QUORLEX ends.\n";
    return message;
}
