// Helpers for the tests of the virtual PC and its drivers: a recorder of the
// port traffic, device-thread context for a test, waiting with a limit, and
// files standing in for the host's sound devices.
#pragma once

#include "e2e/support/files.h"
#include "e2e/support/played_units.h"
#include "pc/dos_memory.h"
#include "pc/interrupts.h"
#include "pc/ports.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct PortEvent {
    uint16_t port;
    uint8_t value;
    PortAccess access;
    bool fromDevice; // made in interrupt context, on the device thread
};

// Records every port access while it exists. The observer runs under the
// interrupt lock, so appending needs no lock of its own; reading takes it.
class PortRecorder {
public:
    PortRecorder() {
        disableInterrupts();
        log().clear();
        enableInterrupts();
        setPortObserver(record);
    }
    ~PortRecorder() { setPortObserver(nullptr); }
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    std::vector<PortEvent> events() const {
        disableInterrupts();
        std::vector<PortEvent> copy = log();
        enableInterrupts();
        return copy;
    }

    // Writes, in order, made from the main thread or from the device thread.
    std::vector<std::pair<uint16_t, uint8_t>> writes(bool fromDevice) const {
        std::vector<std::pair<uint16_t, uint8_t>> found;
        for (const PortEvent& event : events()) {
            if (event.access == PortAccess::write && event.fromDevice == fromDevice) {
                found.emplace_back(event.port, event.value);
            }
        }
        return found;
    }

private:
    static std::vector<PortEvent>& log() {
        static std::vector<PortEvent> events;
        return events;
    }
    static void record(uint16_t port, uint8_t value, PortAccess access) {
        log().push_back({port, value, access, inInterruptContext()});
    }
};

// Runs body on a thread of its own that holds the interrupt lock, as a
// device does when it raises and serves interrupts.
inline void runAsDevice(const std::function<void()>& body) {
    std::thread device([&body] {
        const std::atomic<bool> never{false};
        if (acquireInterruptLock(never)) {
            body();
            releaseInterruptLock();
        }
    });
    device.join();
}

// Polls condition until it holds or limit has passed (generous: the host may
// stall for 100 ms at a time). Returns the condition's last value.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// SDL's disk audio driver as the host's sound devices: capture reads the
// samples given, playback writes to a file read back by played(). Takes effect
// at the next opening of the host's audio.
class DiskAudio {
public:
    explicit DiskAudio(const std::vector<int16_t>& input) {
        testfiles::writeFile(directory / "in.raw",
                             std::string(reinterpret_cast<const char*>(input.data()),
                                         input.size() * sizeof(int16_t)));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", (directory / "in.raw").c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", (directory / "out.raw").c_str(), 1);
    }
    // What the playback device got, in the card's 8-bit units (128 is
    // silence), rounded to whole units; complete once the host's audio has
    // been closed. The device takes floats, resampled to its clock: values
    // between the card's appear where the sound changes.
    std::vector<int> played() const {
        return testaudio::cardUnitsFromFloats(testfiles::readFile(directory / "out.raw"));
    }

private:
    testfiles::TempDir directory;
};

