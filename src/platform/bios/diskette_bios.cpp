// The diskette services (INT 40h, which INT 13h passes diskette requests to) and the diskette
// interrupt (INT 0Eh), as the AT BIOS gives them, through the controller's ports and DMA
// channel 2: reset, status, read, write, verify, format, drive parameters, drive type, the
// change line, and the media type for a format. The media a drive holds is found by trying its
// data rates until one reads, and kept established in 0040:0090 until the diskette changes.
#include <array>
#include <vector>

#include "platform/bios/disk_bios.h"
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/diskette_controller.h"

namespace kmqt::bios::disk {

namespace {

namespace bda = pc::bda;
using pc::DisketteController;

constexpr uint64_t kPortWaitNs = 250'000'000;  // the controller's RQM, before a time-out

// Bytes of the diskette parameter table INT 1Eh points at.
enum Param : uint8_t {
    kSpecify1 = 0,
    kSpecify2 = 1,
    kMotorWait = 2,  // timer ticks the motor stays on after an operation
    kSizeCode = 3,
    kEot = 4,
    kGap = 5,
    kDtl = 6,
    kFormatGap = 7,
    kFill = 8,
    kSettle = 9,      // head settle time, ms
    kMotorStart = 10  // motor start time, 1/8 s
};

// The media state byte (0040:0090): bits 7-6 the data rate (the 3F7h code), double stepping,
// established, and bits 2-0 the AT's media/drive code.
constexpr uint8_t kDoubleStep = 0x20, kEstablished = 0x10;

// A data rate a drive type may read its diskettes at, with what it means for the diskette.
struct Candidate {
    uint8_t rate;     // 3F7h code: 0 500, 1 300, 2 250 kb/s
    uint8_t sectors;  // per track
    bool double_step;
    uint8_t code;  // media/drive code once established
};
// clang-format off
const std::vector<Candidate>& candidates(uint8_t type) {
    static const std::vector<Candidate> k360 = {{2, 9, false, 3}};
    static const std::vector<Candidate> k1200 = {{0, 15, false, 5}, {1, 9, true, 4}};
    static const std::vector<Candidate> k720 = {{2, 9, false, 7}};
    static const std::vector<Candidate> k1440 = {{0, 18, false, 7}, {2, 9, false, 7}};
    static const std::vector<Candidate> none;
    switch (type) {
        case 1: return k360;
        case 2: return k1200;
        case 3: return k720;
        case 4: return k1440;
        default: return none;
    }
}
// clang-format on

class Diskette {
public:
    Diskette(pc::Machine& m, unsigned drive) : m_(m), drive_(drive) {}

    uint8_t status = kOk;

    // The drive's CMOS type; with the configuration lost, a drive the equipment list counts is
    // taken for the AT's 1.2 MB one.
    uint8_t type() {
        const uint8_t cmos = m_.rtc.read(pc::cmos::kDiskettes);
        if (!(m_.rtc.read(pc::cmos::kStatus) & (pc::cmos::kPowerLost | pc::cmos::kBadChecksum)))
            return static_cast<uint8_t>(drive_ ? cmos & 0x0F : cmos >> 4);
        const uint16_t equipment = m_.mem.peek16(bda::at(bda::kEquipment));
        const unsigned drives = (equipment & 1) ? ((equipment >> 6) & 3) + 1u : 0u;
        return drive_ < drives ? 2 : 0;
    }
    uint8_t param(Param p) { return m_.mem.peek8(m_.vector(0x1E) + p); }
    uint8_t state() { return m_.mem.peek8(bda::at(static_cast<uint16_t>(bda::kMediaState + drive_))); }
    void set_state(uint8_t v) { m_.mem.poke8(bda::at(static_cast<uint16_t>(bda::kMediaState + drive_)), v); }
    uint8_t result(unsigned i) { return m_.mem.peek8(bda::at(static_cast<uint16_t>(bda::kControllerStatus + i))); }

