// The NMI handler (INT 02h) as the AT's BIOS has it: a parity check on the system board
// ("PARITY CHECK 1") or an I/O channel check ("PARITY CHECK 2") clears the screen, shows which,
// looks for the failing 64 KB of base memory by reading it again with the checks reset, shows
// its address (or ?????) and halts the processor with interrupts off. Any other NMI returns.
#include <cstdio>
#include <string>

#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/system_board.h"

namespace kmqt::bios {

namespace {

using pc::SystemBoard;

constexpr const char* kParityCheck1 = "PARITY CHECK 1";
constexpr const char* kParityCheck2 = "PARITY CHECK 2";
constexpr const char* kNotFound = "?????";
constexpr uint8_t kNmiOffRegD = SystemBoard::kNmiMasked | 0x0D;
constexpr uint32_t kBlock = 0x10000;

void say(pc::Machine& m, const std::string& text) {
    for (char c : text) {
        cpu::Registers r = m.cpu.r;
        r.ah() = 0x0E;
        r.al() = static_cast<uint8_t>(c);
        r.bx = 0x0007;
        m.int86(0x10, r, m.cpu.flags());
    }
}

// Resets both checks' latches, keeping timer 2's gate and the speaker as they are.
void reset_checks(pc::Machine& m) {
    const uint8_t b = m.port_in(SystemBoard::kPortB) & 0x0F;
    m.port_out(SystemBoard::kPortB, b | SystemBoard::kParityOff | SystemBoard::kChannelOff);
    m.port_out(SystemBoard::kPortB, b & ~(SystemBoard::kParityOff | SystemBoard::kChannelOff));
}

// The start of the first 64 KB of base memory whose reading latches a check again, or -1.
int64_t find_block(pc::Machine& m) {
    const uint32_t top = m.mem.peek16(pc::bda::at(pc::bda::kMemoryKb)) * 1024u;
    for (uint32_t block = 0; block < top; block += kBlock) {
        reset_checks(m);
        for (uint32_t a = block; a < block + kBlock && a < top; ++a) m.read_memory(a);
        m.stall(kBlock / 2 * 500);  // a REP LODSW over the block, about 0.5 us a word
        if (m.port_in(SystemBoard::kPortB) & (SystemBoard::kParityCheck | SystemBoard::kChannelCheck)) return block;
    }
    return -1;
}

void int02(pc::Machine& m, pc::FarPtr halt) {
    const uint8_t b = m.port_in(SystemBoard::kPortB);
    if (!(b & (SystemBoard::kParityCheck | SystemBoard::kChannelCheck))) return;
    m.port_out(SystemBoard::kNmiPort, kNmiOffRegD);
    cpu::Registers r = m.cpu.r;
    r.ah() = 0x00;  // set the mode the display is in: a cleared screen
    r.al() = m.mem.peek8(pc::bda::at(pc::bda::kVideoMode));
    m.int86(0x10, r, m.cpu.flags());
    say(m, std::string((b & SystemBoard::kParityCheck) ? kParityCheck1 : kParityCheck2) + "\r\n");
    const int64_t block = find_block(m);
    char where[16];
    std::snprintf(where, sizeof where, "%05X", static_cast<unsigned>(block));
    say(m, std::string(block < 0 ? kNotFound : where) + "\r\n");
    // Return into CLI; HLT with interrupts off: the machine stands until it is switched off.
    const cpu::Registers& now = m.cpu.r;
    m.mem.poke16({now.ss, now.sp}, halt.off);
    m.mem.poke16({now.ss, static_cast<uint16_t>(now.sp + 2)}, halt.seg);
    m.set_return_flags(cpu::kIF, 0);
}

}  // namespace

void install_nmi(pc::Machine& m) {
    static constexpr uint8_t kHalt[] = {0xFA, 0xF4, 0xEB, 0xFC};  // CLI; HLT; JMP to the CLI
    const pc::FarPtr halt = m.place_rom(kHalt, sizeof kHalt);
    set_service(m, 0x02, "nmi", [halt](pc::Machine& mm) { int02(mm, halt); });
}

}  // namespace kmqt::bios
