// The fixed disks the machine has: their types (0 none) and whether the controller fails.
// There is no disk image behind them; the BIOS answers every transfer with "not ready".
#pragma once
#include <array>
#include <cstdint>

namespace kmqt::pc {

struct FixedDisks {
    std::array<uint8_t, 2> types{};  // drives C and D
    bool failed = false;             // the fixed-disk-failure fault
};

}  // namespace kmqt::pc
