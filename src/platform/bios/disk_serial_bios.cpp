// Disk services (INT 13h) for drives that have no media behind them: every transfer ends in a
// clean "not ready" or time-out, never a hang. DOS reaches its drives through host folders, not
// through these. (The serial services are serial_bios.cpp's.)
#include <array>

#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/fixed_disks.h"

namespace kmqt::bios {

namespace {

constexpr uint8_t kOk = 0x00, kBadCommand = 0x01, kControllerFailed = 0x20, kTimeOut = 0x80, kNotReady = 0xAA;

struct Geometry {
    uint8_t last_cylinder, sectors, last_head;
};

// By CMOS diskette type 1-4: 360 KB, 1.2 MB, 720 KB, 1.44 MB.
constexpr Geometry kDiskettes[] = {{39, 9, 1}, {79, 15, 1}, {79, 9, 1}, {79, 18, 1}};

struct Drives {
    std::array<uint8_t, 2> diskettes;
};

void int13(pc::Machine& m, const Drives& d) {
    cpu::Registers& r = m.cpu.r;
    const bool fixed = r.dl() & 0x80;
    const unsigned unit = r.dl() & 0x7F;
    const uint16_t status_at = fixed ? pc::bda::kFixedDiskStatus : pc::bda::kDisketteStatus;
    const pc::FixedDisks& disks = m.fixed_disks;
    const uint8_t type = unit < 2 ? (fixed ? disks.types[unit] : d.diskettes[unit]) : 0;
    const bool failed = fixed && disks.failed;

    uint8_t status = fixed ? (failed ? kControllerFailed : kNotReady) : kTimeOut;
    switch (r.ah()) {
        case 0x00:  // reset
            status = failed ? kControllerFailed : kOk;
            break;
        case 0x01:  // status of the last operation
            r.ah() = m.mem.peek8(pc::bda::at(status_at));
            m.set_return_carry(r.ah() != 0);
            return;
        case 0x08:  // drive parameters: diskettes only, their drive type is known
            if (!fixed && type >= 1 && type <= 4) {
                const Geometry& g = kDiskettes[type - 1];
                r.bl() = type;
                r.ch() = g.last_cylinder;
                r.cl() = g.sectors;
                r.dh() = g.last_head;
                r.dl() = static_cast<uint8_t>((d.diskettes[0] != 0) + (d.diskettes[1] != 0));
                r.es = pc::Machine::kRomSeg;
                r.di = kDisketteParams;
                r.al() = 0;
                status = kOk;
            }
            break;
        case 0x15:  // drive type: 0 none, 2 diskette with change line, 3 fixed disk
            r.ah() = type == 0 ? 0 : fixed ? 3 : 2;
            if (fixed) r.cx = r.dx = 0;  // no sectors to offer
            m.set_return_carry(false);
            return;
        case 0x02:  // read, write, verify, format, seek, ...: no media
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x0C:
        case 0x10:
        case 0x16:
        case 0x17:
        case 0x18: break;
        default: status = kBadCommand; break;
    }
    m.mem.poke8(pc::bda::at(status_at), status);
    r.ah() = status;
    m.set_return_carry(status != kOk);
}

}  // namespace

void install_disk(pc::Machine& m, const pc::Profile& profile) {
    Drives d{profile.diskette_types};
    set_service(m, 0x13, "disk", [d](pc::Machine& mm) { int13(mm, d); });
}

}  // namespace kmqt::bios
