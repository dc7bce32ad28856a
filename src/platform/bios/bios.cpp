// The power-on self test: fills the ROM, the vector table and the BIOS data area, programs the
// interrupt controllers and the timer, and judges the CMOS memory. The chips are the board's.
#include "platform/bios/bios.h"

#include <algorithm>
#include <cstring>

#include "platform/bios/post.h"
#include "platform/bios/power_on_screen.h"
#include "platform/bios/services.h"
#include "platform/bios/video_bios.h"
#include "platform/cpu/host_call.h"
#include "platform/pc/bda.h"
#include "platform/pc/clock_fields.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/kbd_buffer.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

namespace {

namespace bda = pc::bda;
namespace cmos = pc::cmos;

constexpr uint16_t kRom = pc::Machine::kRomSeg;
constexpr uint16_t kResetVector = 0xFFF0, kBiosDate = 0xFFF5, kModel = 0xFFFE;
constexpr uint8_t kShutdownResume = 0x05, kShutdownResumeNoEoi = 0x0A;

// The diskette parameters the AT uses for its 1.2 MB drive (INT 1Eh).
constexpr uint8_t kDisketteTable[] = {0xDF, 0x02, 0x25, 0x02, 0x0F, 0x1B, 0xFF, 0x54, 0xF6, 0x0F, 0x08};

// Every reset comes here through FFFF:0000. The shutdown byte lets a program resume after a
// processor reset (codes 05h and 0Ah, through 0040:0067); anything else restarts the machine,
// which ends this run.
void reset_entry(pc::Machine& m) {
    uint8_t code = m.rtc.read(cmos::kShutdown);
    if (code) m.rtc.write(cmos::kShutdown, 0);
    if (code == kShutdownResume || code == kShutdownResumeNoEoi) {
        if (code == kShutdownResume) end_of_interrupt(m, 8);
        m.cpu.r.ip = m.mem.peek16(bda::at(bda::kResetPointer));
        m.cpu.r.cs = m.mem.peek16(bda::at(bda::kResetPointer + 2));
        return;
    }
    const bool warm = m.mem.peek16(bda::at(bda::kResetFlag)) == bda::kWarmStart;
    throw pc::MachineStop(pc::MachineStop::Kind::Reset, warm ? "warm reset" : "cold reset", warm);
}

void fill_rom(pc::Machine& m, const pc::Profile& p) {
    auto load = [&m](uint16_t off, const void* bytes, size_t n) { m.mem.load(pc::linear(kRom, off), bytes, n); };
    uint16_t call = m.add_host_call("reset", reset_entry);
    const auto op = cpu::host_call_code(call);
    const uint8_t entry[] = {op[0], op[1], op[2], op[3], 0xF4, 0xEB, 0xFD};  // host call; HLT; JMP $-1
    load(kResetEntry, entry, sizeof entry);
    const uint8_t jump[] = {0xEA, static_cast<uint8_t>(kResetEntry), static_cast<uint8_t>(kResetEntry >> 8),
                            static_cast<uint8_t>(kRom), static_cast<uint8_t>(kRom >> 8)};
    load(kResetVector, jump, sizeof jump);
    const char* date = p.submodel == 0 ? "06/10/85" : "11/15/85";
    load(kBiosDate, date, 8);
    load(kModel, &p.model, 1);
    // INT 15h/C0h: length, model, submodel, revision, features (second 8259, real-time clock,
    // INT 09h calls INT 15h/4Fh).
    const uint8_t config[] = {0x08, 0x00, p.model, p.submodel, 0x01, 0x70, 0x00, 0x00, 0x00, 0x00};
    load(kConfigTable, config, sizeof config);
    load(kDisketteParams, kDisketteTable, sizeof kDisketteTable);
}

void fill_vectors(pc::Machine& m, const pc::Profile& p) {
    static constexpr uint8_t kIret[] = {0xCF};
    const pc::FarPtr iret = m.place_rom(kIret, sizeof kIret);
    for (int n = 0; n < 256; ++n) m.set_vector(static_cast<uint8_t>(n), iret);
    install_exceptions(m);
    install_timer(m);
    install_keyboard(m);
    install_system(m);
    install_disk(m, p);
    install_serial(m);
    install_nmi(m);
    install_printer(m);
    // INT 1Dh, the display parameters, belongs to the video BIOS.
    m.set_vector(0x1E, {kRom, kDisketteParams});
    m.set_vector(0x1F, {0, 0});  // no table for the upper graphics characters
}

// The serial ports that answer, listed in the data area in the order the AT looks for them: a
// UART's interrupt identification has bits 7-3 clear, where nothing answers FFh.
unsigned find_serial_ports(pc::Machine& m) {
    unsigned found = 0;
    for (uint16_t base : {pc::SerialPort::kCom1Base, pc::SerialPort::kCom2Base}) {
        if (m.port_in(static_cast<uint16_t>(base + pc::SerialPort::kIir)) & 0xF8) continue;
        m.mem.poke16(bda::at(static_cast<uint16_t>(bda::kCom1 + 2 * found)), base);
        ++found;
    }
    return found;
}

void fill_bda(pc::Machine& m, const pc::Profile& p) {
    // Written as the test's own stores would be, so memory faults there show.
    for (uint16_t off = 0; off < 0x100; ++off) m.mem.poke8(bda::at(off), 0);
    m.mem.poke8(bda::kPrintScreenStatus, 0);
    m.mem.poke16(bda::at(bda::kLpt1), pc::Printer::kBase);  // the board's LPT1
    const int drives = cmos::diskette_count(p);
    uint16_t equipment = cmos::display_bits(p);
    if (drives) equipment |= static_cast<uint16_t>(0x01 | (drives - 1) << 6);
    equipment |= static_cast<uint16_t>(find_serial_ports(m) << 9);
    equipment |= 1u << 14;  // one printer
    m.mem.poke16(bda::at(bda::kEquipment), equipment);
    m.mem.poke16(bda::at(bda::kMemoryKb), static_cast<uint16_t>(std::min<uint32_t>(p.base_kb, 640)));
    pc::kbd_buffer::reset(m.mem);
    for (uint16_t i = 0; i < 4; ++i) {
        m.mem.poke8(bda::at(static_cast<uint16_t>(bda::kLptTimeout + i)), 0x14);
        m.mem.poke8(bda::at(static_cast<uint16_t>(bda::kComTimeout + i)), 0x01);
    }
    m.mem.poke8(bda::at(bda::kFixedDiskCount), static_cast<uint8_t>((p.fixed_types[0] != 0) + (p.fixed_types[1] != 0)));
}

void program_timers(pc::Machine& m) {
    static constexpr uint8_t kMaster[] = {0x11, 0x08, 0x04, 0x01}, kSlave[] = {0x11, 0x70, 0x02, 0x01};
    m.out8(0x20, kMaster[0]);
    for (int i = 1; i < 4; ++i) m.out8(0x21, kMaster[i]);
    m.out8(0xA0, kSlave[0]);
    for (int i = 1; i < 4; ++i) m.out8(0xA1, kSlave[i]);
    m.out8(0x21, 0xB8);  // timer, keyboard, cascade and diskette
    m.out8(0xA1, 0xFF);
    m.out8(0x43, 0x36);  // channel 0: square wave, 65536 counts, 18.2 Hz
    m.out8(0x40, 0x00);
    m.out8(0x40, 0x00);
    m.out8(0x43, 0x54);  // channel 1: memory refresh
    m.out8(0x41, 0x12);
    m.out8(0x43, 0xB6);  // channel 2: the speaker's tone
    m.out8(0x42, 0x33);
    m.out8(0x42, 0x05);
    m.out8(pc::SystemBoard::kPortB, 0x00);  // speaker off, parity and I/O channel checks on
}

// The last step of the test: the NMI, masked since the reset, is let through (register D is
// left selected, as the AT's BIOS leaves it).
void enable_nmi(pc::Machine& m) { m.out8(pc::SystemBoard::kNmiPort, pc::CmosRtc::kRegD); }

// Seconds since midnight on the clock, as timer ticks, so that the tick count and the clock agree.
uint32_t ticks_from_clock(pc::CmosRtc& rtc) {
    if (!rtc.running() || (rtc.read(pc::CmosRtc::kRegB) & 0x06) != 0x02) return 0;
    uint64_t seconds =
        pc::from_bcd(rtc.read(0x04)) * 3600u + pc::from_bcd(rtc.read(0x02)) * 60u + pc::from_bcd(rtc.read(0x00));
    return static_cast<uint32_t>(std::min<uint64_t>(seconds * pc::Pit::kInputHz / 65536, bda::kTicksPerDay - 1));
}

// The CMOS test, with what it found for the screen; the AT's messages belong to the AT's model.
void judge_cmos(pc::Machine& m, const pc::Profile& p, PowerOnReport& report) {
    pc::CmosRtc& rtc = m.rtc;
    const pc::FixedDisks& disks = m.fixed_disks;
    if (rtc.battery_dead()) rtc.lose_contents();  // nothing kept it while the power was off
    rtc.write(cmos::kShutdown, 0);                // a power-on, not a reset to resume from

    Hardware hw = actual_hardware(p);
    hw.fixed = disks.types;
    hw.fixed_disk_failed = disks.failed;
    pc::CmosBytes c{};
    for (int r = 0; r < 64; ++r) c[r] = rtc.read(static_cast<uint8_t>(r));
    const uint8_t status = diagnostic_status(c, rtc.power_was_lost(), rtc.running(), hw);
    rtc.write(cmos::kStatus, status);
    if (p.model == pc::kModelAt) report_cmos(status, fixed_disk_faults(c, hw), report);
    rtc.write(cmos::kActualExpLow, static_cast<uint8_t>(hw.expansion_kb));
    rtc.write(cmos::kActualExpHigh, static_cast<uint8_t>(hw.expansion_kb >> 8));

    uint32_t ticks = ticks_from_clock(rtc);
    m.mem.write16(bda::at(bda::kTicks).lin(), static_cast<uint16_t>(ticks));
    m.mem.write16(bda::at(bda::kTicks).lin() + 2, static_cast<uint16_t>(ticks >> 16));
}

}  // namespace

void power_on(pc::Machine& m, const pc::Profile& profile, PowerOnOptions options) {
    PowerOnReport report;
    fill_rom(m, profile);
    fill_vectors(m, profile);
    fill_bda(m, profile);
    program_timers(m);
    video_power_on(m, profile);
    judge_cmos(m, profile, report);
    enable_nmi(m);
    if (!options.screen) return;
    const Hardware hw = actual_hardware(profile);
    show_power_on_screen(m, uint32_t{hw.base_kb} + hw.expansion_kb, options.warm, report);
}

}  // namespace kmqt::bios
