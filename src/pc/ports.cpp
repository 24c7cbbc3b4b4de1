/*
 * Routes the program's port reads and writes to whichever device claimed each port. Each access
 * powers the PC on first and runs with interrupts disabled, so no handler runs on the device
 * thread while a device answers. Afterwards the access is reported to an optional observer.
 */
#include "pc/ports.h"

#include "pc/interrupts.h"
#include "pc/machine.h"

#include <array>
#include <atomic>

namespace {

// One slot per port. Devices are claimed at start-up and looked up from the
// main loop and from device threads at the same time, hence the atomics.
std::array<std::atomic<PortDevice*>, 0x10000> portMap{};
std::atomic<PortObserver> portObserver{nullptr};

void observe(uint16_t port, uint8_t value, PortAccess access) {
    if (PortObserver observer = portObserver.load()) {
        observer(port, value, access);
    }
}

} // namespace

void claimPorts(uint16_t first, uint16_t last, PortDevice* device) {
    // The 32-bit counter lets a range ending at 0xFFFF stop instead of wrapping round.
    for (uint32_t port = first; port <= last; ++port) {
        portMap[port].store(device);
    }
}

// Only empty slots are taken, so a port already claimed keeps its first device.
void claimFreePorts(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t port = first; port <= last; ++port) {
        PortDevice* expected = nullptr;
        portMap[port].compare_exchange_strong(expected, device);
    }
}

// A slot is cleared only while it still points at this device.
void releasePorts(uint16_t first, uint16_t last, PortDevice* device) {
    for (uint32_t port = first; port <= last; ++port) {
        PortDevice* expected = device;
        portMap[port].compare_exchange_strong(expected, nullptr);
    }
}

void outportb(uint16_t port, uint8_t value) {
    ensurePcPoweredOn();
    disableInterrupts();
    if (PortDevice* device = portMap[port].load()) {
        device->writePort(port, value);
    }
    // The observer also sees writes to unclaimed ports.
    observe(port, value, PortAccess::write);
    enableInterrupts();
}

uint8_t inportb(uint16_t port) {
    ensurePcPoweredOn();
    disableInterrupts();
    // An unclaimed port reads as 0xFF.
    uint8_t value = 0xFF;
    if (PortDevice* device = portMap[port].load()) {
        value = device->readPort(port);
    }
    observe(port, value, PortAccess::read);
    enableInterrupts();
    return value;
}

void setPortObserver(PortObserver observer) {
    portObserver.store(observer);
}
