// The power-on test of the disk controllers: the DMA controllers set up, the diskette
// controller reset and its drives' media states set from the CMOS types, the fixed disk
// controller's diagnostic, and each fixed disk the CMOS memory names reset, recalibrated and
// read at the last sector of its type; INT 41h and 46h pointed at the drives' types. Errors
// come as the AT's power-on test gives them (a number and its message).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"

namespace kmqt::bios {

struct PostError {
    uint16_t code;  // 601, 1780, ...
    std::string text;
};

struct DiskPost {
    bool fixed_disk_failed = false;  // sets bit 3 of the CMOS diagnostic status byte
    std::vector<PostError> errors;
};

// `cmos`: the CMOS memory as the test found it; `valid`: whether its configuration may be used
// (it survived and its checksum holds).
DiskPost disk_power_on_test(pc::Machine& m, const pc::CmosBytes& cmos, bool valid);

}  // namespace kmqt::bios
