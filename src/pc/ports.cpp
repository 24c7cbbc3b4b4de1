#include "pc/ports.h"

#include <array>
#include <atomic>

namespace {

// One slot per port. Devices are claimed at start-up and looked up from the
// main loop and from device threads at the same time, hence the atomics.
std::array<std::atomic<PortDevice*>, 0x10000> portMap{};

} // namespace

void claimPorts(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t port = first; port <= last; ++port) {
        portMap[port].store(device);
    }
}

void releasePorts(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t port = first; port <= last; ++port) {
        PortDevice* expected = device;
        portMap[port].compare_exchange_strong(expected, nullptr);
    }
}

void outportb(uint16_t port, uint8_t value) {
    if (PortDevice* device = portMap[port].load()) {
        device->writePort(port, value);
    }
}

uint8_t inportb(uint16_t port) {
    if (PortDevice* device = portMap[port].load()) {
        return device->readPort(port);
    }
    return 0xFF;
}
