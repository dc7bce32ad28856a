// The timer tick (INT 08h: tick count, midnight, INT 1Ch) and the time-of-day services
// (INT 1Ah: ticks, and the real-time clock in packed BCD through the clock chip).
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/cmos_rtc.h"

namespace kmqt::bios {

namespace {

void int08(pc::Machine& m) {
    if (!irq_in_service(m, 0)) guest_fault(m, "double fault");
    const uint32_t ticks_at = pc::bda::at(pc::bda::kTicks).lin();
    uint32_t ticks = m.mem.read32(ticks_at) + 1;
    if (ticks >= pc::bda::kTicksPerDay) {
        ticks = 0;
        m.mem.poke8(pc::bda::at(pc::bda::kMidnight), 1);
    }
    m.mem.write16(ticks_at, static_cast<uint16_t>(ticks));
    m.mem.write16(ticks_at + 2, static_cast<uint16_t>(ticks >> 16));
    diskette_motor_tick(m);
    m.int86(0x1C, m.cpu.r, m.cpu.flags());
    end_of_interrupt(m, 0);
}

// Sets clock registers the way the AT BIOS does: updates held with SET while they are
// written, then 24-hour BCD with the daylight-saving bit given. A clock whose divider was off
// is started first.
template <class Write>
bool set_clock(pc::CmosRtc& rtc, uint8_t dst, Write write) {
    if ((rtc.read(pc::CmosRtc::kRegA) & 0x70) != 0x20) rtc.write(pc::CmosRtc::kRegA, 0x26);
    uint8_t b = rtc.read(pc::CmosRtc::kRegB);
    rtc.write(pc::CmosRtc::kRegB, static_cast<uint8_t>(b | pc::CmosRtc::kSet));
    write();
    rtc.write(pc::CmosRtc::kRegB, static_cast<uint8_t>((b & 0x62) | 0x02 | (dst & 0x01)));
    return rtc.running();
}

void int1a(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    pc::CmosRtc& rtc = m.rtc;
    const uint32_t ticks_at = pc::bda::at(pc::bda::kTicks).lin();
    switch (r.ah()) {
        case 0x00:  // read ticks; AL: midnight passed since the last read
            r.dx = m.mem.read16(ticks_at);
            r.cx = m.mem.read16(ticks_at + 2);
            r.al() = m.mem.peek8(pc::bda::at(pc::bda::kMidnight));
            m.mem.poke8(pc::bda::at(pc::bda::kMidnight), 0);
            return;
        case 0x01:  // set ticks
            m.mem.write16(ticks_at, r.dx);
            m.mem.write16(ticks_at + 2, r.cx);
            m.mem.poke8(pc::bda::at(pc::bda::kMidnight), 0);
            return;
        case 0x02:  // read time: CH hours, CL minutes, DH seconds, DL daylight saving
            if (!rtc.running()) break;
            r.ch() = rtc.read(0x04);
            r.cl() = rtc.read(0x02);
            r.dh() = rtc.read(0x00);
            r.dl() = rtc.read(pc::CmosRtc::kRegB) & 0x01;
            m.set_return_carry(false);
            return;
        case 0x03:  // set time
            m.set_return_carry(!set_clock(rtc, r.dl(), [&] {
                rtc.write(0x00, r.dh());
                rtc.write(0x02, r.cl());
                rtc.write(0x04, r.ch());
            }));
            return;
        case 0x04:  // read date: CH century, CL year, DH month, DL day
            if (!rtc.running()) break;
            r.ch() = rtc.read(pc::cmos::kCentury);
            r.cl() = rtc.read(0x09);
            r.dh() = rtc.read(0x08);
            r.dl() = rtc.read(0x07);
            m.set_return_carry(false);
            return;
        case 0x05:  // set date; the century first, since the year's meaning depends on it
            m.set_return_carry(!set_clock(rtc, rtc.read(pc::CmosRtc::kRegB), [&] {
                rtc.write(pc::cmos::kCentury, r.ch());
                rtc.write(0x09, r.cl());
                rtc.write(0x08, r.dh());
                rtc.write(0x07, r.dl());
            }));
            return;
        default:  // 06h/07h (alarm) and the rest: not supported
            break;
    }
    m.set_return_carry(true);
}

}  // namespace

void install_timer(pc::Machine& m) {
    set_service(m, 0x08, "timer tick", int08);
    set_service(m, 0x1A, "time of day", int1a);
}

}  // namespace kmqt::bios