    // One byte to the controller once it asks for one. (Each wait decides it is late before it
    // reads the port, whose read runs what was due by then: on the host's clock, time may jump.)
    bool out(uint8_t b) {
        const uint64_t deadline = m_.now() + kPortWaitNs;
        for (;;) {
            const bool late = m_.now() >= deadline;
            const uint8_t s = m_.port_in(DisketteController::kMsr);
            if ((s & 0xC0) == 0x80) {
                m_.port_out(DisketteController::kData, b);
                return true;
            }
            if ((s & 0xC0) == 0xC0) return fail(kBadController);  // it wants to give, not take
            if (late) return fail(kTimeOut);
        }
    }
    bool command(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            if (!out(b)) return false;
        return true;
    }
    // The result phase into 0040:0042, at most seven bytes.
    bool results() {
        for (unsigned i = 0;; ++i) {
            const uint64_t deadline = m_.now() + kPortWaitNs;
            uint8_t s;
            for (bool late = false; !((s = m_.port_in(DisketteController::kMsr)) & DisketteController::kRqm);
                 late = m_.now() >= deadline)
                if (late) return fail(kTimeOut);
            if (!(s & DisketteController::kDio)) return i > 0 || fail(kBadController);
            if (i == 7) return fail(kBadController);
            m_.mem.poke8(bda::at(static_cast<uint16_t>(bda::kControllerStatus + i)),
                         m_.port_in(DisketteController::kData));
        }
    }
    bool wait() { return wait_interrupt(m_, bda::kSeekStatus, 0x80, 0x9001) || fail(kTimeOut); }
    bool fail(uint8_t s) {
        status = s;
        return false;
    }

    bool reset();
    void motor_on(bool write);
    void motor_off();
    bool seek(unsigned cylinder);
    bool set_rate(uint8_t code);
    bool check_change();
    void transfer(uint8_t op);
    void format();
    void dma(uint8_t mode, uint32_t address, uint16_t count);

private:
    bool recalibrate();
    bool sense(uint8_t& st0, uint8_t& pcn);
    // The status the result bytes stand for.
    uint8_t result_status();

