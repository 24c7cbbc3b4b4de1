// The port bus of the virtual PC: byte-wide port input and output, each port
// dispatched to the device that has claimed it. An unclaimed port reads 0xFF
// and ignores writes, as an empty ISA slot does.
//
// Devices are reached from the main thread and from the device thread; the bus
// holds the interrupt lock for each access, so a device only ever sees one of
// them at a time. The first access powers the PC on.
#pragma once

#include <cstdint>

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t readPort(uint16_t port) = 0;
    virtual void writePort(uint16_t port, uint8_t value) = 0;
};

// Claims ports first..last (inclusive) for device; a later claim replaces an earlier one.
void claimPorts(uint16_t first, uint16_t last, PortDevice* device);
// Claims only those of the ports that nobody holds: how the PC's own devices
// come up at power-on, so that a device put in place before keeps its ports.
void claimFreePorts(uint16_t first, uint16_t last, PortDevice* device);
// Gives the ports back to the bus, but only where device still holds them.
void releasePorts(uint16_t first, uint16_t last, PortDevice* device);

void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);

// Sees every access after it has happened, under the interrupt lock (so calls
// never overlap), from whichever thread made it; nullptr removes it. Tests
// record the port traffic of the drivers with it.
enum class PortAccess { read, write };
using PortObserver = void (*)(uint16_t port, uint8_t value, PortAccess access);
void setPortObserver(PortObserver observer);
