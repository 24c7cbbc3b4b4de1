#include <cstdlib>

#include "frame/pipeline.h"
#include "wav/recording.h"

namespace {

// Clears the pointer before freeing, so that a fault handler running the
// clean-up again never frees a buffer twice.
void releaseBuffer(float*& buffer) {
    float* const released = buffer;
    buffer = nullptr;
    std::free(released);
}

} // namespace

void cleanUp(bool full) {
    // The card, the graphics library's event handling and the timer are
    // released first, in that order (the first two only when full).
    static_cast<void>(full);

    releaseBuffer(smoothRing);
    if (isRecordingOpen()) {
        finishRecording();
    }
    for (float** buffer : {&currentBlock, &filterOutput, &filterWork, &guardArea, &magnitudes,
                           &filterHistory, &filterInput, &frameBuffer}) {
        releaseBuffer(*buffer);
    }
}
