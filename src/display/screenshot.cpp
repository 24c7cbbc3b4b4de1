#include "display/screenshot.h"

#include <cstdio>
#include <unistd.h>

#include "display/status_texts.h"
#include "grx/png_file.h"
#include "wav/recording.h"

ScreenshotResult saveScreenshot(std::time_t when) {
    ScreenshotResult result;
    // No letter first, then a to z.
    for (char letter = '`'; letter <= 'z'; ++letter) {
        const char suffix[] = {letter, '.', 'p', 'n', 'g', '\0'};
        const std::string name = timeStampedName(when, letter == '`' ? ".png" : suffix);
        // Saves writing the picture for names plainly taken; the exclusive
        // write still refuses one taken in the meantime.
        if (access(name.c_str(), F_OK) == 0) {
            continue;
        }
        const PngWriteResult written = grxSaveFramebufferPng(name, true);
        if (written.ok) {
            result.saved = true;
            result.name = name;
            return result;
        }
        if (!written.fileExists) {
            result.error = written.error;
            return result;
        }
    }
    result.error = timeStampedName(when, ".png") + " and its 26 lettered names are taken";
    return result;
}

void takeScreenshot() {
    const ScreenshotResult result = saveScreenshot(std::time(nullptr));
    if (result.saved) {
        showStatusNotice(("Saved " + result.name).c_str(), false);
    } else {
        // The row has room for the gist only; the whole reason goes to the terminal.
        std::fprintf(stderr, "QUORLEX: screenshot not saved: %s\n", result.error.c_str());
        showStatusNotice("Screenshot failed", true);
    }
}
