#include "column_workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "display/ramp_table.h"
#include "display/waterfall.h"
#include "dsp/spectrum.h"
#include "frame/pipeline.h"
#include "progress.h"
#include "wav_frames.h"

namespace {

constexpr int maxWorkers = 16;
// SMOOTH averages a frame with the eight before it: a worker analyses those
// first, so that its first column is coloured as in one pass over the file.
constexpr int64_t leadInFrames = smoothFrames - 1;
constexpr long pollIntervalNs = 50'000'000;
constexpr int exitReadFault = 2;

// Memory the workers write and the parent reads: these counters, then the
// columns x rows colour indexes.
struct SharedArea {
    std::atomic<int64_t> framesDone[maxWorkers];
};

uint8_t* colourArea(SharedArea& shared) {
    return reinterpret_cast<uint8_t*>(&shared) + sizeof(SharedArea);
}

// The file is read through a memory map: a file cut short while it is read
// faults on its vanished pages (SIGBUS). The worker then says so and fails,
// as on a read error, instead of dying without a word.
char shrunkMessage[512];
size_t shrunkMessageLength = 0;

void onFileShrunk(int) {
    if (write(STDERR_FILENO, shrunkMessage, shrunkMessageLength) < 0) {
        // Nothing more can be done about a lost message here.
    }
    _exit(exitReadFault);
}

void reportFileShrinkage(const std::string& path) {
    const int length =
        std::snprintf(shrunkMessage, sizeof shrunkMessage,
                      "quorlex-render: %s: the file shrank while it was read\n", path.c_str());
    shrunkMessageLength =
        std::min(static_cast<size_t>(std::max(length, 0)), sizeof shrunkMessage - 1);
    struct sigaction action {};
    action.sa_handler = onFileShrunk;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
}

int workerCount(int columns) {
    cpu_set_t cpus;
    int available = 1;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
        available = CPU_COUNT(&cpus);
    }
    return std::clamp(std::min(available, columns), 1, maxWorkers);
}

// One worker's share: columns firstColumn .. endColumn - 1. Runs in the child.
int analyseColumns(const std::string& path, int64_t frames, int columns, int rows, int firstColumn,
                   int endColumn, const RampColourTable& ramp, SharedArea& shared, int worker) {
    reportFileShrinkage(path);
    WavFrames input(path);
    const int64_t firstFrame = firstFrameOfColumn(firstColumn, columns, frames);
    const int64_t leadIn = std::min(leadInFrames, firstFrame);
    const int64_t endFrame = firstFrameOfColumn(endColumn, columns, frames);
    if (input.frameCount() != frames || !input.selectFrames(firstFrame - leadIn, endFrame)) {
        std::fprintf(stderr, "quorlex-render: %s: %s\n", path.c_str(), input.error().c_str());
        return exitReadFault;
    }
    // The ring row each frame goes to, as in one pass from the first frame:
    // the average then adds the same values in the same order, to the last bit.
    smoothSlot = static_cast<int16_t>((firstFrame - leadIn) % smoothFrames);
    auto readAndAnalyse = [&]() -> float {
        if (!input.readFrame(readyFrame)) {
            return -1.0f;
        }
        analyseFrame();
        return prepareColumn();
    };
    for (int64_t i = 0; i < leadIn; ++i) {
        if (readAndAnalyse() < 0.0f) {
            std::fprintf(stderr, "quorlex-render: %s: %s\n", path.c_str(), input.error().c_str());
            return exitReadFault;
        }
    }
    std::vector<uint32_t> sums(static_cast<size_t>(rows));
    std::vector<uint8_t> colours(static_cast<size_t>(rows));
    for (int column = firstColumn; column < endColumn; ++column) {
        const int64_t endFrame = firstFrameOfColumn(column + 1, columns, frames);
        const int64_t count = endFrame - firstFrameOfColumn(column, columns, frames);
        std::fill(sums.begin(), sums.end(), 0);
        for (int64_t i = 0; i < count; ++i) {
            const float mean = readAndAnalyse();
            if (mean < 0.0f) {
                std::fprintf(stderr, "quorlex-render: %s: %s\n", path.c_str(),
                             input.error().c_str());
                return exitReadFault;
            }
            ramp.coloursOf(magnitudes, rows, mean, colours.data());
            for (int p = 0; p < rows; ++p) {
                sums[p] += colours[p];
            }
            shared.framesDone[worker].fetch_add(1, std::memory_order_relaxed);
        }
        uint8_t* out = colourArea(shared) + static_cast<size_t>(column) * rows;
        for (int p = 0; p < rows; ++p) {
            out[p] = static_cast<uint8_t>((sums[p] + count / 2) / count);
        }
    }
    return 0;
}

