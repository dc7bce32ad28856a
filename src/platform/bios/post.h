// The power-on self test's judgement of the CMOS memory: the diagnostic status byte (register
// 0Eh) from the saved configuration and the hardware actually present, and the errors the AT
// shows for it. Pure functions.
#pragma once
#include <array>
#include <cstdint>

#include "platform/bios/power_on_screen.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

struct Hardware {
    uint16_t base_kb = 640;
    uint16_t expansion_kb = 0;
    uint8_t display = 0;             // equipment byte bits 5-4 of the display in use
    int diskettes = 0;               // drives present
    std::array<uint8_t, 2> fixed{};  // types of fixed disks C and D present (0 none)
    bool fixed_disk_failed = false;
};

Hardware actual_hardware(const pc::Profile& profile);

// `power_lost`: the memory did not survive (then nothing in it is judged: lost power and bad
// checksum); `clock_ok`: the clock runs and holds a valid time.
uint8_t diagnostic_status(const pc::CmosBytes& cmos, bool power_lost, bool clock_ok, const Hardware& hw);

// The fixed disks' test: the controller fails, or the configuration names a drive (C, or D
// behind a C) that the machine lacks.
struct FixedDiskFaults {
    bool controller = false;
    std::array<bool, 2> drive{};
    bool any() const { return controller || drive[0] || drive[1]; }
};
FixedDiskFaults fixed_disk_faults(const pc::CmosBytes& cmos, const Hardware& hw);

// The AT's errors for a status byte (161 lost power, 162 options, 163 time and date, 164
// memory size) and for the fixed disks (1780, 1781 a drive, 1782 the controller). A memory
// that lost its power shows 161 alone: nothing else in it means anything.
void report_cmos(uint8_t status, const FixedDiskFaults& disks, PowerOnReport& report);

}  // namespace kmqt::bios
