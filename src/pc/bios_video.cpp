/*
 * Keeps a cursor position for each of eight display pages and answers the video interrupt's cursor
 * and adapter queries according to the adapter kind chosen in displayAdapter. biosVideoService
 * picks a helper by AH, and the helper reads and rewrites the same register record. Moves on page
 * 0 notify the text screen, and biosCursorRow and biosCursorColumn read page 0 back. The data area
 * starts with the 25-row count.
 */
#include "pc/bios_video.h"

#include "pc/text_screen.h"

#include <array>

DisplayAdapter displayAdapter = DisplayAdapter::vga;

namespace {

constexpr int videoPages = 8;
std::array<uint8_t, videoPages> cursorRows{};
std::array<uint8_t, videoPages> cursorColumns{};
constexpr uint16_t cursorShape = 0x0607; // scan lines 6 to 7, the usual underline

constexpr uint8_t high(uint16_t word) {
    return static_cast<uint8_t>(word >> 8);
}
constexpr uint8_t low(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
constexpr uint16_t word(uint8_t highByte, uint8_t lowByte) {
    return static_cast<uint16_t>(highByte << 8 | lowByte);
}

void setCursor(BiosRegisters& r) {
    // BH is taken modulo 8, so page 9 maps to page 1 and never indexes past the arrays.
    const uint8_t page = high(r.bx) % videoPages;
    cursorRows[page] = high(r.dx);
    cursorColumns[page] = low(r.dx);
    // Only page 0 changes reach the text screen; the other pages are only stored.
    if (page == 0) {
        textCursorMoved();
    }
}

void getCursor(BiosRegisters& r) {
    const uint8_t page = high(r.bx) % videoPages;
    r.dx = word(cursorRows[page], cursorColumns[page]);
    r.cx = cursorShape;
}

void displayCombination(BiosRegisters& r) {
    if (displayAdapter != DisplayAdapter::vga) {
        return; // an older BIOS leaves the registers alone
    }
    constexpr uint8_t vgaColourDisplay = 0x08;
    // AH is kept and AL becomes 0x1A to report the function as supported: AX 0x1A00 becomes
    // 0x1A1A.
    r.ax = word(high(r.ax), 0x1A);
    r.bx = word(0, vgaColourDisplay);
}

void egaInformation(BiosRegisters& r) {
    // Returning early leaves BX and CX as the caller set them, so BL still reads 0x10.
    if (displayAdapter == DisplayAdapter::cga || displayAdapter == DisplayAdapter::monochrome) {
        return;
    }
    constexpr uint8_t colourMode = 0;
    constexpr uint8_t memory256K = 3;
    r.bx = word(colourMode, memory256K);
    r.cx = 0x0009; // feature bits 0, switch setting 9 (enhanced colour display)
}

} // namespace

// Filled in as the BIOS leaves it after power-on: a 25-row text screen.
std::array<uint8_t, 256> biosDataArea = [] {
    std::array<uint8_t, 256> area{};
    area[biosRowsMinusOneOffset] = 24;
    return area;
}();

uint16_t biosEquipmentWord() {
    constexpr uint16_t colour80x25 = 0x0020;
    constexpr uint16_t monochrome80x25 = 0x0030;
    constexpr uint16_t bootDiskPresent = 0x0001;
    // For example, a colour adapter gives 0x0021 and a monochrome one gives 0x0031.
    return bootDiskPresent |
           (displayAdapter == DisplayAdapter::monochrome ? monochrome80x25 : colour80x25);
}

void biosVideoService(BiosRegisters& registers) {
    switch (high(registers.ax)) {
    case 0x02:
        setCursor(registers);
        break;
    case 0x03:
        getCursor(registers);
        break;
    case 0x1A:
        // Only subfunction 0 is answered; any other AL leaves the registers unchanged.
        if (low(registers.ax) == 0x00) {
            displayCombination(registers);
        }
        break;
    case 0x12:
        if (low(registers.bx) == 0x10) {
            egaInformation(registers);
        }
        break;
    default:
        break;
    }
}

int biosCursorRow() {
    return cursorRows[0];
}
int biosCursorColumn() {
    return cursorColumns[0];
}
