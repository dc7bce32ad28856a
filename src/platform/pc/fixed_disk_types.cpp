// Types 1-23 as IBM's AT BIOS lists them; 24-44 as the AT-compatible BIOSes after it extended
// the table; 15 and 45-47 are reserved (47 is the one a setup program may define).
#include "platform/pc/fixed_disk_types.h"

namespace kmqt::pc {

namespace {

constexpr uint16_t kNone = 0xFFFF;

// clang-format off
constexpr FixedDiskType kTypes[] = {
    // type cyl  heads precomp landing sectors
    {1,     306,  4,   128,    305,    17},
    {2,     615,  4,   300,    615,    17},
    {3,     615,  6,   300,    615,    17},
    {4,     940,  8,   512,    940,    17},
    {5,     940,  6,   512,    940,    17},
    {6,     615,  4,   kNone,  615,    17},
    {7,     462,  8,   256,    511,    17},
    {8,     733,  5,   kNone,  733,    17},
    {9,     900,  15,  kNone,  901,    17},
    {10,    820,  3,   kNone,  820,    17},
    {11,    855,  5,   kNone,  855,    17},
    {12,    855,  7,   kNone,  855,    17},
    {13,    306,  8,   128,    319,    17},
    {14,    733,  7,   kNone,  733,    17},
    {16,    612,  4,   0,      663,    17},
    {17,    977,  5,   300,    977,    17},
    {18,    977,  7,   kNone,  977,    17},
    {19,    1024, 7,   512,    1023,   17},
    {20,    733,  5,   300,    732,    17},
    {21,    733,  7,   300,    732,    17},
    {22,    733,  5,   300,    733,    17},
    {23,    306,  4,   0,      336,    17},
    {24,    612,  4,   305,    663,    17},
    {25,    306,  4,   kNone,  340,    17},
    {26,    612,  4,   kNone,  670,    17},
    {27,    698,  7,   300,    732,    17},
    {28,    976,  5,   488,    977,    17},
    {29,    306,  4,   0,      340,    17},
    {30,    611,  4,   306,    663,    17},
    {31,    732,  7,   300,    732,    17},
    {32,    1023, 5,   kNone,  1023,   17},
    {33,    614,  4,   kNone,  663,    25},
    {34,    775,  2,   kNone,  900,    27},
    {35,    921,  2,   kNone,  1000,   33},
    {36,    402,  4,   kNone,  460,    26},
    {37,    580,  6,   kNone,  640,    26},
    {38,    845,  2,   kNone,  1023,   36},
    {39,    769,  3,   kNone,  1023,   36},
    {40,    531,  4,   kNone,  532,    39},
    {41,    577,  2,   kNone,  1023,   36},
    {42,    654,  2,   kNone,  674,    32},
    {43,    923,  5,   kNone,  1023,   36},
    {44,    531,  8,   kNone,  532,    39},
};
// clang-format on

}  // namespace

std::optional<FixedDiskType> fixed_disk_type(uint8_t type) {
    for (const FixedDiskType& t : kTypes)
        if (t.type == type) return t;
    return std::nullopt;
}

// Each row: cylinders (word), heads, reduced write current cylinder (word, unused on the AT),
// precompensation cylinder (word), ECC burst length (unused), the control byte (bit 3: more
// than 8 heads), three time-outs (unused), landing zone (word), sectors per track, a spare.
std::array<uint8_t, kLastFixedDiskType * 16> fixed_disk_table() {
    std::array<uint8_t, kLastFixedDiskType * 16> rom{};
    for (const FixedDiskType& t : kTypes) {
        uint8_t* row = rom.data() + (t.type - 1) * 16;
        row[0] = static_cast<uint8_t>(t.cylinders);
        row[1] = static_cast<uint8_t>(t.cylinders >> 8);
        row[2] = t.heads;
        row[5] = static_cast<uint8_t>(t.precompensation);
        row[6] = static_cast<uint8_t>(t.precompensation >> 8);
        row[8] = t.heads > 8 ? 0x08 : 0x00;
        row[12] = static_cast<uint8_t>(t.landing_zone);
        row[13] = static_cast<uint8_t>(t.landing_zone >> 8);
        row[14] = t.sectors;
    }
    return rom;
}

}  // namespace kmqt::pc
