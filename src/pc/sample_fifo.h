// A single-producer single-consumer queue of samples between the host audio
// thread and the device thread: no locks, no allocation, fixed capacity.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

template <typename Sample, uint32_t capacity> class SampleFifo {
    static_assert((capacity & (capacity - 1)) == 0, "capacity must be a power of two");

public:
    // Producer. Takes as many samples as there is room for; returns that number.
    uint32_t push(const Sample* samples, uint32_t count) {
        const uint32_t head = writeIndex.load(std::memory_order_relaxed);
        const uint32_t room = capacity - (head - readIndex.load(std::memory_order_acquire));
        const uint32_t taken = std::min(count, room);
        for (uint32_t i = 0; i < taken; ++i) {
            buffer[(head + i) & (capacity - 1)] = samples[i];
        }
        writeIndex.store(head + taken, std::memory_order_release);
        return taken;
    }

    // Consumer. Gives up to count samples; returns how many it gave.
    uint32_t pop(Sample* samples, uint32_t count) {
        const uint32_t tail = readIndex.load(std::memory_order_relaxed);
        const uint32_t given = std::min(count, writeIndex.load(std::memory_order_acquire) - tail);
        for (uint32_t i = 0; i < given; ++i) {
            samples[i] = buffer[(tail + i) & (capacity - 1)];
        }
        readIndex.store(tail + given, std::memory_order_release);
        return given;
    }

    // Consumer. Throws away all but the newest keep samples.
    void discardAllBut(uint32_t keep) {
        const uint32_t head = writeIndex.load(std::memory_order_acquire);
        const uint32_t tail = readIndex.load(std::memory_order_relaxed);
        if (head - tail > keep) {
            readIndex.store(head - keep, std::memory_order_release);
        }
    }

    uint32_t size() const {
        return writeIndex.load(std::memory_order_acquire) -
               readIndex.load(std::memory_order_acquire);
    }

private:
    Sample buffer[capacity];
    std::atomic<uint32_t> writeIndex{0};
    std::atomic<uint32_t> readIndex{0};
};
