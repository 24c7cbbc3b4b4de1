#include "frame/faults.h"
#include "frame/pipeline.h"

void guardCheck(int16_t code) {
    // Nothing writes guardArea after start-up; a NaN passes like 0.0 does.
    const float cell = guardArea[4095];
    if (cell < 0.0f || cell > 0.0f) {
        checkpoint = code;
        eventFlags = stopRequest;
    }
}
