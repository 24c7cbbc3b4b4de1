// The 8-bit framebuffer, its palette and the drawing primitives. Drawing only
// writes the framebuffer and records the changed areas; the window back end
// shows them at its next presentation.
#include <algorithm>
#include <cstdint>

#include "grx/internal.h"

std::vector<uint8_t> grxFrame;
int grxWidth = 0;
int grxHeight = 0;
GrxRgb grxPalette[256] = {};
bool grxPaletteChanged = false;

namespace {

int nextColour = 0; // next palette entry GrAllocColor hands out

GrxRect dirtyRects[grxMaxDirtyRects];
int dirtyCount = 0;

// The user window: user coordinates (x1, y1)..(x2, y2) cover the whole screen.
int userX1 = 0, userY1 = 0, userX2 = 0, userY2 = 0;

// Screen coordinates are kept within this range so that the line arithmetic
// below cannot overflow, whatever the caller passes.
constexpr int64_t coordinateLimitPx = int64_t{1} << 24;

int64_t mapUser(int value, int userFrom, int userTo, int screenSide) {
    const int64_t mapped =
        int64_t{value - int64_t{userFrom}} * (screenSide - 1) / (int64_t{userTo} - userFrom);
    return std::clamp(mapped, -coordinateLimitPx, coordinateLimitPx);
}

int64_t area(const GrxRect& r) {
    return int64_t{r.x2 - r.x1 + 1} * (r.y2 - r.y1 + 1);
}
GrxRect unite(const GrxRect& a, const GrxRect& b) {
    return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}
// Close enough to be presented as one: overlapping, touching or a few pixels apart.
bool nearby(const GrxRect& a, const GrxRect& b) {
    constexpr int gapPx = 8;
    return a.x1 <= b.x2 + gapPx && b.x1 <= a.x2 + gapPx && a.y1 <= b.y2 + gapPx &&
           b.y1 <= a.y2 + gapPx;
}

// The part of [from, to] inside [0, side - 1]; false when nothing is left.
bool clipSpan(int64_t& from, int64_t& to, int side) {
    if (from > to) {
        std::swap(from, to);
    }
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, side - 1);
    return from <= to;
}

// Sets a pixel if it is on the screen and not yet that colour; notes the change.
void setPixel(int64_t x, int64_t y, uint8_t colour, GrxRect& changed) {
    if (x < 0 || y < 0 || x >= grxWidth || y >= grxHeight) {
        return;
    }
    uint8_t& pixel = grxFrame[static_cast<size_t>(y * grxWidth + x)];
    if (pixel != colour) {
        pixel = colour;
        grxNoteChange(changed, int(x), int(y), int(x), int(y));
    }
}

// Fills the row y from left to right (both on the screen) where it differs.
void fillRow(int64_t y, int64_t left, int64_t right, uint8_t colour, GrxRect& changed) {
    uint8_t* const first = &grxFrame[static_cast<size_t>(y * grxWidth + left)];
    uint8_t* const end = first + (right - left + 1);
    if (std::find_if(first, end, [=](uint8_t p) { return p != colour; }) != end) {
        std::fill(first, end, colour);
        grxNoteChange(changed, int(left), int(y), int(right), int(y));
    }
}

// Rounds n / d to the nearest integer, halves upwards; d > 0.
int64_t roundedQuotient(int64_t n, int64_t d) {
    const int64_t twice = 2 * n + d;
    const int64_t q = twice / (2 * d);
    return (twice % (2 * d) < 0) ? q - 1 : q;
}

// Steps along the longer axis, only over the part that lies on the screen,
// so even a line with far-away end points costs no more than the screen.
void drawLine(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t colour) {
    const bool xMajor = std::abs(x2 - x1) >= std::abs(y2 - y1);
    if (!xMajor) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    int64_t from = x1, to = x2;
    if (!clipSpan(from, to, xMajor ? grxWidth : grxHeight)) {
        return;
    }
    GrxRect changed = grxNoChange;
    if (xMajor && y1 == y2) { // horizontal: the bars of the spectrum are drawn this way
        if (y1 >= 0 && y1 < grxHeight) {
            fillRow(y1, from, to, colour, changed);
        }
        grxMarkChanged(changed);
        return;
    }
    for (int64_t major = from; major <= to; ++major) {
        const int64_t minor =
            x2 == x1 ? y1 : y1 + roundedQuotient((major - x1) * (y2 - y1), x2 - x1);
        xMajor ? setPixel(major, minor, colour, changed) : setPixel(minor, major, colour, changed);
    }
    grxMarkChanged(changed);
}

} // namespace

int64_t grxScreenX(int x) {
    return mapUser(x, userX1, userX2, grxWidth);
}
int64_t grxScreenY(int y) {
    return mapUser(y, userY1, userY2, grxHeight);
}

void grxCreateFramebuffer(int width, int height) {
    grxWidth = width;
    grxHeight = height;
    grxFrame.assign(static_cast<size_t>(width) * height, 0);
    std::fill(std::begin(grxPalette), std::end(grxPalette), GrxRgb{0, 0, 0});
    nextColour = 0;
    grxPaletteChanged = true;
    GrSetUserWindow(0, 0, width - 1, height - 1);
    grxMarkAllDirty();
}

