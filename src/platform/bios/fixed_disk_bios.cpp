// The fixed disk services (INT 13h, DL 80h and up; diskette requests go on to INT 40h) and
// the fixed disk interrupt (INT 76h), as the AT BIOS gives them, through the controller's task
// file: reset, status, read, write, verify, format track, drive parameters, initialize, read and
// write long, seek, test ready, recalibrate, the controller's diagnostic and the drive type. Each
// drive's geometry comes from the parameter table INT 41h (drive 0) or 46h (drive 1) points at.
#include "platform/bios/disk_bios.h"
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/fixed_disk_controller.h"

namespace kmqt::bios::disk {

namespace {

namespace bda = pc::bda;
using pc::FixedDiskController;

constexpr uint16_t kData = 0x1F0, kError = 0x1F1, kPrecomp = 0x1F1, kCount = 0x1F2, kSector = 0x1F3, kCylLow = 0x1F4,
                   kCylHigh = 0x1F5, kDriveHead = 0x1F6, kStatus = 0x1F7, kCommand = 0x1F7,
                   kControl = FixedDiskController::kControl;
constexpr uint64_t kBusyWaitNs = 2'000'000'000;
constexpr unsigned kMaxSectors = 0x80, kEccBytes = 4;

// A drive's row of the parameter table.
struct Geometry {
    uint16_t cylinders = 0;
    uint8_t heads = 0;
    uint16_t precompensation = 0;
    uint8_t control = 0;
    uint8_t sectors = 0;
};

class FixedDisk {
public:
    FixedDisk(pc::Machine& m, unsigned drive) : m_(m), drive_(drive) {
        const pc::FarPtr t = m.vector(drive ? 0x46 : 0x41);
        g_.cylinders = m.mem.peek16(t);
        g_.heads = m.mem.peek8(t + 2);
        g_.precompensation = m.mem.peek16(t + 5);
        g_.control = m.mem.peek8(t + 8);
        g_.sectors = m.mem.peek8(t + 14);
    }

    uint8_t status = kOk;
    const Geometry& geometry() const { return g_; }

    bool fail(uint8_t s) {
        status = s;
        return false;
    }
    bool not_busy() {
        // Late is decided before the read, which runs what was due by then (see wait_interrupt).
        const uint64_t deadline = m_.now() + kBusyWaitNs;
        for (bool late = false; m_.port_in(kStatus) & FixedDiskController::kBusy; late = m_.now() >= deadline)
            if (late) return fail(kTimeOut);
        return true;
    }
    bool wait() { return wait_interrupt(m_, bda::kFixedDiskInterrupt, 0xFF, 0x9000) || fail(kTimeOut); }
    bool wait_drq() {
        const uint64_t deadline = m_.now() + kBusyWaitNs;
        for (bool late = false; !(m_.port_in(kStatus) & FixedDiskController::kDrq); late = m_.now() >= deadline)
            if (late) return fail(kTimeOut);
        return true;
    }
    // The status register as the BIOS judges it, the error register behind an error.
    bool check() {
        const uint8_t s = m_.port_in(kStatus);
        m_.mem.poke8(bda::at(bda::kFixedDiskStatusReg), s);
        if (s & FixedDiskController::kBusy) return fail(kTimeOut);
        if (!(s & FixedDiskController::kReady)) return fail(kNotReady);
        if (s & FixedDiskController::kWriteFault) return fail(kWriteFault);
        if (!(s & FixedDiskController::kSeekComplete)) return fail(kBadSeek);
        if (s & FixedDiskController::kError) {
            const uint8_t e = m_.port_in(kError);
            m_.mem.poke8(bda::at(bda::kFixedDiskError), e);
            if (e & FixedDiskController::kBadBlock) return fail(kBadSector);
            if (e & FixedDiskController::kUncorrectable) return fail(kBadCrc);
            if (e & FixedDiskController::kIdNotFound) return fail(kRecordNotFound);
            if (e & FixedDiskController::kAborted) return fail(kBadCommand);
            if (e & FixedDiskController::kTrack0NotFound) return fail(kBadSeek);
            if (e & FixedDiskController::kAddressMarkNotFound) return fail(kBadAddressMark);
            return fail(kUndefined);
        }
        if (s & FixedDiskController::kCorrected) return fail(kEccCorrected);
        return true;
    }
    // The task file and then the command.
    bool issue(uint8_t command, uint8_t count, uint8_t sector, uint16_t cylinder, uint8_t head) {
        if (!not_busy()) return false;
        m_.port_out(kControl, g_.control & FixedDiskController::kHeadSelect3);
        m_.port_out(kPrecomp, static_cast<uint8_t>(g_.precompensation / 4));
        m_.port_out(kCount, count);
        m_.port_out(kSector, sector);
        m_.port_out(kCylLow, static_cast<uint8_t>(cylinder));
        m_.port_out(kCylHigh, static_cast<uint8_t>(cylinder >> 8));
        m_.port_out(kDriveHead, static_cast<uint8_t>(0xA0 | drive_ << 4 | (head & 0x0F)));
        m_.mem.poke8(bda::at(bda::kFixedDiskInterrupt), 0);
        m_.port_out(kCommand, command);
        return true;
    }
    bool simple(uint8_t command, uint8_t count = 0, uint8_t sector = 0, uint16_t cylinder = 0, uint8_t head = 0) {
        return issue(command, count, sector, cylinder, head) && wait() && check();
    }

