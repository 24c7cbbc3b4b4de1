#include "pc/pic.h"

#include "pc/interrupts.h"
#include "pc/machine.h"
#include "pc/ports.h"

#include <bit>
#include <cstdint>

namespace {

// Command port (base) and data port (base + 1) of each controller:
//   write base, bit 4 set    ICW1: start of initialisation (ICW2-4 follow at base + 1)
//   write base, bits 4,3 = 01 OCW3: bit 1 set selects the register read at base (bit 0: 1 ISR, 0
//   IRR) write base, bits 4,3 = 00 OCW2: 0x20 ends the highest interrupt in service, 0x60 + n ends
//   line n read/write base + 1       interrupt mask register (bit set = line masked)
constexpr uint8_t icw1Bit = 0x10;
constexpr uint8_t ocw3Bit = 0x08;
constexpr uint8_t icw1NeedsIcw4 = 0x01;
constexpr uint8_t icw1Single = 0x02;
constexpr uint8_t ocw3SelectsRegister = 0x02;
constexpr uint8_t ocw3ReadsInService = 0x01;
constexpr uint8_t ocw2NonSpecificEoi = 1;
constexpr uint8_t ocw2SpecificEoi = 3;
constexpr int cascadeLine = 2;
constexpr int noLine = 8;

struct Controller {
    uint16_t commandPort;
    uint8_t vectorBase;
    uint8_t mask;
    uint8_t requests = 0;
    uint8_t inService = 0;
    bool readsInService = false;
    int initialisationStep = 0; // 0: working; 2, 3, 4: the ICW expected next
    bool needsIcw4 = false;
    bool single = false;

    // Fully nested priorities: line 0 highest, and a line in service holds
    // back itself and every line below it.
    int highestInService() const { return inService ? std::countr_zero(inService) : noLine; }
    int servableLine(uint8_t pending) const {
        const uint8_t open = pending & static_cast<uint8_t>(~mask);
        if (open == 0) {
            return noLine;
        }
        const int line = std::countr_zero(open);
        return line < highestInService() ? line : noLine;
    }
    void endInterrupt(int line) {
        if (line < noLine) {
            inService &= static_cast<uint8_t>(~(1u << line));
        }
    }

    void writeCommand(uint8_t value);
    void writeData(uint8_t value);
    uint8_t readCommand() const { return readsInService ? inService : requests; }
};

void Controller::writeCommand(uint8_t value) {
    if (value & icw1Bit) {
        mask = 0;
        requests = 0;
        inService = 0;
        readsInService = false;
        needsIcw4 = value & icw1NeedsIcw4;
        single = value & icw1Single;
        initialisationStep = 2;
    } else if (value & ocw3Bit) {
        if (value & ocw3SelectsRegister) {
            readsInService = value & ocw3ReadsInService;
        }
    } else if ((value >> 5) == ocw2NonSpecificEoi) {
        endInterrupt(highestInService());
    } else if ((value >> 5) == ocw2SpecificEoi) {
        endInterrupt(value & 0x07);
    }
}

void Controller::writeData(uint8_t value) {
    switch (initialisationStep) {
    case 2:
        vectorBase = value & 0xF8;
        initialisationStep = single ? (needsIcw4 ? 4 : 0) : 3;
        break;
    case 3:
        initialisationStep = needsIcw4 ? 4 : 0;
        break;
    case 4:
        initialisationStep = 0;
        break;
    default:
        mask = value;
    }
}

class InterruptControllers final : public PortDevice {
public:
    // The BIOS leaves the timer, the keyboard and the cascade open.
    Controller master{0x20, 0x08, 0xF8};
    Controller slave{0xA0, 0x70, 0xFF};
    bool servedDeviceInterrupt = false;

    uint8_t readPort(uint16_t port) override {
        Controller& controller = controllerAt(port);
        return port == controller.commandPort ? controller.readCommand() : controller.mask;
    }

    void writePort(uint16_t port, uint8_t value) override {
        Controller& controller = controllerAt(port);
        if (port == controller.commandPort) {
            controller.writeCommand(value);
        } else {
            controller.writeData(value);
        }
        // Unmasking a line or ending an interrupt from the main loop can free a
        // held request; the device thread serves it at once instead of at its next round.
        if (!inInterruptContext() && nextServable().line >= 0) {
            kickDeviceThread();
        }
    }

    struct Servable {
        int line;
        uint8_t vector;
    };

    Servable nextServable() const {
        const int slaveLine = slave.servableLine(slave.requests);
        const uint8_t cascadeRequest = slaveLine < noLine ? (1u << cascadeLine) : 0;
        const int masterLine = master.servableLine(master.requests | cascadeRequest);
        if (masterLine == noLine) {
            return {-1, 0};
        }
        if (masterLine == cascadeLine && cascadeRequest) {
            return {8 + slaveLine, static_cast<uint8_t>(slave.vectorBase + slaveLine)};
        }
        return {masterLine, static_cast<uint8_t>(master.vectorBase + masterLine)};
    }

    void acknowledge(int line) {
        if (line >= 8) {
            const uint8_t bit = 1u << (line - 8);
            slave.requests &= static_cast<uint8_t>(~bit);
            slave.inService |= bit;
            master.inService |= 1u << cascadeLine;
        } else {
            const uint8_t bit = 1u << line;
            master.requests &= static_cast<uint8_t>(~bit);
            master.inService |= bit;
        }
    }

private:
    Controller& controllerAt(uint16_t port) { return port >= slave.commandPort ? slave : master; }
};

InterruptControllers controllers;

} // namespace

void powerOnInterruptControllers() {
    claimFreePorts(0x20, 0x21, &controllers);
    claimFreePorts(0xA0, 0xA1, &controllers);
}

void raiseIrq(int line) {
    if (line >= 8) {
        controllers.slave.requests |= 1u << (line - 8);
    } else {
        controllers.master.requests |= 1u << line;
    }
}

void deliverInterrupts() {
    for (InterruptControllers::Servable next = controllers.nextServable(); next.line >= 0;
         next = controllers.nextServable()) {
        controllers.acknowledge(next.line);
        if (next.line != 0) {
            controllers.servedDeviceInterrupt = true;
        }
        getVector(next.vector)();
    }
}

bool takeDeviceInterruptServed() {
    const bool served = controllers.servedDeviceInterrupt;
    controllers.servedDeviceInterrupt = false;
    return served;
}
