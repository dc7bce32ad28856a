// The editor's copy of the CMOS configuration memory, `cmos_image`, with the register map the
// editor uses, and the register primitives over ports 70h/71h. Knows nothing of the pages.
#pragma once
#include <cstdint>

namespace kmqt {

// Registers.
constexpr uint8_t kRegA = 0x0A, kRegB = 0x0B, kRegC = 0x0C, kRegD = 0x0D;
constexpr uint8_t kRegStatus = 0x0E, kRegShutdown = 0x0F;
constexpr uint8_t kRegDiskettes = 0x10;                   // drive A bits 7-4, drive B bits 3-0
constexpr uint8_t kRegFixedDisks = 0x12;                  // drive C bits 7-4, drive D bits 3-0; 15: see 19h/1Ah
constexpr uint8_t kRegEquipment = 0x14;                   // bits 7-6 diskettes - 1, bits 5-4 display, bit 0 diskettes
constexpr uint8_t kRegBaseLow = 0x15, kRegExpLow = 0x17;  // 16-bit sizes in KB, low byte first
constexpr uint8_t kRegTypeC = 0x19, kRegTypeD = 0x1A;
constexpr uint8_t kRegSumHigh = 0x2E, kRegSumLow = 0x2F;  // high byte first
constexpr uint8_t kRegCentury = 0x32;
constexpr uint8_t kRegFirstLoaded = 0x0E, kRegLast = 0x3F;
constexpr uint8_t kRegFirstSummed = 0x10, kRegLastSummed = 0x2D;

// Register A values.
constexpr uint8_t kUpdateInProgress = 0x80;
constexpr uint8_t kRegAValue = 0x26;  // 32.768 kHz time base, 1024 Hz periodic rate
constexpr uint8_t kRegBValue = 0x02;  // 24-hour mode, BCD, no interrupts, no daylight saving

// The diagnostic status bits (register 0Eh), as `status_flags` carries them.
constexpr uint8_t kLostPower = 0x80, kBadChecksum = 0x40, kConfigMismatch = 0x20, kMemorySizeError = 0x10,
                  kFixedDiskFailure = 0x08, kTimeInvalid = 0x04;

// The machine time one register access takes beyond the two port accesses themselves: the
// short jump of the I/O recovery delay.
constexpr uint64_t kIoRecoveryNs = 1000;

uint8_t cmos_read(uint8_t index);
void cmos_write(uint8_t index, uint8_t value);
void cmos_load();      // image 0Eh-3Fh from the CMOS
void cmos_checksum();  // the sum of image 10h-2Dh into image 2Eh (high) and 2Fh (low)
void cmos_store();     // image 0Eh = 0, then image 0Eh-3Fh to the CMOS

// The image in guest memory.
uint8_t image_get(uint8_t reg);
void image_put(uint8_t reg, uint8_t value);
uint16_t image_get16(uint8_t low_reg);
void image_put16(uint8_t low_reg, uint16_t value);

}  // namespace kmqt
