// A private X display for whole-program tests: an Xvfb server on a display
// number it picks itself (so tests can run side by side), and xdotool to
// find the program's window and to press keys in it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "e2e/support/process.h"

namespace testprocess {

class VirtualDisplay {
public:
    // Starts Xvfb with one screen of width x height x 24; throws when it
    // does not come up within a few seconds.
    explicit VirtualDisplay(int width = 1280, int height = 1024);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The value for DISPLAY, e.g. ":3".
    const std::string& name() const { return name_; }

    // The id of a visible window of process pid, once it has one; empty when
    // none appeared within timeLimit.
    std::string waitForWindow(pid_t pid, std::chrono::milliseconds timeLimit) const;
    // Presses keys (xdotool key names, e.g. "Escape", "r") in the focused window.
    bool pressKeys(const std::string& keys) const;
    // Runs any X client (xdotool, import, xwd, ...) on this display.
    ProgramResult runClient(const std::string& binary, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeLimit) const;

private:
    std::unique_ptr<RunningProgram> server_;
    std::string name_;
};

} // namespace testprocess
