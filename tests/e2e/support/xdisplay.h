// A private X display for whole-program tests: an Xvfb server on a free
// display number, the X helper programs (xdotool, import) run against it,
// and window screenshots read back as pixels.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "e2e/support/process.h"

namespace testx {

class VirtualDisplay {
public:
    // Starts Xvfb with a screen of width x height x 24 bits; ok() tells whether it runs.
    VirtualDisplay(int width = 1280, int height = 1024);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"

private:
    pid_t server_ = -1;
    std::string name_;
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes per pixel, row after row
    Rgb at(int x, int y) const;
};

// Runs an X helper program (found on PATH) on the display; returns its exit
// code, or -1 when it failed or ran out of time.
int runX(const VirtualDisplay& display, const std::vector<std::string>& arguments,
         std::string* output = nullptr,
         std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

// The id of the first window whose title is title, waiting up to timeLimit for it.
std::optional<std::string> findWindow(const VirtualDisplay& display, const std::string& title,
                                      std::chrono::milliseconds timeLimit);

// The window's picture (import -window), through a file in scratchDirectory.
std::optional<Image> captureWindow(const VirtualDisplay& display, const std::string& windowId,
                                   const std::filesystem::path& scratchDirectory);

// The named program's full path, searched on PATH; empty when it is not there.
std::string findProgram(const std::string& name);

// A run of QUORLEX in folder on display, at the virtual card's BLASTER
// settings, with no other video driver named; the caller picks the audio.
testprocess::ProgramRun quorlexOnDisplay(const VirtualDisplay& display,
                                         const std::filesystem::path& folder,
                                         const std::vector<std::string>& arguments);

} // namespace testx
