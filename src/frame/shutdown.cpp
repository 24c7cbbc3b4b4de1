#include <cstdlib>

#include "audio/card.h"
#include "audio/timer.h"
#include "frame/pipeline.h"
#include "grx/grx.h"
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
    // The card is stopped first, and the timer restored after the graphics
    // library's event handling has gone; the card-configuration fault comes
    // before the card and the graphics have started (full is false).
    if (full) {
        stopAudio();
        GrMouseUnInit();
    }
    restoreTimer();
    releaseBuffer(smoothRing);
    if (isRecordingOpen()) {
        finishRecording();
    }
    for (float** buffer : {&currentBlock, &filterOutput, &filterWork, &guardArea, &magnitudes,
                           &filterHistory, &filterInput, &frameBuffer}) {
        releaseBuffer(*buffer);
    }
}
