// The AT's diskette formats and drives as tables.
#include "platform/pc/diskette_media.h"

#include <algorithm>

namespace kmqt::pc {

namespace {

// clang-format off
constexpr DisketteFormat kFormats[] = {
    // KB    cyl heads spt  high density
    {160,    40, 1,    8,   false},
    {180,    40, 1,    9,   false},
    {320,    40, 2,    8,   false},
    {360,    40, 2,    9,   false},
    {720,    80, 2,    9,   false},
    {1200,   80, 2,    15,  true},
    {1440,   80, 2,    18,  true},
};

constexpr DisketteDriveType kDrives[] = {
    // code tracks last  rpm  3.5"
    {1,     40,    41,   300, false},  // 5.25 inch double sided, 360 KB
    {2,     80,    82,   360, false},  // 5.25 inch high capacity, 1.2 MB
    {3,     80,    82,   300, true},   // 3.5 inch, 720 KB
    {4,     80,    82,   300, true},   // 3.5 inch high capacity, 1.44 MB
};

// The DOS parameter block of each format: sectors per cluster, root entries, media byte,
// sectors per FAT.
struct Bpb {
    uint32_t kb;
    uint8_t cluster;
    uint16_t root;
    uint8_t media;
    uint8_t fat;
};
constexpr Bpb kBpbs[] = {
    {160, 1, 64, 0xFE, 1}, {180, 1, 64, 0xFC, 2}, {320, 2, 112, 0xFF, 1}, {360, 2, 112, 0xFD, 2},
    {720, 2, 112, 0xF9, 3}, {1200, 1, 224, 0xF9, 7}, {1440, 1, 224, 0xF0, 9},
};
// clang-format on

constexpr uint8_t kFormatFill = 0xF6;

}  // namespace

uint32_t bits_per_second(DataRate rate) {
    switch (rate) {
        case DataRate::k500: return 500'000;
        case DataRate::k300: return 300'000;
        case DataRate::k250: return 250'000;
        case DataRate::k1000: return 1'000'000;
    }
    return 250'000;
}

std::optional<DisketteDriveType> diskette_drive_type(uint8_t code) {
    for (const DisketteDriveType& d : kDrives)
        if (d.code == code) return d;
    return std::nullopt;
}

std::optional<DisketteMedium> diskette_medium(uint8_t code, uint64_t bytes) {
    const std::optional<DisketteDriveType> drive = diskette_drive_type(code);
    if (!drive) return std::nullopt;
    for (const DisketteFormat& f : kFormats) {
        if (f.bytes() != bytes) continue;
        switch (code) {
            case 1:  // 40-track diskettes only
                if (f.cylinders == 40) return DisketteMedium{f, DataRate::k250, false};
                break;
            case 2:  // 40-track diskettes at 360 rpm give 300 kb/s, stepped twice per track
                if (f.cylinders == 40) return DisketteMedium{f, DataRate::k300, true};
                if (f.kb == 1200) return DisketteMedium{f, DataRate::k500, false};
                break;
            case 3:
                if (f.kb == 720) return DisketteMedium{f, DataRate::k250, false};
                break;
            case 4:
                if (f.kb == 720) return DisketteMedium{f, DataRate::k250, false};
                if (f.kb == 1440) return DisketteMedium{f, DataRate::k500, false};
                break;
            default: break;
        }
    }
    return std::nullopt;
}

DisketteFormat native_format(uint8_t code) {
    const uint32_t kb = code == 1 ? 360 : code == 2 ? 1200 : code == 3 ? 720 : 1440;
    for (const DisketteFormat& f : kFormats)
        if (f.kb == kb) return f;
    return kFormats[3];
}

std::string readable_sizes(uint8_t code) {
    switch (code) {
        case 1: return "160, 180, 320 or 360 KB";
        case 2: return "160, 180, 320, 360 KB or 1.2 MB";
        case 3: return "720 KB";
        case 4: return "720 KB or 1.44 MB";
        default: return "none";
    }
}

std::vector<uint8_t> formatted_diskette(const DisketteFormat& f) {
    std::vector<uint8_t> img(static_cast<size_t>(f.bytes()), kFormatFill);
    const Bpb* bpb = &kBpbs[0];
    for (const Bpb& b : kBpbs)
        if (b.kb == f.kb) bpb = &b;
    const uint32_t total = static_cast<uint32_t>(f.bytes() / kSectorBytes);
    const uint32_t root_sectors = bpb->root * 32u / kSectorBytes;
    auto put16 = [&img](size_t at, uint32_t v) {
        img[at] = static_cast<uint8_t>(v);
        img[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Boot sector: a jump past the parameter block to code that asks the BIOS for another boot
    // (INT 18h), the parameter block, and the signature.
    std::fill(img.begin(), img.begin() + kSectorBytes, 0);
    const uint8_t head[] = {0xEB, 0x3C, 0x90, 'K', 'M', 'Q', 'T', ' ', '1', '.', '0'};
    std::copy(std::begin(head), std::end(head), img.begin());
    put16(11, kSectorBytes);
    img[13] = bpb->cluster;
    put16(14, 1);  // reserved sectors: the boot sector
    img[16] = 2;   // FATs
    put16(17, bpb->root);
    put16(19, total);
    img[21] = bpb->media;
    put16(22, bpb->fat);
    put16(24, f.sectors);
    put16(26, f.heads);
    img[0x3E] = 0xCD;
    img[0x3F] = 0x18;
    img[510] = 0x55;
    img[511] = 0xAA;
    // Two FATs, each beginning with the media byte and FFh FFh; an empty root directory.
    const size_t fat_bytes = size_t{bpb->fat} * kSectorBytes;
    for (int copy = 0; copy < 2; ++copy) {
        const size_t at = kSectorBytes + copy * fat_bytes;
        std::fill(img.begin() + static_cast<long>(at), img.begin() + static_cast<long>(at + fat_bytes), 0);
        img[at] = bpb->media;
        img[at + 1] = img[at + 2] = 0xFF;
    }
    const size_t root = kSectorBytes + 2 * fat_bytes;
    std::fill(img.begin() + static_cast<long>(root),
              img.begin() + static_cast<long>(root + root_sectors * kSectorBytes), 0);
    return img;
}

}  // namespace kmqt::pc
