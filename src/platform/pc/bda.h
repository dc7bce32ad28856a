// The BIOS data area at segment 0040h: the offsets that the BIOS, the keyboard code and the
// program share. Plain constants; reading and writing goes through Memory's helpers.
#pragma once
#include <cstdint>

#include "platform/pc/guest.h"

namespace kmqt::pc::bda {

constexpr uint16_t kSeg = 0x0040;
constexpr FarPtr at(uint16_t off) { return {kSeg, off}; }

constexpr uint16_t kCom1 = 0x0000;         // 4 words: serial port bases
constexpr uint16_t kLpt1 = 0x0008;         // 3 words: printer port bases
constexpr uint16_t kEquipment = 0x0010;    // word: the INT 11h equipment list
constexpr uint16_t kMemoryKb = 0x0013;     // word: base memory in KB (INT 12h)
constexpr uint16_t kShiftFlags = 0x0017;   // byte: insert, caps, num, scroll, alt, ctrl, shifts
constexpr uint16_t kShiftFlags2 = 0x0018;  // byte: keys held down (left ctrl/alt, sys req, ...)
constexpr uint16_t kAltKeypad = 0x0019;    // byte
constexpr uint16_t kKbdHead = 0x001A;      // word: offset of the next key to read
constexpr uint16_t kKbdTail = 0x001C;      // word: offset where the next key goes
constexpr uint16_t kKbdBuffer = 0x001E;    // 16 words (one always stays free: 15 keys)
constexpr uint16_t kKbdBufferEnd = 0x003E;
constexpr uint16_t kSeekStatus = 0x003E;        // byte: bit 7 diskette interrupt, bits 1-0 drives recalibrated
constexpr uint16_t kMotorStatus = 0x003F;       // byte: bits 1-0 motors on, bit 7 a write in progress
constexpr uint16_t kMotorCount = 0x0040;        // byte: timer ticks until the diskette motors go off
constexpr uint16_t kDisketteStatus = 0x0041;    // byte: status of the last diskette operation
constexpr uint16_t kControllerStatus = 0x0042;  // 7 bytes: the diskette controller's last result bytes
// The video BIOS keeps all its state here, so a program that changes it is followed.
constexpr uint16_t kVideoMode = 0x0049;           // byte: current mode
constexpr uint16_t kVideoColumns = 0x004A;        // word: characters per row
constexpr uint16_t kVideoPageSize = 0x004C;       // word: bytes per page
constexpr uint16_t kVideoPageStart = 0x004E;      // word: byte offset of the active page
constexpr uint16_t kCursorPos = 0x0050;           // 8 words: column low byte, row high byte
constexpr uint16_t kCursorShape = 0x0060;         // word: end line low byte, start line high byte
constexpr uint16_t kActivePage = 0x0062;          // byte
constexpr uint16_t kCrtcPort = 0x0063;            // word: 3D4h or 3B4h, the adapter the BIOS drives
constexpr uint16_t kModeControl = 0x0065;         // byte: as last written to 3D8h/3B8h
constexpr uint16_t kPalette = 0x0066;             // byte: as last written to 3D9h
constexpr uint16_t kResetPointer = 0x0067;        // far pointer: where a shutdown-code reset resumes
constexpr uint16_t kTicks = 0x006C;               // dword: timer ticks since midnight
constexpr uint16_t kMidnight = 0x0070;            // byte: nonzero once the tick count passed midnight
constexpr uint16_t kBreakFlag = 0x0071;           // byte: bit 7 set by Ctrl-Break
constexpr uint16_t kResetFlag = 0x0072;           // word: 1234h asks for a warm start
constexpr uint16_t kFixedDiskStatus = 0x0074;     // byte
constexpr uint16_t kFixedDiskCount = 0x0075;      // byte
constexpr uint16_t kLptTimeout = 0x0078;          // 4 bytes: printer time-out units
constexpr uint16_t kComTimeout = 0x007C;          // 4 bytes: serial time-out units
constexpr uint16_t kKbdStart = 0x0080;            // word: offset of the buffer's first word
constexpr uint16_t kKbdEnd = 0x0082;              // word: offset just past its last word
constexpr uint16_t kLastRate = 0x008B;            // byte: bits 7-6 the data rate last set (3F7h bits 1-0)
constexpr uint16_t kFixedDiskStatusReg = 0x008C;  // byte: the fixed disk controller's last status
constexpr uint16_t kFixedDiskError = 0x008D;      // byte: its last error register
constexpr uint16_t kFixedDiskInterrupt = 0x008E;  // byte: FFh once IRQ 14 came
constexpr uint16_t kMediaState = 0x0090;          // 2 bytes: diskette drives 0 and 1, media and data rate
constexpr uint16_t kDisketteCylinder = 0x0094;    // 2 bytes: the cylinder each diskette drive's head is on
constexpr uint16_t kKbdFlags3 = 0x0096;           // byte: enhanced keyboard flags
constexpr uint16_t kKbdLeds = 0x0097;             // byte
// 0050:0000, just past the data area: the print-screen status (0 done, 1 busy, FFh failed).
constexpr FarPtr kPrintScreenStatus{0x0050, 0x0000};

constexpr uint16_t kWarmStart = 0x1234;      // the reset flag's warm-start value
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the tick count wraps to 0 here

// Shift flag bits at 0017h.
constexpr uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08, kScrollLock = 0x10, kNumLock = 0x20,
                  kCapsLock = 0x40, kInsert = 0x80;

}  // namespace kmqt::pc::bda
