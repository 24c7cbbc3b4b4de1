// quorlex-devices: lists the host's capture and playback devices by the names
// that QUORLEX_CAPTURE_DEVICE and QUORLEX_PLAYBACK_DEVICE match (any part of
// a name, letters without case), and marks the ones the variables now pick.
#include <SDL.h>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pc/host_devices.h"

namespace {

// Prints one direction's devices. A name is marked only when the variable is set and
// findDeviceName picks that name from the list.
void listDevices(const HostDeviceChoice& choice) {
    const std::vector<std::string> names = hostDeviceNames(choice.capture);
    const std::optional<std::string> wanted = wantedDevice(choice);
    const std::optional<std::string> picked =
        wanted ? findDeviceName(names, *wanted) : std::nullopt;
    std::printf("%s devices (%s):\n", choice.capture ? "Capture" : "Playback", choice.variable);
    if (names.empty()) {
        std::printf("  (none)\n");
    }
    for (const std::string& name : names) {
        std::printf("  %s%s\n", name.c_str(), picked == name ? "   <- chosen" : "");
    }
    if (wanted && !picked) {
        std::printf("  %s=\"%s\" matches none of them.\n", choice.variable, wanted->c_str());
    } else if (!wanted) {
        std::printf("  %s is not set: QUORLEX uses the default device.\n", choice.variable);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::printf("Usage: %s\nLists the sound devices QUORLEX can use, by the names that\n"
                    "QUORLEX_CAPTURE_DEVICE and QUORLEX_PLAYBACK_DEVICE match.\n",
                    argv[0]);
        // Any argument prints the usage. The exit status is 0 only for "--help" and 2 for anything
        // else.
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    // Keeps SDL from installing its own SIGINT and SIGTERM handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::printf("No sound server or driver answers: %s\n", SDL_GetError());
        return 1;
    }
    // The driver SDL chose is printed before the lists, because the names depend on it.
    std::printf("Sound driver: %s\n", SDL_GetCurrentAudioDriver());
    listDevices(captureDeviceChoice);
    listDevices(playbackDeviceChoice);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}
