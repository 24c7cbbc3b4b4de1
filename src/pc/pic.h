// The two 8259 interrupt controllers, as the BIOS leaves them: lines 0-7 on
// vectors 0x08-0x0F (mask register 0x21, commands 0x20), lines 8-15 on vectors
// 0x70-0x77 (mask register 0xA1, commands 0xA0), the second cascaded on line 2.
#pragma once

// Claims the controllers' ports.
void powerOnInterruptControllers();

// A device's interrupt request (an edge on the line): it stays pending while
// the line is masked, a line of the same or higher priority is in service or
// interrupts are disabled, and is served once.
void raiseIrq(int line);
// Interrupt context only: runs the handlers of every request that can be served.
void deliverInterrupts();
// True when a line other than 0 has been served since the last call.
bool takeDeviceInterruptServed();
