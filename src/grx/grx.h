// The graphics library's operations over an 8-bit indexed framebuffer.
#pragma once

#include <cstdint>

using GrColor = uint32_t;

enum GrGraphicsMode { GR_default_text, GR_width_height_graphics };

int GrSetMode(GrGraphicsMode mode, int width = 0, int height = 0);
void GrMouseUnInit();
