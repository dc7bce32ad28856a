// The AT's use of the CMOS memory: register numbers, the configuration checksum and how a
// machine profile shows in the equipment byte. Shared by the defaults for new machines and the
// BIOS power-on test.
#pragma once
#include <cstdint>

#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::pc::cmos {

constexpr uint8_t kStatus = 0x0E;      // diagnostic status byte
constexpr uint8_t kShutdown = 0x0F;    // shutdown status: what a processor reset means
constexpr uint8_t kDiskettes = 0x10;   // drive A high nibble, B low nibble
constexpr uint8_t kFixedDisks = 0x12;  // drive C high nibble, D low nibble; Fh: see 19h/1Ah
constexpr uint8_t kEquipment = 0x14;
constexpr uint8_t kBaseLow = 0x15, kBaseHigh = 0x16;
constexpr uint8_t kExpLow = 0x17, kExpHigh = 0x18;
constexpr uint8_t kFixedTypeC = 0x19, kFixedTypeD = 0x1A;
constexpr uint8_t kChecksumHigh = 0x2E, kChecksumLow = 0x2F;
constexpr uint8_t kActualExpLow = 0x30, kActualExpHigh = 0x31;  // measured by the power-on test
constexpr uint8_t kCentury = 0x32;
constexpr uint8_t kSumFirst = 0x10, kSumLast = 0x2D;

// Diagnostic status bits.
constexpr uint8_t kPowerLost = 0x80, kBadChecksum = 0x40, kConfigMismatch = 0x20, kMemoryMismatch = 0x10,
                  kFixedDiskFail = 0x08, kTimeInvalid = 0x04;

// Equipment byte: display bits 5-4.
constexpr uint8_t kDisplayOwnRom = 0x00, kDisplayColor40 = 0x10, kDisplayColor80 = 0x20, kDisplayMono = 0x30;

inline uint16_t checksum(const CmosBytes& c) {
    uint16_t sum = 0;
    for (int r = kSumFirst; r <= kSumLast; ++r) sum = static_cast<uint16_t>(sum + c[r]);
    return sum;
}
inline uint16_t stored_checksum(const CmosBytes& c) {
    return static_cast<uint16_t>(c[kChecksumHigh] << 8 | c[kChecksumLow]);
}

inline int diskette_count(const Profile& p) { return (p.diskette_types[0] != 0) + (p.diskette_types[1] != 0); }

// The display the machine starts on, as the equipment byte and list code it: an adapter with
// its own ROM, monochrome, or colour (80 columns).
inline uint8_t display_bits(const Profile& p) {
    if (p.option_rom) return kDisplayOwnRom;
    return p.primary == Display::Mono ? kDisplayMono : kDisplayColor80;
}

}  // namespace kmqt::pc::cmos
