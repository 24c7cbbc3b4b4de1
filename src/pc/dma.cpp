#include "pc/dma.h"

#include "pc/dos_memory.h"
#include "pc/ports.h"

#include <algorithm>
#include <cstring>

namespace {

// Registers of one controller, by index (port = index on the 8-bit controller,
// 0xC0 + 2 x index on the 16-bit one):
//   0-7  address (even) and count (odd) of channels 0-3, low byte then high byte
//        through the flip-flop; count holds units - 1
//   8    status (read: bits 0-3 terminal count reached, cleared by the read)
//   10   single mask: bits 0-1 channel, bit 2 set masks, clear unmasks
//   11   mode: bits 0-1 channel, bits 2-3 01 write to memory / 10 read from memory,
//        bit 4 auto-initialise, bit 5 address decrement, bits 6-7 demand/single/block/cascade
//   12   clear the byte flip-flop
//   13   master clear: all channels masked
//   14   unmask all channels
//   15   mask bits 0-3 for channels 0-3
constexpr int statusRegister = 8;
constexpr int singleMaskRegister = 10;
constexpr int modeRegister = 11;
constexpr int clearFlipFlopRegister = 12;
constexpr int masterClearRegister = 13;
constexpr int clearMasksRegister = 14;
constexpr int allMasksRegister = 15;

constexpr uint8_t modeTransferBits = 0x0C;
constexpr uint8_t modeWritesMemory = 0x04;
constexpr uint8_t modeReadsMemory = 0x08;
constexpr uint8_t modeAutoInitialise = 0x10;

// Page register port of each channel (none for channel 4, the cascade).
constexpr uint16_t pagePorts[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

struct Channel {
    uint16_t baseAddress = 0;
    uint16_t baseCount = 0;
    uint16_t address = 0;
    uint16_t count = 0; // units left - 1
    uint8_t mode = 0;
    uint8_t page = 0;
    bool masked = true;
};

struct Controller {
    Channel channels[4];
    bool highByteNext = false;
    uint8_t terminalCounts = 0;

    uint8_t read(int index);
    void write(int index, uint8_t value);

private:
    uint8_t flipFlopByte(uint16_t value) {
        const bool high = highByteNext;
        highByteNext = !highByteNext;
        return high ? value >> 8 : value & 0xFF;
    }
    void setFlipFlopByte(uint16_t& base, uint16_t& current, uint8_t value) {
        base = highByteNext ? (base & 0x00FF) | (value << 8) : (base & 0xFF00) | value;
        current = base;
        highByteNext = !highByteNext;
    }
};

uint8_t Controller::read(int index) {
    if (index < 8) {
        const Channel& channel = channels[index / 2];
        return flipFlopByte(index % 2 ? channel.count : channel.address);
    }
    if (index == statusRegister) {
        const uint8_t status = terminalCounts;
        terminalCounts = 0;
        return status;
    }
    return 0xFF;
}

void Controller::write(int index, uint8_t value) {
    if (index < 8) {
        Channel& channel = channels[index / 2];
        if (index % 2) {
            setFlipFlopByte(channel.baseCount, channel.count, value);
        } else {
            setFlipFlopByte(channel.baseAddress, channel.address, value);
        }
        return;
    }
    switch (index) {
    case singleMaskRegister:
        channels[value & 3].masked = value & 0x04;
        break;
    case modeRegister:
        channels[value & 3].mode = value;
        break;
    case clearFlipFlopRegister:
        highByteNext = false;
        break;
    case masterClearRegister:
        for (Channel& channel : channels) {
            channel.masked = true;
        }
        highByteNext = false;
        terminalCounts = 0;
        break;
    case clearMasksRegister:
        for (Channel& channel : channels) {
            channel.masked = false;
        }
        break;
    case allMasksRegister:
        for (int i = 0; i < 4; ++i) {
            channels[i].masked = value & (1u << i);
        }
        break;
    default:
        break;
    }
}

class DmaControllers final : public PortDevice {
public:
    Controller byteController;
    Controller wordController;

    Channel& channel(int number) {
        return (number < 4 ? byteController : wordController).channels[number % 4];
    }

    uint8_t readPort(uint16_t port) override {
        if (port < 0x10) {
            return byteController.read(port);
        }
        if (port >= 0xC0) {
            return port % 2 ? 0xFF : wordController.read((port - 0xC0) / 2);
        }
        return channel(pageChannel(port)).page;
    }

    void writePort(uint16_t port, uint8_t value) override {
        if (port < 0x10) {
            byteController.write(port, value);
        } else if (port >= 0xC0) {
            if (port % 2 == 0) {
                wordController.write((port - 0xC0) / 2, value);
            }
        } else {
            channel(pageChannel(port)).page = value;
        }
    }

private:
    static int pageChannel(uint16_t port) {
        return static_cast<int>(std::find(pagePorts, pagePorts + 8, port) - pagePorts);
    }
};

DmaControllers controllers;

// The transfer itself. The address counts upwards within its page (64 KB of
// bytes, or 128 KB of words whose page register holds address bits 23-17);
// the driver never programs the decrementing direction, so it is not modelled.
// Exactly one of intoDevice (memory to device) and fromDevice (device to memory) is given.
uint32_t transfer(int number, uint32_t units, uint8_t* intoDevice, const uint8_t* fromDevice) {
    Channel& channel = controllers.channel(number);
    const bool toMemory = fromDevice != nullptr;
    const uint8_t wanted = toMemory ? modeWritesMemory : modeReadsMemory;
    if (number == 4 || channel.masked || (channel.mode & modeTransferBits) != wanted) {
        return 0;
    }
    const bool words = number >= 4;
    const uint32_t unitBytes = words ? 2 : 1;
    uint32_t moved = 0;
    while (moved < units && !channel.masked) {
        const uint32_t run =
            std::min({units - moved, uint32_t{channel.count} + 1, 0x10000u - channel.address});
        const uint32_t physical = words ? ((channel.page & 0xFEu) << 16) | (channel.address << 1)
                                        : (uint32_t{channel.page} << 16) | channel.address;
        uint8_t* memory = hostAddress(physical, run * unitBytes);
        const uint32_t offset = moved * unitBytes;
        if (toMemory && memory) {
            std::memcpy(memory, fromDevice + offset, run * unitBytes);
        } else if (!toMemory && memory) {
            std::memcpy(intoDevice + offset, memory, run * unitBytes);
        } else if (!toMemory) {
            std::memset(intoDevice + offset, 0xFF, run * unitBytes); // nothing answers there
        }
        moved += run;
        channel.address = static_cast<uint16_t>(channel.address + run);
        if (run == uint32_t{channel.count} + 1) {
            (words ? controllers.wordController : controllers.byteController).terminalCounts |=
                1u << (number % 4);
            if (channel.mode & modeAutoInitialise) {
                channel.address = channel.baseAddress;
                channel.count = channel.baseCount;
            } else {
                channel.count = 0xFFFF;
                channel.masked = true;
            }
        } else {
            channel.count = static_cast<uint16_t>(channel.count - run);
        }
    }
    return moved;
}

} // namespace

void powerOnDmaControllers() {
    claimFreePorts(0x00, 0x0F, &controllers);
    claimFreePorts(0xC0, 0xDF, &controllers);
    for (uint16_t port : pagePorts) {
        claimFreePorts(port, port, &controllers);
    }
}

uint32_t dmaReadFromMemory(int channel, void* deviceData, uint32_t units) {
    return transfer(channel, units, static_cast<uint8_t*>(deviceData), nullptr);
}

uint32_t dmaWriteToMemory(int channel, const void* deviceData, uint32_t units) {
    return transfer(channel, units, nullptr, static_cast<const uint8_t*>(deviceData));
}

uint32_t dmaPeekFromMemory(int channel, uint32_t aheadUnits, void* deviceData, uint32_t units) {
    Controller& controller = channel < 4 ? controllers.byteController : controllers.wordController;
    const Channel saved = controllers.channel(channel);
    const uint8_t savedTerminalCounts = controller.terminalCounts;
    uint8_t skipped[1024];
    const uint32_t unitsPerSkip = channel < 4 ? sizeof skipped : sizeof skipped / 2;
    uint32_t given = 0;
    bool reachable = true;
    for (uint32_t left = aheadUnits; left > 0 && reachable;) {
        const uint32_t step = std::min(left, unitsPerSkip);
        reachable = dmaReadFromMemory(channel, skipped, step) == step;
        left -= step;
    }
    if (reachable) {
        given = dmaReadFromMemory(channel, deviceData, units);
    }
    controllers.channel(channel) = saved;
    controller.terminalCounts = savedTerminalCounts;
    return given;
}
