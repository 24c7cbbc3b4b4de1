// The host's sound devices by name: what SDL lists for capture and for
// playback, and the choice a user makes with a part of a device's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HostDeviceChoice {
    const char* variable; // the environment variable that names the device
    bool capture;
};

inline constexpr HostDeviceChoice captureDeviceChoice{"QUORLEX_CAPTURE_DEVICE", true};
inline constexpr HostDeviceChoice playbackDeviceChoice{"QUORLEX_PLAYBACK_DEVICE", false};

// The names of the host's capture or playback devices, as SDL lists them
// (SDL's audio must be started).
std::vector<std::string> hostDeviceNames(bool capture);

// The first name that contains wanted, letters compared without case.
std::optional<std::string> findDeviceName(const std::vector<std::string>& names,
                                          std::string_view wanted);

// The part of a name the user gave in the choice's variable; nullopt when unset or empty.
std::optional<std::string> wantedDevice(const HostDeviceChoice& choice);

// The message for a named device that does not exist or cannot be opened:
// the variable, its value, why, and the devices there are.
std::string missingDeviceMessage(const HostDeviceChoice& choice, const std::string& value,
                                 const std::string& reason,
                                 const std::vector<std::string>& existing);
