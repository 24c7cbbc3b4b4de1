#include "frame/faults.h"
#include "frame/pipeline.h"

#include <cmath>

void guardCheck(int16_t code) {
    // Nothing writes guardArea after start-up; a NaN passes like 0.0 does.
    // The comparisons are the quiet ones: an ordered comparison with a NaN
    // would raise the invalid-operation trap.
    const float cell = guardArea[4095];
    if (std::isless(cell, 0.0f) || std::isgreater(cell, 0.0f)) {
        checkpoint = code;
        eventFlags = stopRequest;
    }
}
