// The PC/AT's board: every chip the machine has, built from the profile and the NVRAM store, the
// memory each part of the address space is, and the ports each chip answers. A new chip is a
// member of Machine, built here and given its ports in the table below. Knows no BIOS.
#include <algorithm>
#include <array>

#include "platform/pc/machine.h"

namespace kmqt::pc {

namespace {

constexpr uint32_t kDisplayMemory = 0xA0000, kDisplayMemoryEnd = 0xC0000;
constexpr uint32_t kMonoMemory = 0xB0000, kColorMemory = 0xB8000;
constexpr uint32_t kOptionRom = 0xC0000;
constexpr uint32_t kSystemRom = 0xF0000, kOneMegabyte = 0x100000;
constexpr uint32_t kMaxExpansionKb = 15 * 1024;

// The adapter ROM a profile may fit: signature, size in 512-byte blocks, an initialisation entry
// that returns at once, and the checksum that makes its bytes add up to 0.
constexpr size_t kOptionRomSize = 0x800;
std::array<uint8_t, kOptionRomSize> option_rom_image() {
    std::array<uint8_t, kOptionRomSize> rom{};
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = kOptionRomSize / 512;
    rom[3] = 0xCB;  // RETF
    uint8_t sum = 0;
    for (uint8_t b : rom) sum = static_cast<uint8_t>(sum + b);
    rom[kOptionRomSize - 1] = static_cast<uint8_t>(-sum);
    return rom;
}

}  // namespace

Machine::Machine(const Profile& p, NvramStore& nvram, TimeMode time)
    : config_{p.cpu_hz, p.base_kb, p.expansion_kb, time},
      host_start_ns_(host_clock_ns()),
      cpu(*this),
      pit(&now_),
      kbc(*this, p.primary == Display::Color),  // the display switch: colour or monochrome primary
      rtc(*this, nvram, p.clock_start),
      sysboard(*this, pit),
      com1(*this, SerialPort::kCom1Base, SerialPort::kCom1Irq),
      com2(*this, SerialPort::kCom2Base, SerialPort::kCom2Irq),
      lpt1(*this),
      video(p.color_adapter, p.mono_adapter, [this] { return now(); }),
      fixed_disks{p.fixed_types} {
    map_memory(p);
    map_ports(p);
    // The board latches bit 7 of every write to port 70h as its NMI mask.
    rtc.set_nmi_mask([this](bool masked) { sysboard.set_nmi_masked(masked); });
    start_core();
}

Machine::Machine(const Profile& profile, TimeMode time) : Machine(profile, own_nvram_, time) {}

// Everything not named here is absent: reads give 0, writes are lost.
void Machine::map_memory(const Profile& p) {
    mem.map_ram(0, std::min<uint32_t>(p.base_kb, 640) * 1024u);
    // No EGA: nothing answers at A0000h; each adapter decodes exactly its own memory.
    if (p.mono_adapter) mem.map_ram(kMonoMemory, kMonoMemory + 0x1000);
    if (p.color_adapter) mem.map_ram(kColorMemory, kColorMemory + 0x4000);
    static_assert(kColorMemory + 0x4000 <= kDisplayMemoryEnd && kMonoMemory >= kDisplayMemory);
    if (p.option_rom) {
        const auto rom = option_rom_image();
        mem.map_rom(kOptionRom, kOptionRom + Memory::kPage);
        mem.load(kOptionRom, rom.data(), rom.size());
    }
    mem.map_rom(kSystemRom, kOneMegabyte);
    if (p.expansion_kb)
        mem.map_ram(kOneMegabyte, kOneMegabyte + std::min<uint32_t>(p.expansion_kb, kMaxExpansionKb) * 1024u);
}

void Machine::map_ports(const Profile& p) {
    struct Ports {
        uint16_t first, last;
        IoDevice* chip;  // null: not fitted on this machine
    };
    constexpr uint16_t kCom1 = SerialPort::kCom1Base, kCom2 = SerialPort::kCom2Base;
    const Ports map[] = {
        {0x0020, 0x0021, &pic},                             // 8259A interrupt controller, master (IRQ 0-7)
        {0x0040, 0x0043, &pit},                             // 8254 interval timer
        {0x0060, 0x0060, &kbc},                             // 8042 keyboard controller: data
        {0x0061, 0x0061, &sysboard},                        // system control port B: timer 2, speaker, refresh, checks
        {0x0064, 0x0064, &kbc},                             // 8042: status and command
        {0x0070, 0x0071, &rtc},                             // MC146818 real-time clock and CMOS memory
        {0x0092, 0x0092, &kbc},                             // system control port A: fast A20 and reset
        {0x00A0, 0x00A1, &pic},                             // 8259A interrupt controller, slave (IRQ 8-15)
        {DebugPort::kPort, DebugPort::kPort, &debug_port},  // debug console
        {Printer::kBase, Printer::kBase + 2, &lpt1},        // LPT1: data, status, control
        // The monochrome card's printer port (3BCh-3BEh) is not the display's.
        {0x03B0, 0x03BB, p.mono_adapter ? &video : nullptr},   // monochrome display adapter
        {0x03D0, 0x03DF, p.color_adapter ? &video : nullptr},  // colour graphics adapter
        // The serial adapters, each a 16450 UART: COM2, COM1.
        {kCom2, kCom2 + 7, p.serial_ports[1] ? &com2 : nullptr},
        {kCom1, kCom1 + 7, p.serial_ports[0] ? &com1 : nullptr},
    };
    for (const Ports& range : map)
        if (range.chip) ports.attach(range.first, range.last, range.chip);
}

}  // namespace kmqt::pc