    bool reset();
    bool initialize() { return simple(0x91, g_.sectors, 0, 0, static_cast<uint8_t>(g_.heads - 1)); }
    void transfer(uint8_t fn);
    void format();
    bool diagnostic();

private:
    pc::Machine& m_;
    unsigned drive_;
    Geometry g_;
};

bool FixedDisk::reset() {
    m_.port_out(kControl, FixedDiskController::kReset);
    m_.stall(10'000);
    m_.port_out(kControl, g_.control & FixedDiskController::kHeadSelect3);
    if (!not_busy()) return fail(kResetFailed);
    if (m_.port_in(kError) != FixedDiskController::kDiagnosticPassed) return fail(kResetFailed);
    return initialize() && simple(0x10);
}

bool FixedDisk::diagnostic() {
    if (!not_busy()) return fail(kBadController);
    m_.mem.poke8(bda::at(bda::kFixedDiskInterrupt), 0);
    m_.port_out(kCommand, 0x90);
    if (!not_busy()) return fail(kBadController);
    const uint8_t e = m_.port_in(kError);
    m_.mem.poke8(bda::at(bda::kFixedDiskError), e);
    m_.mem.poke8(bda::at(bda::kFixedDiskInterrupt), 0);
    if (e != FixedDiskController::kDiagnosticPassed) return fail(kBadController);
    return true;
}

// Read (02h), write (03h), verify (04h), read long (0Ah) and write long (0Bh): AL sectors from
// CH cylinder (CL bits 7-6 its high bits), CL sector, DH head, to or from ES:BX (a long sector
// carries four ECC bytes after its 512). AL comes back with the sectors done.
void FixedDisk::transfer(uint8_t fn) {
    cpu::Registers& r = m_.cpu.r;
    const unsigned count = r.al();
    const uint8_t sector = r.cl() & 0x3F, head = r.dh() & 0x0F;
    const uint16_t cylinder = static_cast<uint16_t>(r.ch() | (r.cl() & 0xC0) << 2);
    const bool is_long = fn == 0x0A || fn == 0x0B, writes = fn == 0x03 || fn == 0x0B;
    const unsigned size = 512 + (is_long ? kEccBytes : 0);
    r.al() = 0;
    if (count == 0 || count > kMaxSectors - (is_long ? 1 : 0)) return void(fail(kBadCommand));
    if (fn != 0x04 && uint32_t{r.bx} + count * size > 0x10000) return void(fail(kDmaBoundary));
    static constexpr uint8_t kCommands[] = {0, 0, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0, 0x22, 0x32};
    uint8_t command = kCommands[fn];
    if (g_.control & 0xC0) command |= 0x01;  // the table disables retries
    if (!issue(command, static_cast<uint8_t>(count), sector, cylinder, head)) return;
    if (fn == 0x04) {
        if (wait() && check()) r.al() = static_cast<uint8_t>(count);
        return;
    }
    uint16_t at = r.bx;
    for (unsigned done = 0; done < count; ++done) {
        if (writes) {
            if (!wait_drq()) return;
            for (unsigned i = 0; i < 512; i += 2)
                m_.port_out16(kData, m_.mem.peek16({r.es, static_cast<uint16_t>(at + i)}));
            for (unsigned i = 512; i < size; ++i)
                m_.port_out(kData, m_.mem.peek8({r.es, static_cast<uint16_t>(at + i)}));
            if (!wait() || !check()) return;
        } else {
            if (!wait() || (!check() && status != kEccCorrected)) return;
            for (unsigned i = 0; i < 512; i += 2)
                m_.mem.poke16({r.es, static_cast<uint16_t>(at + i)}, m_.port_in16(kData));
            for (unsigned i = 512; i < size; ++i)
                m_.mem.poke8({r.es, static_cast<uint16_t>(at + i)}, m_.port_in(kData));
        }
        at = static_cast<uint16_t>(at + size);
        r.al() = static_cast<uint8_t>(done + 1);
    }
}

// Format track (05h): CH/CL cylinder, DH head, ES:BX a 512-byte table of a flag (00h good, 80h
// bad) and a sector number for each sector of the track.
void FixedDisk::format() {
    cpu::Registers& r = m_.cpu.r;
    const uint16_t cylinder = static_cast<uint16_t>(r.ch() | (r.cl() & 0xC0) << 2);
    if (!issue(0x50, g_.sectors, 0, cylinder, r.dh() & 0x0F) || !wait_drq()) return;
    for (unsigned i = 0; i < 512; i += 2) m_.port_out16(kData, m_.mem.peek16({r.es, static_cast<uint16_t>(r.bx + i)}));
    if (wait()) check();
}

}  // namespace

void fixed_disk_interrupt(pc::Machine& m) {
    interrupt_done(m, FixedDiskController::kIrq, bda::kFixedDiskInterrupt, 0xFF, 0x9100);
}

void fixed_disk_service(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    if (!(r.dl() & 0x80)) {
        // A diskette: the diskette services, whose registers and carry come back to the caller.
        const pc::Machine::CallResult res = m.int86(0x40, r, m.cpu.flags());
        const uint16_t ss = r.ss, sp = r.sp, cs = r.cs, ip = r.ip;
        r = res.r;
        r.ss = ss;
        r.sp = sp;
        r.cs = cs;
        r.ip = ip;
        m.set_return_carry(res.flags & cpu::kCF);
        return;
    }
    const uint8_t fn = r.ah();
    const unsigned drive = r.dl() & 0x7F, drives = m.mem.peek8(bda::at(bda::kFixedDiskCount));
    if (fn == 0x01) {  // status of the last operation, which reading it clears
        r.ah() = r.al() = m.mem.peek8(bda::at(bda::kFixedDiskStatus));
        m.mem.poke8(bda::at(bda::kFixedDiskStatus), 0);
        m.set_return_carry(r.ah() != 0);
        return;
    }
    if (fn == 0x00) {  // the diskettes are reset too
        cpu::Registers d{};
        d.ah() = 0x00;
        m.int86(0x40, d);
    }
    FixedDisk disk(m, drive & 1);
    if (fn == 0x08) {  // drive parameters: the last cylinder is the diagnostic one, not offered
        r.dl() = static_cast<uint8_t>(drives);
        if (drive >= drives) {
            r.ah() = kInitFailed;
            r.cx = 0;
            r.dh() = 0;
            m.set_return_carry(true);
            return;
        }
        const Geometry& g = disk.geometry();
        const unsigned last = g.cylinders - 2u;
        r.ch() = static_cast<uint8_t>(last);
        r.cl() = static_cast<uint8_t>((g.sectors & 0x3F) | ((last >> 2) & 0xC0));
        r.dh() = static_cast<uint8_t>(g.heads - 1);
        r.ah() = 0;
        m.set_return_carry(false);
        return;
    }
    if (fn == 0x15) {  // drive type: 3 a fixed disk, CX:DX its sectors (the diagnostic cylinder left out)
        if (drive >= drives) {
            r.ah() = 0;
            r.cx = r.dx = 0;
        } else {
            const Geometry& g = disk.geometry();
            const uint32_t sectors = uint32_t{g.cylinders - 1u} * g.heads * g.sectors;
            r.ah() = 3;
            r.cx = static_cast<uint16_t>(sectors >> 16);
            r.dx = static_cast<uint16_t>(sectors);
        }
        m.set_return_carry(false);
        return;
    }
    if (drive >= drives) {
        disk.status = kBadCommand;
    } else {
        switch (fn) {
            case 0x00:  // reset
            case 0x0D:  // alternate reset: the fixed disk only
                disk.reset();
                break;
            case 0x02:
            case 0x03:
            case 0x04:
            case 0x0A:
            case 0x0B: disk.transfer(fn); break;
            case 0x05: disk.format(); break;
            case 0x09: disk.initialize(); break;
            case 0x0C:  // seek
                disk.simple(0x70, 0, 0, static_cast<uint16_t>(r.ch() | (r.cl() & 0xC0) << 2), r.dh() & 0x0F);
                break;
            case 0x10:  // test drive ready
                if (disk.not_busy()) {
                    m.port_out(kDriveHead, static_cast<uint8_t>(0xA0 | (drive & 1) << 4));
                    disk.check();
                }
                break;
            case 0x11: disk.simple(0x10); break;  // recalibrate
            case 0x14: disk.diagnostic(); break;  // the controller's internal diagnostic
            default: disk.status = kBadCommand; break;
        }
    }
    m.mem.poke8(bda::at(bda::kFixedDiskStatus), disk.status);
    r.ah() = disk.status;
    m.set_return_carry(disk.status != kOk);
}

}  // namespace kmqt::bios::disk
