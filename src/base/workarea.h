// The shared work area: its layout is an interface format that test modules rely on, so every
// offset and size is fixed here and checked at compile time. The block lives at offset 0 of the
// program's data segment in the virtual PC's memory; beside it the logging switch and path.
#pragma once
#include <cstdint>

#include "platform/dos/static_data.h"

namespace kmqt::wa {

using crt::statics::Field;

// The block, in address order.
constexpr Field reg_out{0x0000, 14};
constexpr Field fp_scratch{0x000E, 4};
constexpr Field reserved_1{0x0012, 514};
constexpr Field find_pattern{0x0214, 66};
constexpr Field msgbuf{0x0256, 1501};
constexpr Field reserved_2{0x0833, 511};
constexpr Field msglen{0x0A32, 2};
constexpr Field diagcom{0x0A34, 1722};
constexpr Field seg_regs{0x10EE, 8};
constexpr Field reg_in{0x10F6, 14};
constexpr Field find_data{0x1104, 44};
constexpr Field prog_dir{0x1130, 60};
constexpr Field log_every_pass{0x116C, 2};
constexpr Field debug_mode{0x116E, 2};
constexpr Field testindex{0x1170, 2};
constexpr Field tests_loaded{0x1172, 2};
constexpr Field reserved_3{0x1174, 12};
constexpr uint16_t kSize = 0x1180;

constexpr Field kLayout[] = {reg_out,        fp_scratch, reserved_1, find_pattern, msgbuf,    reserved_2,
                             msglen,         diagcom,    seg_regs,   reg_in,       find_data, prog_dir,
                             log_every_pass, debug_mode, testindex,  tests_loaded, reserved_3};

static_assert(crt::statics::contiguous(kLayout, 0, kSize), "work area fields must follow each other without gaps");

constexpr uint16_t kMsgMax = 1500;      // characters msgbuf holds before its NUL
constexpr uint16_t kFindName = 0x1122;  // file name in find_data (DTA offset 1Eh)
static_assert(kFindName == find_data.offset + 0x1E);

// One diagrec of diagcom.
namespace rec {
constexpr uint16_t testnum = 0;  // signed 8-bit, 0 = empty slot
constexpr uint16_t filenm = 1;   // 9 bytes
constexpr uint16_t err = 10;
constexpr uint16_t run = 11;
constexpr uint16_t passes = 12;
constexpr uint16_t errors = 14;
constexpr uint16_t startoff = 16;
constexpr uint16_t startseg = 18;
constexpr uint16_t testdesc = 20;  // 62 bytes
constexpr uint16_t kSize = 82;
static_assert(testdesc + 62 == kSize);
}  // namespace rec

constexpr int kSlots = 20;  // registrable slots; slot 20 is the spare record
static_assert(diagcom.size == (kSlots + 1) * rec::kSize);
constexpr uint16_t slot_offset(int i) { return static_cast<uint16_t>(diagcom.offset + i * rec::kSize); }
static_assert(slot_offset(kSlots) == 0x109C);

// Beside the block, in the program's ordinary static data.
constexpr uint16_t log_errors = 0x1180;  // 1 byte
constexpr uint16_t log_path = 0x1181;    // 12 bytes
constexpr uint16_t kLogPathSize = 12;
// 1 once the run dialogue has asked whether the list of options is correct (0 at start).
constexpr uint16_t options_confirmed = 0x118D;  // 1 byte
// What runs now, for the front ends' status line (runs/run_status.h): slot + 1 of the test
// being called (0: no module runs), its mode, the pass (0: the interrogation call) and of how
// many (65535: continuous).
namespace progress {
constexpr uint16_t slot = 0x118E;    // 1 byte
constexpr uint16_t mode = 0x118F;    // 1 byte
constexpr uint16_t pass = 0x1190;    // 2 bytes
constexpr uint16_t passes = 0x1192;  // 2 bytes
}  // namespace progress

// Access in guest memory: the work area is at offset 0 of the program's data segment.
inline uint16_t segment() { return crt::data_segment(); }
using crt::statics::at;
using crt::statics::get16;
using crt::statics::get8;
using crt::statics::put16;
using crt::statics::put8;

}  // namespace kmqt::wa
