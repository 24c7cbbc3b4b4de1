/*
 * Shows a redrawn-in-place bar on standard error only while it is a terminal. update throttles
 * redraws, and finish ends the line exactly once, also from the destructor.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int barWidthChars = 40;
// Redrawn at most this often: a terminal update costs more than many frames.
constexpr auto redrawInterval = std::chrono::milliseconds(100);

} // namespace

// A total of zero or less becomes 1 so the divisions in update and draw never divide by zero.
ProgressBar::ProgressBar(int64_t total) : total_(total > 0 ? total : 1), shown_(isatty(2) == 1) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(int64_t done) {
    if (!shown_ || finished_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const int permille = static_cast<int>(done * 1000 / total_);
    const bool complete = done >= total_;
    // Redraws only when the tenth of a percent changes and 100 ms have passed, except that
    // reaching the total always draws; lastDraw_ starts at the clock's epoch, so the first change
    // draws at once.
    if (permille == lastPermille_ || (now - lastDraw_ < redrawInterval && !complete)) {
        return;
    }
    lastPermille_ = permille;
    lastDraw_ = now;
    draw(done);
}

void ProgressBar::finish() {
    // The newline is written only if a bar was drawn; finished_ makes a second call, such as from
    // the destructor, do nothing.
    if (shown_ && !finished_ && lastPermille_ >= 0) {
        std::fputc('\n', stderr);
    }
    finished_ = true;
}

void ProgressBar::draw(int64_t done) {
    const int filled = static_cast<int>(done * barWidthChars / total_);
    char bar[barWidthChars + 1];
    for (int i = 0; i < barWidthChars; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[barWidthChars] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, static_cast<int>(done * 100 / total_));
    std::fflush(stderr);
}
