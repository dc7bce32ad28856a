// The AT's fixed disk types: the parameter table the ROM carries at F000:E401 (16 bytes a type,
// types 1-47) and the geometry each type gives a drive. Plain data; the BIOS lays the table into
// the ROM, the board and the machine folder size their drives by it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

namespace kmqt::pc {

struct FixedDiskType {
    uint8_t type;
    uint16_t cylinders;
    uint8_t heads;
    uint16_t precompensation;  // first cylinder written with precompensation; FFFFh none
    uint16_t landing_zone;
    uint8_t sectors;  // per track
    uint64_t bytes() const { return uint64_t{cylinders} * heads * sectors * 512; }
};

constexpr uint8_t kLastFixedDiskType = 47;

// The row of `type`: nothing for 0, a reserved type (15, 45-47, whose ROM rows are zero) or one
// past the table.
std::optional<FixedDiskType> fixed_disk_type(uint8_t type);

// The table as the ROM holds it: type n at offset (n - 1) * 16.
std::array<uint8_t, kLastFixedDiskType * 16> fixed_disk_table();

}  // namespace kmqt::pc