    pc::Machine& m_;
    unsigned drive_;
};

bool Diskette::reset() {
    // Reset with the motors as they are, then out of it: the controller reports the four
    // drives' ready lines, each read back, and takes the specify bytes.
    const uint8_t motors = static_cast<uint8_t>((m_.mem.peek8(bda::at(bda::kMotorStatus)) & 0x03) << 4);
    m_.mem.poke8(bda::at(bda::kSeekStatus), 0);
    m_.port_out(DisketteController::kDor, static_cast<uint8_t>(motors | DisketteController::kDmaEnable));
    m_.stall(10'000);
    m_.port_out(DisketteController::kDor,
                static_cast<uint8_t>(motors | DisketteController::kDmaEnable | DisketteController::kNotReset));
    // The rate is written again by the next operation.
    m_.mem.poke8(bda::at(bda::kLastRate), 0xC0);
    if (!wait()) return fail(kBadController);
    for (uint8_t n = 0; n < 4; ++n) {
        uint8_t st0 = 0, pcn = 0;
        if (!sense(st0, pcn) || st0 != (0xC0 | n)) return fail(kBadController);
    }
    return command({0x03, param(kSpecify1), param(kSpecify2)});
}

bool Diskette::sense(uint8_t& st0, uint8_t& pcn) {
    if (!out(0x08) || !results()) return false;
    st0 = result(0);
    pcn = result(1);
    return true;
}

// The drive's motor on, the others off, the drive selected; a motor that was off gets its
// start time first.
void Diskette::motor_on(bool write) {
    m_.mem.poke8(bda::at(bda::kMotorCount), 0xFF);
    const uint8_t before = m_.mem.peek8(bda::at(bda::kMotorStatus));
    const bool on = before & (1u << drive_);
    m_.mem.poke8(bda::at(bda::kMotorStatus), static_cast<uint8_t>(1u << drive_ | drive_ << 4 | (write ? 0x80 : 0)));
    m_.port_out(DisketteController::kDor, static_cast<uint8_t>(0x10u << drive_ | 0x0C | drive_));
    if (!on) m_.sleep(uint64_t{param(kMotorStart)} * 125'000'000);
}

void Diskette::motor_off() {
    m_.mem.poke8(bda::at(bda::kMotorCount), param(kMotorWait));
    m_.mem.poke8(bda::at(bda::kMotorStatus), m_.mem.peek8(bda::at(bda::kMotorStatus)) & 0x7F);
}

bool Diskette::recalibrate() {
    uint8_t st0 = 0, pcn = 0;
    if (!command({0x07, static_cast<uint8_t>(drive_)}) || !wait() || !sense(st0, pcn)) return false;
    return (st0 & 0xF0) == 0x20 && pcn == 0;
}

// The head to `cylinder` (a head position: twice the diskette's cylinder when double
// stepping), recalibrating first when the drive needs it; a second recalibrate reaches track
// 0 from past cylinder 77.
bool Diskette::seek(unsigned cylinder) {
    const uint16_t track_at = static_cast<uint16_t>(bda::kDisketteCylinder + drive_);
    const uint8_t seek_status = m_.mem.peek8(bda::at(bda::kSeekStatus));
    if (!(seek_status & (1u << drive_))) {
        if (!recalibrate() && status == kOk && !recalibrate()) return status == kOk ? fail(kBadSeek) : false;
        if (status != kOk) return false;
        m_.mem.poke8(bda::at(bda::kSeekStatus),
                     static_cast<uint8_t>(m_.mem.peek8(bda::at(bda::kSeekStatus)) | (1u << drive_)));
        m_.mem.poke8(bda::at(track_at), 0);
    }
    if (m_.mem.peek8(bda::at(track_at)) == cylinder) return true;
    uint8_t st0 = 0, pcn = 0;
    if (!command({0x0F, static_cast<uint8_t>(drive_), static_cast<uint8_t>(cylinder)}) || !wait() || !sense(st0, pcn))
        return false;
    if ((st0 & 0xE0) != 0x20 || pcn != cylinder) return fail(kBadSeek);
    m_.mem.poke8(bda::at(track_at), static_cast<uint8_t>(cylinder));
    m_.sleep(uint64_t{param(kSettle)} * 1'000'000);
    return true;
}

bool Diskette::set_rate(uint8_t code) {
    const uint8_t last = m_.mem.peek8(bda::at(bda::kLastRate));
    if ((last >> 6) != code) {
        m_.port_out(DisketteController::kDir, code);
        m_.mem.poke8(bda::at(bda::kLastRate), static_cast<uint8_t>((last & 0x3F) | code << 6));
    }
    return true;
}

// A drive with a change line: an active line means the diskette was changed (or is not
// there). A step resets it; if it stays active, no diskette is in the drive.
bool Diskette::check_change() {
    if (type() == 1) return true;  // the 360 KB drive has no change line
    if (!(m_.port_in(DisketteController::kDir) & 0x80)) return true;
    set_state(initial_media_state(type()));
    m_.mem.poke8(bda::at(bda::kSeekStatus),
                 static_cast<uint8_t>(m_.mem.peek8(bda::at(bda::kSeekStatus)) & ~(1u << drive_)));
    if (!seek(1) || !seek(0)) return false;
    if (m_.port_in(DisketteController::kDir) & 0x80) return fail(kTimeOut);
    return fail(kMediaChanged);
}

void Diskette::dma(uint8_t mode, uint32_t address, uint16_t count) {
    m_.port_out(0x0A, 0x06);  // mask channel 2 while it is set up
    m_.port_out(0x0C, 0x00);
    m_.port_out(0x0B, mode);
    m_.port_out(0x04, static_cast<uint8_t>(address));
    m_.port_out(0x04, static_cast<uint8_t>(address >> 8));
    m_.port_out(0x81, static_cast<uint8_t>(address >> 16));
    m_.port_out(0x05, static_cast<uint8_t>(count));
    m_.port_out(0x05, static_cast<uint8_t>(count >> 8));
    m_.port_out(0x0A, 0x02);
}

uint8_t Diskette::result_status() {
    const uint8_t st0 = result(0), st1 = result(1);
    if ((st0 & 0xC0) == 0x00) return kOk;
    if ((st0 & 0xC0) != 0x40) return kBadController;
    if (st1 & 0x80) return kRecordNotFound;  // end of cylinder
    if (st1 & 0x20) return kBadCrc;
    if (st1 & 0x10) return kDmaOverrun;
    if (st1 & 0x04) return kRecordNotFound;
    if (st1 & 0x02) return kWriteProtect;
    if (st1 & 0x01) return kBadAddressMark;
    return kBadController;
}

// Read (02h), write (03h) and verify (04h): AL sectors from CH cylinder, CL sector, DH head,
// to or from ES:BX. AL comes back with the sectors done.
void Diskette::transfer(uint8_t op) {
    cpu::Registers& r = m_.cpu.r;
    const uint8_t count = r.al(), cyl = r.ch(), sector = r.cl(), head = r.dh() & 1;
    const uint32_t address = pc::linear(r.es, r.bx);
    const uint32_t bytes = uint32_t{count} * 512;
    r.al() = 0;
    if (count == 0) return void(fail(kBadCommand));
    if ((address & 0xFFFF) + bytes - 1 > 0xFFFF) return void(fail(kDmaBoundary));
    const std::vector<Candidate>& rates = candidates(type());
    if (rates.empty()) return void(fail(kTimeOut));
    motor_on(op == 0x03);
    if (!check_change()) return motor_off();

    // The established media, or each data rate in turn from the one last tried.
    std::vector<Candidate> order;
    const uint8_t st = state();
    for (const Candidate& c : rates)
        if (c.rate == st >> 6 && c.double_step == bool(st & kDoubleStep)) order.push_back(c);
    if (!(st & kEstablished))
        for (const Candidate& c : rates)
            if (order.empty() || c.rate != order.front().rate) order.push_back(c);
    if (order.empty()) order.push_back(rates.front());

    for (const Candidate& c : order) {
        status = kOk;
        set_rate(c.rate);
        if (!seek(c.double_step ? 2u * cyl : cyl)) break;
        dma(op == 0x02 ? 0x46 : op == 0x03 ? 0x4A : 0x42, address, static_cast<uint16_t>(bytes - 1));
        const uint8_t code = op == 0x03 ? 0xC5 : 0xE6;
        if (!command({code, static_cast<uint8_t>(head << 2 | drive_), cyl, head, sector, param(kSizeCode), c.sectors,
                      param(kGap), param(kDtl)}))
            break;
        if (!wait()) {
            reset();  // the controller still waits for index pulses
            status = kTimeOut;
            break;
        }
        if (!results()) break;
        status = result_status();
        if (status == kOk) {
            set_state(static_cast<uint8_t>(c.rate << 6 | (c.double_step ? kDoubleStep : 0) | kEstablished | c.code));
            r.al() = count;
            break;
        }
        // Where it ended: the sectors before it were transferred.
        const int done = (result(4) - head) * c.sectors + (result(5) - sector);
        if (done > 0 && done < count) r.al() = static_cast<uint8_t>(done);
        if ((st & kEstablished) || status == kWriteProtect || status == kDmaOverrun || status == kBadCrc) break;
    }
    if (status != kOk)
        m_.mem.poke8(bda::at(bda::kSeekStatus),
                     static_cast<uint8_t>(m_.mem.peek8(bda::at(bda::kSeekStatus)) & ~(1u << drive_)));
    motor_off();
}

// Format track (05h): CH cylinder, DH head, ES:BX the sectors' address fields (C, H, R, N), at
// the media type set for the format (or established), with the parameter table's sectors,
// size, gap and fill.
void Diskette::format() {
    cpu::Registers& r = m_.cpu.r;
    const uint8_t cyl = r.ch(), head = r.dh() & 1;
    const uint32_t address = pc::linear(r.es, r.bx);
    const uint8_t sectors = param(kEot);
    const uint32_t bytes = uint32_t{sectors} * 4;
    if (candidates(type()).empty()) return void(fail(kTimeOut));
    if ((address & 0xFFFF) + bytes - 1 > 0xFFFF) return void(fail(kDmaBoundary));
    motor_on(true);
    if (!check_change()) return motor_off();
    const uint8_t st = state();
    set_rate(st >> 6);
    if (seek((st & kDoubleStep) ? 2u * cyl : cyl)) {
        dma(0x4A, address, static_cast<uint16_t>(bytes - 1));
        if (command({0x4D, static_cast<uint8_t>(head << 2 | drive_), param(kSizeCode), sectors, param(kFormatGap),
                     param(kFill)})) {
            if (!wait()) {
                reset();
                status = kTimeOut;
            } else if (results()) {
                status = result_status();
            }
        }
    }
    motor_off();
}

struct MediaType {
    uint8_t type_code;  // AH=17h's AL
    uint8_t drive_type;
    uint8_t state;
};
// AH=17h: the media and drive a format is for.
constexpr MediaType kFormatTypes[] = {
    {1, 1, 0x80 | kEstablished | 3},                // 320/360 KB in a 360 KB drive
    {2, 2, 0x40 | kDoubleStep | kEstablished | 4},  // 360 KB in a 1.2 MB drive
    {3, 2, 0x00 | kEstablished | 5},                // 1.2 MB in a 1.2 MB drive
    {4, 3, 0x80 | kEstablished | 7},                // 720 KB in a 720 KB drive
};

// AH=18h: the parameter table for each kind of diskette a format may be for.
struct MediaTable {
    uint8_t cylinders, sectors;
    uint16_t table;
};
constexpr MediaTable kMediaTables[] = {
    {40, 9, kDiskette360Params}, {80, 15, kDisketteParams}, {80, 9, kDiskette720Params}, {80, 18, kDiskette1440Params}};

}  // namespace

uint8_t initial_media_state(uint8_t drive_type) {
    switch (drive_type) {
        case 1: return 0x80;         // 250 kb/s, 360 KB in a 360 KB drive, not yet established
        case 2: return 0x02;         // 500 kb/s, 1.2 MB in a 1.2 MB drive, not yet established
        case 3: return 0x80 | 0x07;  // 250 kb/s, a 3.5 inch drive
        case 4: return 0x07;         // 500 kb/s, a 3.5 inch drive
        default: return 0x00;
    }
}

void diskette_interrupt(pc::Machine& m) { interrupt_done(m, DisketteController::kIrq, bda::kSeekStatus, 0x80, 0x9101); }

void diskette_service(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    const uint8_t fn = r.ah();
    if (fn == 0x01) {  // status of the last operation
        r.ah() = r.al() = m.mem.peek8(bda::at(bda::kDisketteStatus));
        m.set_return_carry(r.ah() != 0);
        return;
    }
    Diskette d(m, r.dl() & 1);
    if (r.dl() > 1 && fn != 0x00 && fn != 0x08)
        d.status = kBadCommand;
    else
        switch (fn) {
            case 0x00: d.reset(); break;
            case 0x02:
            case 0x03:
            case 0x04: d.transfer(fn); break;
            case 0x05: d.format(); break;
            case 0x08: {  // drive parameters
                const uint16_t equipment = m.mem.peek16(bda::at(bda::kEquipment));
                const uint8_t drives = (equipment & 1) ? static_cast<uint8_t>(((equipment >> 6) & 3) + 1) : 0;
                const uint8_t type = r.dl() < 2 ? d.type() : 0;
                r.ax = 0;
                r.bx = 0;
                r.cx = 0;
                r.dh() = 0;
                r.dl() = drives;
                r.es = 0;
                r.di = 0;
                if (const std::optional<pc::DisketteDriveType> t = pc::diskette_drive_type(type)) {
                    const pc::DisketteFormat f = pc::native_format(type);
                    r.bl() = type;
                    r.ch() = static_cast<uint8_t>(f.cylinders - 1);
                    r.cl() = f.sectors;
                    r.dh() = static_cast<uint8_t>(f.heads - 1);
                    r.es = pc::Machine::kRomSeg;
                    for (const MediaTable& mt : kMediaTables)
                        if (mt.cylinders == f.cylinders && mt.sectors == f.sectors) r.di = mt.table;
                }
                m.set_return_carry(false);
                return;
            }
            case 0x15: {  // drive type: 0 none, 1 no change line, 2 with a change line
                const uint8_t type = d.type();
                r.ah() = type == 0 ? 0 : type == 1 ? 1 : 2;
                m.set_return_carry(false);
                return;
            }
            case 0x16:  // change line: 00h not changed, 06h changed
                if (d.type() == 1 || d.type() == 0) {
                    d.status = kMediaChanged;
                    break;
                }
                d.motor_on(false);
                if (m.port_in(DisketteController::kDir) & 0x80) d.status = kMediaChanged;
                d.motor_off();
                break;
            case 0x17: {  // media type for a format
                const MediaType* found = nullptr;
                for (const MediaType& t : kFormatTypes)
                    if (t.type_code == r.al()) found = &t;
                if (!found || d.type() == 0) {
                    d.status = kBadCommand;
                    break;
                }
                d.set_state(found->state);
                if (d.type() != 1) {
                    d.motor_on(false);
                    if (m.port_in(DisketteController::kDir) & 0x80) d.status = kMediaChanged;
                    d.motor_off();
                }
                break;
            }
            case 0x18: {  // media type by its geometry: CH last cylinder, CL sectors per track
                const unsigned cylinders = (r.ch() | (r.cl() & 0xC0) << 2) + 1u, sectors = r.cl() & 0x3F;
                const uint8_t type = d.type();
                d.status = kMediaNotFound;
                for (const Candidate& c : candidates(type)) {
                    const unsigned cyl = c.double_step || type == 1 ? 40 : 80;
                    if (cyl != cylinders || c.sectors != sectors) continue;
                    d.set_state(
                        static_cast<uint8_t>(c.rate << 6 | (c.double_step ? kDoubleStep : 0) | kEstablished | c.code));
                    for (const MediaTable& mt : kMediaTables)
                        if (mt.cylinders == cylinders && mt.sectors == sectors) {
                            r.es = pc::Machine::kRomSeg;
                            r.di = mt.table;
                        }
                    d.status = kOk;
                }
                break;
            }
            default: d.status = kBadCommand; break;
        }
    m.mem.poke8(bda::at(bda::kDisketteStatus), d.status);
    r.ah() = d.status;
    m.set_return_carry(d.status != kOk);
}

}  // namespace kmqt::bios::disk
