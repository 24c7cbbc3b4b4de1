// Presentation: the framebuffer scaled into a 32-bit window image through the
// palette, with the pointer drawn over it. Nearest-neighbour scaling keeps the
// single-pixel lines of the waterfall sharp.
#include <algorithm>

#include "grx/internal.h"

namespace {

// Grows to the widest window once; no allocation per presentation after that.
std::vector<int> columnSources;

// First window pixel (from the view's start) whose framebuffer pixel is >= s.
int firstWindowPixel(int s, int viewLength, int frameSide) {
    // Ceiling division in 64 bits, which avoids overflowing the product. With s = 3, viewLength =
    // 960 and frameSide = 640: (2880 + 639) / 640 = 5. Window pixel 5 maps to frame 3, and pixel 4
    // maps to frame 2.
    return static_cast<int>((int64_t{s} * viewLength + frameSide - 1) / frameSide);
}

// Floor mapping from window to framebuffer, the inverse of firstWindowPixel. Positions before the
// view clamp to 0, and those past it clamp to frameSide - 1.
int frameCoordinate(int windowCoord, int viewStart, int viewLength, int frameSide) {
    const int64_t offset = std::max(windowCoord - viewStart, 0);
    return static_cast<int>(std::min<int64_t>(offset * frameSide / viewLength, frameSide - 1));
}

// The window area showing the framebuffer area, cut to the target; false when empty.
bool windowArea(const GrxRect& area, const GrxView& view, const GrxTarget& target, GrxRect& out) {
    out.x1 = std::max(view.x + firstWindowPixel(area.x1, view.width, grxWidth), 0);
    // The end is one less than the first window pixel of area.x2 + 1, so it covers every window
    // pixel mapping into the area.
    out.x2 = std::min(view.x + firstWindowPixel(area.x2 + 1, view.width, grxWidth) - 1,
                      target.width - 1);
    out.y1 = std::max(view.y + firstWindowPixel(area.y1, view.height, grxHeight), 0);
    out.y2 = std::min(view.y + firstWindowPixel(area.y2 + 1, view.height, grxHeight) - 1,
                      target.height - 1);
    return out.x1 <= out.x2 && out.y1 <= out.y2;
}

// Drawn after the framebuffer areas, so the pointer lies on top. It covers only the window pixels
// of its visible area, scaled like the framebuffer.
void drawCursor(const GrxTarget& target, const GrxView& view, const uint32_t* colourTable) {
    GrxRect area{};
    GrxRect shown{};
    if (!grxCursorArea(area) || !windowArea(area, view, target, shown)) {
        return;
    }
    const int originX = grxInput.x - grxCursor->hotX;
    const int originY = grxInput.y - grxCursor->hotY;
    for (int wy = shown.y1; wy <= shown.y2; ++wy) {
        const int cy = grxFrameY(view, wy) - originY;
        uint32_t* row = target.pixels + static_cast<size_t>(wy) * target.pitchPixels;
        for (int wx = shown.x1; wx <= shown.x2; ++wx) {
            const int cx = grxFrameX(view, wx) - originX;
            const int colour = grxCursor->colours[static_cast<size_t>(cy) * grxCursor->width + cx];
            // A negative cursor colour is transparent and leaves the window pixel as it is.
            if (colour >= 0) {
                row[wx] = colourTable[colour];
            }
        }
    }
}

} // namespace

GrxView grxFitView(int windowWidth, int windowHeight) {
    GrxView view{0, 0, windowWidth, windowHeight};
    // The aspects are compared by cross-multiplying in 64 bits. A 1000x1000 window with a 640x480
    // frame gives 480000 <= 640000, so the height becomes 750 and y becomes 125.
    if (int64_t{windowWidth} * grxHeight <= int64_t{windowHeight} * grxWidth) {
        view.height = static_cast<int>(int64_t{windowWidth} * grxHeight / grxWidth);
    } else {
        view.width = static_cast<int>(int64_t{windowHeight} * grxWidth / grxHeight);
    }
    // At least 1, because frameCoordinate divides by these lengths.
    view.width = std::max(view.width, 1);
    view.height = std::max(view.height, 1);
    view.x = (windowWidth - view.width) / 2;
    view.y = (windowHeight - view.height) / 2;
    return view;
}

int grxFrameX(const GrxView& view, int wx) {
    return frameCoordinate(wx, view.x, view.width, grxWidth);
}
int grxFrameY(const GrxView& view, int wy) {
    return frameCoordinate(wy, view.y, view.height, grxHeight);
}

// The pointer's rectangle in framebuffer coordinates, clipped to it. False when it is hidden,
// absent, zero-sized or wholly outside.
bool grxCursorArea(GrxRect& area) {
    if (!grxCursorShown || grxCursor == nullptr || grxCursor->width == 0 ||
        grxCursor->height == 0) {
        return false;
    }
    const int x1 = grxInput.x - grxCursor->hotX;
    const int y1 = grxInput.y - grxCursor->hotY;
    area = {std::max(x1, 0), std::max(y1, 0), std::min(x1 + grxCursor->width - 1, grxWidth - 1),
            std::min(y1 + grxCursor->height - 1, grxHeight - 1)};
    return area.x1 <= area.x2 && area.y1 <= area.y2;
}

// Areas that are empty in the window are skipped, so the count returned can be below count.
// windowAreas needs room for count entries.
int grxRender(const GrxTarget& target, const GrxView& view, const uint32_t* colourTable,
              const GrxRect* areas, int count, GrxRect* windowAreas) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        GrxRect out{};
        if (!windowArea(areas[i], view, target, out)) {
            continue;
        }
        // Framebuffer column of each window column, worked out once for all rows.
        columnSources.resize(std::max(columnSources.size(), static_cast<size_t>(target.width)));
        for (int wx = out.x1; wx <= out.x2; ++wx) {
            columnSources[static_cast<size_t>(wx)] = grxFrameX(view, wx);
        }
        for (int wy = out.y1; wy <= out.y2; ++wy) {
            const uint8_t* source = &grxFrame[static_cast<size_t>(grxFrameY(view, wy)) * grxWidth];
            uint32_t* row = target.pixels + static_cast<size_t>(wy) * target.pitchPixels;
            for (int wx = out.x1; wx <= out.x2; ++wx) {
                row[wx] = colourTable[source[columnSources[static_cast<size_t>(wx)]]];
            }
        }
        windowAreas[written++] = out;
    }
    // The pointer is drawn on every call, whichever areas were rendered.
    drawCursor(target, view, colourTable);
    return written;
}
