// A register file answering the card's mixer index and data ports, so that
// the control panel's mixer reads and writes can be watched without a card.
// It sits at a base port of its own, away from the virtual card's.
#pragma once

#include <array>
#include <cstdint>

#include "audio/card_ports.h"
#include "pc/ports.h"

class MixerRegisters : public PortDevice {
public:
    static constexpr uint16_t basePort = 0x280;
    std::array<uint8_t, 256> value{};
    int writeCount = 0;

    MixerRegisters() : previousBasePort(cardBasePort) {
        cardBasePort = basePort;
        for (int reg = 0; reg < 256; ++reg) {
            value[reg] = static_cast<uint8_t>(reg ^ 0x5A);
        }
        claimPorts(mixerIndexPort(), mixerDataPort(), this);
    }
    ~MixerRegisters() override {
        releasePorts(mixerIndexPort(), mixerDataPort(), this);
        cardBasePort = previousBasePort;
    }

    uint8_t readPort(uint16_t port) override {
        return port == mixerDataPort() ? value[index] : index;
    }
    void writePort(uint16_t port, uint8_t data) override {
        if (port == mixerIndexPort()) {
            index = data;
        } else {
            value[index] = data;
            ++writeCount;
        }
    }

private:
    uint16_t previousBasePort;
    uint8_t index = 0;
};
