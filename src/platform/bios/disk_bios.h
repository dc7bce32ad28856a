// What the diskette and fixed disk services share: the INT 13h status codes, waiting for a
// disk interrupt's flag in the BIOS data area, and the entry of each service. Internal to the
// BIOS.
#pragma once
#include <cstdint>

#include "platform/pc/machine.h"

namespace kmqt::bios::disk {

// INT 13h status codes (AH), the AT's.
constexpr uint8_t kOk = 0x00, kBadCommand = 0x01, kBadAddressMark = 0x02, kWriteProtect = 0x03, kRecordNotFound = 0x04,
                  kResetFailed = 0x05, kMediaChanged = 0x06, kInitFailed = 0x07, kDmaOverrun = 0x08,
                  kDmaBoundary = 0x09, kBadSector = 0x0A, kMediaNotFound = 0x0C, kBadCrc = 0x10, kEccCorrected = 0x11,
                  kBadController = 0x20, kBadSeek = 0x40, kTimeOut = 0x80, kNotReady = 0xAA, kUndefined = 0xBB,
                  kWriteFault = 0xCC;

// How long the BIOS waits for a disk's interrupt before it reports a time-out.
constexpr uint64_t kInterruptWaitNs = 2'000'000'000;

// Waits until `mask` shows in the data area byte at `flag` (set by the disk's interrupt
// handler), telling the system first that the device is busy (INT 15h AX = `busy`); clears
// the bits and returns true, or false when the time is up.
bool wait_interrupt(pc::Machine& m, uint16_t flag, uint8_t mask, uint16_t busy);
// What a disk interrupt handler does for IRQ `irq` when it is in service: the bits into the
// data area byte at `flag`, the end of interrupt, and INT 15h AX = `done` (interrupt complete).
void interrupt_done(pc::Machine& m, unsigned irq, uint16_t flag, uint8_t bits, uint16_t done);

// The services behind the vectors: INT 40h (diskettes, where the AT moves the diskette
// services) and INT 13h (fixed disks, passing diskette requests on to INT 40h).
void diskette_service(pc::Machine& m);
void fixed_disk_service(pc::Machine& m);
// The interrupt handlers: IRQ 6 (INT 0Eh) and IRQ 14 (INT 76h).
void diskette_interrupt(pc::Machine& m);
void fixed_disk_interrupt(pc::Machine& m);

// The data area's view of each diskette drive at power-on (0040:0090), by its CMOS type.
uint8_t initial_media_state(uint8_t drive_type);

}  // namespace kmqt::bios::disk
