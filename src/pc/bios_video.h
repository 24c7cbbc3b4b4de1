// The virtual PC's BIOS as the text screens use it: the data area's row count,
// the equipment word, and the video service (interrupt 0x10) for the cursor and
// the adapter queries. The adapter it reports is a colour VGA unless a test
// chooses another one to exercise the detection.
#pragma once

#include <array>
#include <cstdint>

enum class DisplayAdapter { vga, ega, cga, monochrome };
extern DisplayAdapter displayAdapter;

// Segment 0x40. Offset 0x84 holds the number of text rows minus one (24 on a
// 25-row screen); the rest of the area is kept but unused here.
constexpr uint16_t biosRowsMinusOneOffset = 0x84;
extern std::array<uint8_t, 256> biosDataArea;

// Interrupt 0x11. Bits 4-5: initial video mode, 10b 80x25 colour, 11b 80x25 monochrome.
uint16_t biosEquipmentWord();

// Register file of a software interrupt: in and out through the same record.
struct BiosRegisters {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
};

// Interrupt 0x10, the functions the program uses:
//   AH 0x02 set cursor position   BH page, DH row, DL column (from 0)
//   AH 0x03 get cursor position   BH page -> DH row, DL column, CX cursor shape
//   AX 0x1A00 display combination -> AL 0x1A when supported (VGA), BL active display code
//   AH 0x12 BL 0x10 EGA information -> BH 0 colour / 1 mono, BL memory (3 = 256 KB);
//                                      BX unchanged without an EGA or VGA
void biosVideoService(BiosRegisters& registers);

// Cursor of display page 0, as the video service keeps it (from 0).
int biosCursorRow();
int biosCursorColumn();