// The virtual card at its factory resources, programmed the plain way for
// tests of the devices themselves: auto-initialised 8-bit playback on channel 1
// and 16-bit capture on channel 5, blockSamples per interrupt, rings of two
// blocks aligned so that they cross no DMA page.
namespace testcard {

constexpr uint16_t base = 0x220;
constexpr int irqLine = 5;
constexpr uint8_t vector = 0x0D;

inline void writeDsp(uint8_t value) {
    outportb(base + 0xC, value);
}

inline void resetDsp() {
    outportb(base + 0x6, 1);
    outportb(base + 0x6, 0);
    inportb(base + 0xA);
}

inline uint8_t readMixer(uint8_t reg) {
    outportb(base + 0x4, reg);
    return inportb(base + 0x5);
}

inline void writeMixer(uint8_t reg, uint8_t value) {
    outportb(base + 0x4, reg);
    outportb(base + 0x5, value);
}

// The handler tests install: counts the card's interrupts by kind and acknowledges them.
inline std::atomic<int> playbackInterrupts{0};
inline std::atomic<int> captureInterrupts{0};
inline void countingHandler() {
    const uint8_t status = readMixer(0x82);
    if (status & 1) {
        ++playbackInterrupts;
        inportb(base + 0xE);
    }
    if (status & 2) {
        ++captureInterrupts;
        inportb(base + 0xF);
    }
    outportb(0x20, 0x20);
}

struct Rings {
    uint8_t* playback; // 2 x blockSamples bytes
    int16_t* capture;  // 2 x blockSamples words
};

struct ChannelPorts {
    uint16_t mask, flipFlop, mode, address, count, page;
    uint8_t number; // within its controller
};
constexpr ChannelPorts channel1{0x0A, 0x0C, 0x0B, 0x02, 0x03, 0x83, 1};
constexpr ChannelPorts channel5{0xD4, 0xD8, 0xD6, 0xC4, 0xC6, 0x8B, 1};

inline void programChannel(const ChannelPorts& ports, uint8_t mode, uint16_t address,
                           uint16_t count, uint8_t page) {
    outportb(ports.mask, ports.number | 4);
    outportb(ports.flipFlop, 0);
    outportb(ports.mode, mode);
    outportb(ports.address, address & 0xFF);
    outportb(ports.address, address >> 8);
    outportb(ports.count, count & 0xFF);
    outportb(ports.count, count >> 8);
    outportb(ports.page, page);
    outportb(ports.mask, ports.number);
}

// Mixer settings under which the card moves samples unchanged: the line input
// alone at the top level into the capture, the DSP alone at the top level to
// the output, every gain x1.
inline void setMixerToUnity() {
    for (auto [reg, value] : {std::pair{0x30, 0xF8}, {0x32, 0xF8}, {0x38, 0xF8}, {0x3C, 0x00},
                              {0x3D, 0x18}, {0x3F, 0x00}, {0x41, 0x00}}) {
        writeMixer(static_cast<uint8_t>(reg), static_cast<uint8_t>(value));
    }
}

inline void startFullDuplex(uint16_t rateHz, uint16_t blockSamples, const Rings& rings) {
    playbackInterrupts = 0;
    captureInterrupts = 0;
    resetDsp();
    for (uint8_t command : {0x41, 0x42}) {
        writeDsp(command);
        writeDsp(rateHz >> 8);
        writeDsp(rateHz & 0xFF);
    }
    const uint16_t ringSamples = 2 * blockSamples;
    const uint32_t p = physicalAddress(rings.playback);
    programChannel(channel1, 0x59, p & 0xFFFF, ringSamples - 1, p >> 16);
    const uint32_t c = physicalAddress(rings.capture);
    programChannel(channel5, 0x55, (c >> 1) & 0xFFFF, ringSamples - 1, (c >> 16) & 0xFE);
    for (uint8_t command : {0xC6, 0xBE}) {
        writeDsp(command);
        writeDsp(command == 0xC6 ? 0x00 : 0x10);
        writeDsp((blockSamples - 1) & 0xFF);
        writeDsp((blockSamples - 1) >> 8);
    }
}

// Rings in conventional memory that cross no DMA page; freed by the caller.
inline Rings allocateRings(uint16_t blockSamples) {
    return {static_cast<uint8_t*>(allocateDosMemory(2u * blockSamples, 0x10000)),
            static_cast<int16_t*>(allocateDosMemory(4u * blockSamples, 0x20000))};
}

inline void freeRings(const Rings& rings) {
    freeDosMemory(rings.playback);
    freeDosMemory(rings.capture);
}

// Unmasks the card's line with handler on its vector; gives the previous handler.
inline InterruptHandler hookCard(InterruptHandler handler) {
    const InterruptHandler previous = getVector(vector);
    setVector(vector, handler);
    outportb(0x21, inportb(0x21) & ~(1 << irqLine));
    return previous;
}

inline void unhookCard(InterruptHandler previous) {
    outportb(0x21, inportb(0x21) | (1 << irqLine));
    setVector(vector, previous);
    resetDsp();
}

} // namespace testcard
