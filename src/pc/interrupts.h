// The processor side of interrupts: the vector table, disabling and enabling
// interrupts, and a hook for whoever wants to know that a device interrupt has
// been served.
//
// An interrupt handler runs on a device thread while that thread holds the one
// interrupt lock. Disabling interrupts takes the lock away from the devices, so
// no handler runs until interrupts are enabled again; a handler already running
// is waited for (handlers are short and never wait on the main thread).
#pragma once

#include <atomic>
#include <cstdint>

using InterruptHandler = void (*)();

// Main thread only. Nested calls count: interrupts come back with the
// enableInterrupts that matches the first disableInterrupts; an enable without
// a disable does nothing. Safe to call from a signal handler on the main thread,
// also when the interrupted code was itself between a disable and its enable.
// Inside a handler (interrupt context) both do nothing: interrupts are off there.
void disableInterrupts();
void enableInterrupts();

InterruptHandler getVector(uint8_t vector);
void setVector(uint8_t vector, InterruptHandler handler);

// listener runs on the device thread after interrupts other than the timer's
// (IRQ 0) have been served, outside interrupt context; nullptr removes it.
// Once this returns, the previous listener is neither running nor called again
// (so not to be called from the listener itself).
void setDeviceInterruptListener(void (*listener)());

// Device side.
// Takes the interrupt lock for a device thread; false when abandon became true
// while waiting for the main thread to enable interrupts.
bool acquireInterruptLock(const std::atomic<bool>& abandon);
// Takes the interrupt lock for interrupt context on a thread that is not a
// device thread (the timer's catching up, machine.h): false at once while
// interrupts are disabled or this thread is in interrupt context already;
// waits while a device thread runs handlers.
bool acquireInterruptLockUnlessDisabled();
void releaseInterruptLock();
bool inInterruptContext();
void notifyDeviceInterruptListener();
