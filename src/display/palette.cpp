#include "display/palette.h"

#include <cstddef>

#include "display/geometry.h"

namespace {

// The ramp (entries 6..255) is kept as the last index of each run of equal
// values: entry i has the value of the first run whose end is at or above i.
// Red starts at 0 and rises by one per run.
constexpr std::array<uint8_t, 64> redRunEnds = {
    12,  23,  31,  38,  44,  50,  55,  61,  66,  71,  75,  80,  84,  89,  93,  97,
    101, 105, 109, 113, 117, 121, 124, 128, 132, 135, 139, 143, 146, 150, 153, 157,
    160, 163, 167, 170, 174, 177, 180, 183, 187, 190, 193, 196, 199, 203, 206, 209,
    212, 215, 218, 221, 224, 227, 230, 233, 236, 239, 242, 245, 248, 251, 254, 255};

// Green follows red but steps up one entry early at these ends of red runs.
constexpr std::array<uint8_t, 18> greenEarlySteps = {23, 31,  38,  50,  61,  66,  71,  80,  89,
                                                     93, 117, 121, 143, 150, 157, 174, 187, 203};

// Blue starts at 5 and rises by one per run.
constexpr int blueFirstValue = 5;
constexpr std::array<uint8_t, 59> blueRunEnds = {
    6,   7,   8,   10,  11,  13,  14,  16,  18,  19,  21,  23,  25,  27,  29,
    31,  33,  36,  38,  41,  43,  46,  49,  52,  55,  58,  61,  64,  68,  71,
    75,  79,  83,  87,  92,  96,  101, 106, 111, 116, 121, 127, 132, 138, 145,
    151, 158, 165, 172, 180, 187, 195, 204, 212, 221, 231, 240, 250, 255};

static_assert(redRunEnds.back() == 255 && blueRunEnds.back() == 255, "runs must reach entry 255");

template <std::size_t runCount>
constexpr uint16_t valueOfRun(const std::array<uint8_t, runCount>& runEnds, int firstValue,
                              int index) {
    int run = 0;
    while (runEnds[run] < index) {
        ++run;
    }
    return static_cast<uint16_t>(firstValue + run);
}

constexpr bool isGreenEarlyStep(int index) {
    for (uint8_t end : greenEarlySteps) {
        if (end == index) {
            return true;
        }
    }
    return false;
}

constexpr std::array<PaletteEntry, 256> buildPalette() {
    std::array<PaletteEntry, 256> table{};
    table[0] = {0, 63, 0};   // spectrum bars
    table[1] = {60, 60, 63}; // frequency marker dots
    table[2] = {0, 10, 22};  // background
    table[3] = {63, 63, 0};  // frame, title, time axis
    table[4] = {63, 0, 4};   // on, pass band, warnings
    table[5] = {0, 42, 0};   // off, column head
    for (int i = rampFirstColour; i < 256; ++i) {
        const uint16_t red = valueOfRun(redRunEnds, 0, i);
        const auto green = static_cast<uint16_t>(red + (isGreenEarlyStep(i) ? 1 : 0));
        table[i] = {red, green, valueOfRun(blueRunEnds, blueFirstValue, i)};
    }
    return table;
}

} // namespace

const std::array<PaletteEntry, 256> paletteTable = buildPalette();

void allocatePalette() {
    for (int i = 0; i < 256; ++i) {
        const PaletteEntry& entry = paletteTable[i];
        colours[i] = GrAllocColor(4 * entry.red + 3, 4 * entry.green + 3, 4 * entry.blue + 3);
    }
}