void grxDropFramebuffer() {
    grxFrame.clear();
    grxFrame.shrink_to_fit();
    grxWidth = 0;
    grxHeight = 0;
    dirtyCount = 0;
}

void grxMarkDirty(const GrxRect& changed) {
    for (int i = 0; i < dirtyCount; ++i) {
        if (nearby(dirtyRects[i], changed)) {
            dirtyRects[i] = unite(dirtyRects[i], changed);
            return;
        }
    }
    if (dirtyCount < grxMaxDirtyRects) {
        dirtyRects[dirtyCount++] = changed;
        return;
    }
    // Full: grow the rectangle that grows least.
    int best = 0;
    int64_t bestGrowth = INT64_MAX;
    for (int i = 0; i < dirtyCount; ++i) {
        const int64_t growth = area(unite(dirtyRects[i], changed)) - area(dirtyRects[i]);
        if (growth < bestGrowth) {
            best = i;
            bestGrowth = growth;
        }
    }
    dirtyRects[best] = unite(dirtyRects[best], changed);
}

void grxMarkAllDirty() {
    dirtyCount = 0;
    if (grxWidth > 0 && grxHeight > 0) {
        dirtyRects[dirtyCount++] = {0, 0, grxWidth - 1, grxHeight - 1};
    }
}

bool grxHasDirtyRects() {
    return dirtyCount > 0;
}

int grxTakeDirtyRects(GrxRect* out) {
    const int count = dirtyCount;
    std::copy_n(dirtyRects, count, out);
    dirtyCount = 0;
    return count;
}

GrColor GrAllocColor(int r, int g, int b) {
    const GrxRgb wanted{std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    if (nextColour < 256) {
        grxPalette[nextColour] = wanted;
        grxPaletteChanged = true;
        return static_cast<GrColor>(nextColour++);
    }
    // Every entry is taken: the closest existing colour.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        const long dr = grxPalette[i].r - wanted.r, dg = grxPalette[i].g - wanted.g,
                   db = grxPalette[i].b - wanted.b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<GrColor>(best);
}

void GrSetUserWindow(int x1, int y1, int x2, int y2) {
    if (x1 == x2 || y1 == y2) {
        return; // an empty window cannot cover the screen
    }
    userX1 = x1;
    userY1 = y1;
    userX2 = x2;
    userY2 = y2;
}

void GrUsrPlot(int x, int y, GrColor c) {
    const int64_t sx = grxScreenX(x), sy = grxScreenY(y);
    GrxRect changed = grxNoChange;
    setPixel(sx, sy, static_cast<uint8_t>(c), changed);
    grxMarkChanged(changed);
}

void GrUsrLine(int x1, int y1, int x2, int y2, GrColor c) {
    drawLine(grxScreenX(x1), grxScreenY(y1), grxScreenX(x2), grxScreenY(y2),
             static_cast<uint8_t>(c));
}

void GrUsrBox(int x1, int y1, int x2, int y2, GrColor c) {
    const int64_t left = grxScreenX(x1), top = grxScreenY(y1), right = grxScreenX(x2),
                  bottom = grxScreenY(y2);
    const auto colour = static_cast<uint8_t>(c);
    drawLine(left, top, right, top, colour);
    drawLine(left, bottom, right, bottom, colour);
    drawLine(left, top, left, bottom, colour);
    drawLine(right, top, right, bottom, colour);
}

void GrUsrFilledBox(int x1, int y1, int x2, int y2, GrColor c) {
    int64_t left = grxScreenX(x1), right = grxScreenX(x2), top = grxScreenY(y1),
            bottom = grxScreenY(y2);
    if (!clipSpan(left, right, grxWidth) || !clipSpan(top, bottom, grxHeight)) {
        return;
    }
    const auto colour = static_cast<uint8_t>(c);
    GrxRect changed = grxNoChange;
    for (int64_t y = top; y <= bottom; ++y) {
        fillRow(y, left, right, colour, changed);
    }
    grxMarkChanged(changed);
}

void GrClearScreen(GrColor c) {
    const auto colour = static_cast<uint8_t>(c);
    if (std::find_if(grxFrame.begin(), grxFrame.end(), [=](uint8_t p) { return p != colour; }) !=
        grxFrame.end()) {
        std::fill(grxFrame.begin(), grxFrame.end(), colour);
        grxMarkAllDirty();
    }
}

void grxPutColumn(int x, int bottomY, const uint8_t* colours, int count) {
    if (x < 0 || x >= grxWidth || count <= 0) {
        return;
    }
    // Rows from bottomY upwards; those off the screen are left out.
    const int firstRow = std::max(0, bottomY - (grxHeight - 1));
    const int endRow = std::min(count, bottomY + 1);
    if (firstRow >= endRow) {
        return;
    }
    for (int p = firstRow; p < endRow; ++p) {
        grxFrame[static_cast<size_t>(bottomY - p) * grxWidth + x] = colours[p];
    }
    grxMarkDirty({x, bottomY - (endRow - 1), x, bottomY - firstRow});
}

uint8_t grxPixel(int x, int y) {
    if (x < 0 || y < 0 || x >= grxWidth || y >= grxHeight) {
        return 0;
    }
    return grxFrame[static_cast<size_t>(y) * grxWidth + x];
}

GrxRgb grxPaletteEntry(int index) {
    return grxPalette[index & 0xFF];
}
