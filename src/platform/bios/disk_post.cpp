// The disks' part of the power-on test, through the BIOS's own INT 40h and INT 13h services,
// so it finds what a program would find.
#include "platform/bios/disk_post.h"

#include "platform/bios/disk_bios.h"
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/fixed_disk_types.h"

namespace kmqt::bios {

namespace {

namespace bda = pc::bda;
namespace cmos = pc::cmos;

const PostError kDisketteError{601, "Diskette Error"};
constexpr uint16_t kDiskFailure = 1780, kControllerFailure = 1782, kDiskError = 1790;
// The test's service calls run on a stack of their own below the boot sector's place; the
// processor's registers are put back afterwards.
class PostStack {
public:
    explicit PostStack(pc::Machine& m) : m_(m), saved_(m.cpu.r) {
        m.cpu.r.ss = 0x0000;
        m.cpu.r.sp = 0x7C00;
    }
    ~PostStack() { m_.cpu.r = saved_; }
    PostStack(const PostStack&) = delete;
    PostStack& operator=(const PostStack&) = delete;

private:
    pc::Machine& m_;
    cpu::Registers saved_;
};

cpu::Registers call13(pc::Machine& m, uint8_t vector, uint8_t ah, uint8_t dl, uint8_t al = 0, uint16_t cx = 0,
                      uint8_t dh = 0) {
    cpu::Registers r{};
    r.ah() = ah;
    r.al() = al;
    r.dl() = dl;
    r.cx = cx;
    r.dh() = dh;
    return m.int86(vector, r).r;
}

// The DMA controllers as the AT's test leaves them: cleared, DMA 1 cascaded on channel 4.
void init_dma(pc::Machine& m) {
    m.port_out(0x0D, 0x00);
    m.port_out(0xDA, 0x00);
    m.port_out(0xD6, 0xC0);  // channel 4: cascade
    m.port_out(0xD4, 0x00);  // and unmasked
}

// The CMOS types of fixed disks C and D (D only behind a C).
std::array<uint8_t, 2> fixed_types(const pc::CmosBytes& c) {
    uint8_t drive_c = c[cmos::kFixedDisks] >> 4, drive_d = c[cmos::kFixedDisks] & 0x0F;
    if (drive_c == 0x0F) drive_c = c[cmos::kFixedTypeC];
    if (drive_d == 0x0F) drive_d = c[cmos::kFixedTypeD];
    if (!drive_c) drive_d = 0;
    return {drive_c, drive_d};
}

}  // namespace

DiskPost disk_power_on_test(pc::Machine& m, const pc::CmosBytes& c, bool valid) {
    DiskPost out;
    PostStack stack(m);
    init_dma(m);

    // Diskettes: each drive's media as its type starts it, then the controller reset.
    const uint16_t equipment = m.mem.peek16(bda::at(bda::kEquipment));
    const unsigned drives = (equipment & 1) ? ((equipment >> 6) & 3) + 1u : 0u;
    for (unsigned n = 0; n < 2; ++n) {
        uint8_t type = valid ? static_cast<uint8_t>(n ? c[cmos::kDiskettes] & 0x0F : c[cmos::kDiskettes] >> 4)
                             : (n < drives ? 2 : 0);
        m.mem.poke8(bda::at(static_cast<uint16_t>(bda::kMediaState + n)), disk::initial_media_state(type));
    }
    if (call13(m, 0x40, 0x00, 0x00).ah() != disk::kOk) out.errors.push_back(kDisketteError);

    // Fixed disks: as many as a valid configuration names, each pointed at its type's row.
    const std::array<uint8_t, 2> types = valid ? fixed_types(c) : std::array<uint8_t, 2>{};
    const uint8_t count = static_cast<uint8_t>((types[0] != 0) + (types[1] != 0));
    m.mem.poke8(bda::at(bda::kFixedDiskCount), count);
    for (unsigned n = 0; n < 2; ++n) {
        const unsigned row = types[n] >= 1 && types[n] <= pc::kLastFixedDiskType ? types[n] - 1u : 0u;
        m.set_vector(n ? 0x46 : 0x41, {pc::Machine::kRomSeg, static_cast<uint16_t>(kFixedDiskTable + row * 16)});
    }
    if (count) {
        m.port_out(0xA1, m.port_in(0xA1) & ~0x40);  // IRQ 14
        if (call13(m, 0x13, 0x14, 0x80).ah() != disk::kOk) {
            out.errors.push_back({kControllerFailure, "Disk Controller Failure"});
            out.fixed_disk_failed = true;
        } else {
            for (uint8_t n = 0; n < count; ++n) {
                const std::string disk = "Disk " + std::to_string(n);
                const uint8_t dl = static_cast<uint8_t>(0x80 + n);
                if (call13(m, 0x13, 0x0D, dl).ah() != disk::kOk) {
                    out.errors.push_back({static_cast<uint16_t>(kDiskFailure + n), disk + " Failure"});
                    out.fixed_disk_failed = true;
                    continue;
                }
                // The last sector of the type: a drive smaller than its type does not have it.
                const std::optional<pc::FixedDiskType> t = pc::fixed_disk_type(types[n]);
                if (!t) {
                    out.errors.push_back({static_cast<uint16_t>(kDiskError + n), disk + " Error"});
                    out.fixed_disk_failed = true;
                    continue;
                }
                const unsigned last = t->cylinders - 1u;
                const uint16_t cx = static_cast<uint16_t>((last & 0xFF) << 8 | (last >> 2 & 0xC0) | t->sectors);
                if (call13(m, 0x13, 0x04, dl, 1, cx, static_cast<uint8_t>(t->heads - 1)).ah() != disk::kOk) {
                    out.errors.push_back({static_cast<uint16_t>(kDiskError + n), disk + " Error"});
                    out.fixed_disk_failed = true;
                }
            }
        }
    }
    return out;
}

}  // namespace kmqt::bios
