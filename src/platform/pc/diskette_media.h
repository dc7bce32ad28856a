// Diskettes and diskette drives of the AT: the formats a raw image's size stands for, what each
// CMOS drive type spins and reads (and at which data rate), and a freshly formatted image.
// Plain data and arithmetic; knows nothing of the controller or of files.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kmqt::pc {

// The configuration control register's rate codes (3F7h write, bits 1-0).
enum class DataRate : uint8_t { k500 = 0, k300 = 1, k250 = 2, k1000 = 3 };
uint32_t bits_per_second(DataRate rate);

constexpr uint32_t kSectorBytes = 512;

// A format: its geometry, always 512-byte sectors (N = 2).
struct DisketteFormat {
    uint32_t kb;
    uint8_t cylinders, heads, sectors;
    bool high_density;  // written at 500 kb/s; the others at 250 kb/s in their own drives
    uint64_t bytes() const { return uint64_t{cylinders} * heads * sectors * kSectorBytes; }
};

// A drive by its CMOS type code (1-4): how many tracks its head reaches and how fast it spins.
struct DisketteDriveType {
    uint8_t code;
    uint8_t tracks;         // 40 or 80
    uint8_t last_position;  // the head stops here, a little past the last track
    uint32_t rpm;           // 300, or 360 for the 1.2 MB drive
    bool three_inch;
};
// Nothing for a code that is no drive (0, or above 4).
std::optional<DisketteDriveType> diskette_drive_type(uint8_t code);

// A diskette in a drive: its format, the data rate that reads it there, and whether the drive
// steps twice per track (a 40-track diskette in an 80-track drive).
struct DisketteMedium {
    DisketteFormat format;
    DataRate rate;
    bool double_step;
};
// The format an image of `bytes` holds in a drive of type `code`, when that drive reads it.
std::optional<DisketteMedium> diskette_medium(uint8_t code, uint64_t bytes);
// The capacity a drive of type `code` was made for ("1.2 MB" diskettes in type 2).
DisketteFormat native_format(uint8_t code);
// For messages: the sizes a drive type reads, "160, 180, 320 or 360 KB".
std::string readable_sizes(uint8_t code);

// A diskette as DOS FORMAT leaves it: boot sector with its parameter block, two empty FATs, an
// empty root directory, and every other byte the format's fill (F6h).
std::vector<uint8_t> formatted_diskette(const DisketteFormat& f);

}  // namespace kmqt::pc