int64_t framesDone(const SharedArea& shared, int workers) {
    int64_t done = 0;
    for (int k = 0; k < workers; ++k) {
        done += shared.framesDone[k].load(std::memory_order_relaxed);
    }
    return done;
}

// Reaps the workers that have ended; false when one of them failed.
bool reapEndedWorkers(int& running) {
    bool allSucceeded = true;
    int status = 0;
    pid_t ended = 0;
    while (running > 0 && (ended = waitpid(-1, &status, WNOHANG)) != 0) {
        if (ended < 0) {
            if (errno == EINTR) {
                continue;
            }
            running = 0; // no children left to wait for
            return false;
        }
        --running;
        if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "quorlex-render: an analysis worker was ended by signal %d\n",
                         WTERMSIG(status));
        }
        allSucceeded = allSucceeded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return allSucceeded;
}

// Waits for every worker, showing the progress; true when all succeeded.
// SIGCHLD is blocked meanwhile (by the caller, before the workers start), so
// that the wait between progress updates ends as soon as a worker does.
bool waitForWorkers(const SharedArea& shared, int workers, int64_t frames) {
    ProgressBar progress(frames);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    bool allSucceeded = true;
    int running = workers;
    while (true) {
        allSucceeded = reapEndedWorkers(running) && allSucceeded;
        if (running == 0) {
            break;
        }
        progress.update(framesDone(shared, workers));
        const timespec pause{0, pollIntervalNs};
        sigtimedwait(&childEnded, nullptr, &pause);
    }
    if (allSucceeded) {
        progress.update(frames);
    }
    return allSucceeded;
}

} // namespace

int64_t firstFrameOfColumn(int64_t column, int64_t columns, int64_t frames) {
    return (column * frames + columns - 1) / columns;
}

bool computeColumns(const std::string& path, int64_t frames, int columns, int rows,
                    std::vector<uint8_t>& colourIndexes) {
    const size_t bytes = sizeof(SharedArea) + static_cast<size_t>(columns) * rows;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::fprintf(stderr, "quorlex-render: out of memory\n");
        return false;
    }
    auto* shared = new (memory) SharedArea;
    for (auto& done : shared->framesDone) {
        done.store(0);
    }

    const int workers = workerCount(columns);
    const RampColourTable ramp; // built once, before the workers start
    sigset_t childEnded;
    sigset_t previousMask;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childEnded, &previousMask);
    std::fflush(nullptr);
    int started = 0;
    for (; started < workers; ++started) {
        const int firstColumn = static_cast<int>(int64_t{columns} * started / workers);
        const int endColumn = static_cast<int>(int64_t{columns} * (started + 1) / workers);
        const pid_t child = fork();
        if (child == 0) {
            _exit(analyseColumns(path, frames, columns, rows, firstColumn, endColumn, ramp, *shared,
                                 started));
        }
        if (child < 0) {
            std::fprintf(stderr, "quorlex-render: cannot start the analysis: %s\n",
                         std::strerror(errno));
            break;
        }
    }
    const bool succeeded = waitForWorkers(*shared, started, frames) && started == workers;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    if (succeeded) {
        colourIndexes.assign(colourArea(*shared),
                             colourArea(*shared) + static_cast<size_t>(columns) * rows);
    }
    munmap(memory, bytes);
    return succeeded;
}
