// Pictures as PNG files: an 8-bit indexed image with its 256-entry palette,
// written whole or not at all, and the framebuffer saved that way.
#pragma once

#include <cstdint>
#include <string>

#include "grx/headless.h"

// Writes width x height palette indices (row after row) with palette as an
// indexed PNG at path. The picture goes to a temporary file beside path that
// is renamed into place when complete, so path never holds half a picture;
// with exclusive, an existing path is left alone and the call fails with
// fileExists set. On failure error says why, in words for the user.
struct PngWriteResult {
    bool ok = false;
    bool fileExists = false;
    std::string error;
};
PngWriteResult writeIndexedPng(const std::string& path, int width, int height,
                               const uint8_t* pixels, const GrxRgb* palette, bool exclusive);

// The framebuffer as the user sees it (without the pointer), at its own size.
PngWriteResult grxSaveFramebufferPng(const std::string& path, bool exclusive);
