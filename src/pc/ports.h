// The port bus of the virtual PC: byte-wide port input and output, each port
// dispatched to the device that has claimed it. An unclaimed port reads 0xFF
// and ignores writes, as an empty ISA slot does.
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
// Gives the ports back to the bus, but only where device still holds them.
void releasePorts(uint16_t first, uint16_t last, PortDevice* device);

void outportb(uint16_t port, uint8_t value);
uint8_t inportb(uint16_t port);
