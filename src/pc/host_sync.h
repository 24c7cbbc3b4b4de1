// Host primitives the virtual devices are built on: the monotonic clock and
// futex waits. Both are plain system calls without library locks, so they are
// safe in a signal handler, which the interrupt lock relies on.
#pragma once

#include <atomic>
#include <cstdint>

int64_t monotonicNs(); // [ns] CLOCK_MONOTONIC

// Sleeps while word still holds expected, until woken or timeoutNs has passed
// (a negative timeout waits without limit). May return early for no reason.
void futexWait(std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNs = -1);
void futexWakeAll(std::atomic<int32_t>& word);
