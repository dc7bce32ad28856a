// The power-on self test's judgement of the CMOS memory: the diagnostic status byte (register
// 0Eh) from the saved configuration and the hardware actually present. Pure functions.
#pragma once
#include <array>
#include <cstdint>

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

}  // namespace kmqt::bios
