/*
 * Wraps the Linux monotonic clock and the raw futex system call, so callers can read nanoseconds
 * and sleep on or wake one atomic 32-bit word without a library lock.
 */
#include "pc/host_sync.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// The futex call is handed the atomic's address as a plain int32_t, so the atomic must be exactly
// that integer.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit integer");

namespace {

int32_t* futexAddress(std::atomic<int32_t>& word) {
    return reinterpret_cast<int32_t*>(&word);
}

} // namespace

int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 3 s and 5 ns give 3'000'000'005.
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void futexWait(std::atomic<int32_t>& word, int32_t expected, int64_t timeoutNs) {
    timespec timeout{};
    timespec* limit = nullptr;
    if (timeoutNs >= 0) {
        timeout.tv_sec = timeoutNs / 1'000'000'000;
        // Example: 1'500'000'000 ns becomes 1 s and 500'000'000 ns, a relative timeout.
        timeout.tv_nsec = timeoutNs % 1'000'000'000;
        limit = &timeout;
    }
    syscall(SYS_futex, futexAddress(word), FUTEX_WAIT_PRIVATE, expected, limit, nullptr, 0);
}

void futexWakeAll(std::atomic<int32_t>& word) {
    // INT_MAX wakes every waiter on the word.
    syscall(SYS_futex, futexAddress(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
