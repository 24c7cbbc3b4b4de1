// The graphics layer's hot paths: presenting the framebuffer into a window
// image (whole screen, and one waterfall column) and drawing status texts.
#include <benchmark/benchmark.h>

#include <vector>

#include "grx/grx.h"
#include "grx/headless.h"
#include "grx/internal.h"

namespace {

// Fills all 768 rows with colour y & 0xFF, so the indices cycle through all 256 colours every 256
// rows and the screen is never uniform.
void openScreen() {
    grxUseHeadless();
    GrSetMode(GR_width_height_graphics, 1024, 768);
    for (int i = 0; i < 256; ++i) {
        GrAllocColor(i, i, 255 - i);
    }
    for (int y = 0; y < 768; ++y) {
        GrUsrLine(0, y, 1023, y, static_cast<GrColor>(y & 0xFF));
    }
}

// A grey ramp: each byte of the entry equals the index, e.g. 128 gives 0x808080.
std::vector<uint32_t> colourTable() {
    std::vector<uint32_t> table(256);
    for (int i = 0; i < 256; ++i) {
        table[i] = 0x010101u * static_cast<uint32_t>(i);
    }
    return table;
}

// Whole framebuffer into windows of several sizes (range: window width).
void BM_PresentWholeScreen(benchmark::State& state) {
    openScreen();
    const int width = static_cast<int>(state.range(0));
    // Keeps the 4:3 shape of the framebuffer: width 1600 gives height 1200.
    const int height = width * 3 / 4;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    const GrxTarget target{pixels.data(), width, width, height};
    const GrxView view = grxFitView(width, height);
    const auto colours = colourTable();
    // The whole 1024 by 768 framebuffer as one rectangle with inclusive corners.
    const GrxRect all{0, 0, 1023, 767};
    GrxRect written[grxMaxDirtyRects];
    for (auto _ : state) {
        grxRender(target, view, colours.data(), &all, 1, written);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PresentWholeScreen)->Arg(1024)->Arg(1600)->Unit(benchmark::kMillisecond);

// One spectrum frame's worth of change: a waterfall column, the bars and two texts.
void BM_DrawAndPresentOneFrame(benchmark::State& state) {
    openScreen();
    std::vector<uint32_t> pixels(1024 * 768);
    const GrxTarget target{pixels.data(), 1024, 1024, 768};
    const GrxView view = grxFitView(1024, 768);
    const auto colours = colourTable();
    GrxRect areas[grxMaxDirtyRects];
    GrxRect written[grxMaxDirtyRects];
    int column = 100;
    for (auto _ : state) {
        // One waterfall column: 693 plots, rows 41 to 733.
        for (int y = 41; y <= 733; ++y) {
            GrUsrPlot(column, y, static_cast<GrColor>(y & 0xFF));
        }
        // Each row is drawn 61 pixels wide in colour 2, then overdrawn in colour 0 up to (y * 7) %
        // 61; for y = 41 that is 287 % 61 = 43.
        for (int y = 41; y <= 733; ++y) {
            GrUsrLine(0, y, 60, y, 2);
            GrUsrLine(0, y, (y * 7) % 61, y, 0);
        }
        GrUsrTextXY(100, 24, "Peak at  812 Hz", 255, 2);
        GrUsrTextXY(796, 24, "CPU:  12 %", 255, 2);
        // Only the rectangles the drawing above marked are presented, not the whole screen.
        const int count = grxTakeDirtyRects(areas);
        grxRender(target, view, colours.data(), areas, count, written);
        // The column steps from 100 to 923 and then wraps to 100, so each iteration writes a new
        // column.
        column = column < 923 ? column + 1 : 100;
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DrawAndPresentOneFrame)->Unit(benchmark::kMicrosecond);

} // namespace
