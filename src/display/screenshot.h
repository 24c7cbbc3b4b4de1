// The screenshot key: the window's picture, as the program drew it and
// without the pointer, saved as qxDDHHMM.png in the working folder.
#pragma once

#include <ctime>
#include <string>

struct ScreenshotResult {
    bool saved = false;
    std::string name;  // the file written, when saved
    std::string error; // why not, when not saved
};

// Saves the framebuffer under the name for the local time when; a name that
// is taken gets a letter added (qxDDHHMMa.png, ... z), and no file is ever
// replaced.
ScreenshotResult saveScreenshot(std::time_t when);

// The key's command: saves and tells the outcome on the status row.
void takeScreenshot();
