// A progress bar on the terminal's error output, redrawn in place; silent
// when the error output is not a terminal (a log or a pipe gets no clutter).
#pragma once

#include <chrono>
#include <cstdint>

class ProgressBar {
public:
    explicit ProgressBar(int64_t total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(int64_t done);
    // Ends the bar's line, so later messages start on a fresh one.
    void finish();

private:
    void draw(int64_t done);

    int64_t total_;
    bool shown_;
    bool finished_ = false;
    int lastPermille_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
};
