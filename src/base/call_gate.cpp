// xfer: the far call into a module image, run on the shell's stack, and the guard that keeps
// a misbehaving module from taking the program down with it.
#include <array>
#include <cstdio>
#include <string>

#include "base/call_gate.h"
#include "base/console.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"
#include "platform/pc/keyboard_controller.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt {

namespace {

std::string g_module_name = "test module";
FaultReporter g_reporter = report_fault_on_screen;
std::optional<pc::Where> g_fault_where;
CallWatcher g_call_watcher = nullptr;

constexpr const char* kFaultFormat = "%cfrom xfer: %s stopped at %04X:%04X: %s\n";
constexpr const char* kFaultLine = "from xfer: %s stopped at %04X:%04X: %s\r\n";

// What a module can break and the shell needs whole to go on: the interrupt vector table (a
// hooked vector pointing into an image that may be freed), the two interrupt controllers'
// masks and levels in service (a fault inside its own IRQ handler, a handler without its end
// of interrupt), and the keyboard controller's command byte (keyboard disabled, its interrupt
// off). A module must leave them as it found them; whatever it left otherwise is put back after
// every call, whether it returned or was stopped, so the next key still reaches the shell.
constexpr uint32_t kVectorBytes = 0x400;
constexpr uint16_t kPicMaster = 0x20, kPicSlave = 0xA0;
constexpr uint8_t kOcw3ReadIsr = 0x0B, kOcw3ReadIrr = 0x0A, kSpecificEoi = 0x60;
constexpr uint16_t kKbcData = 0x60, kKbcCommand = 0x64;
constexpr uint8_t kKbcWriteCommandByte = 0x60, kKbcOutputFull = 0x01;

struct MachineState {
    std::array<uint8_t, kVectorBytes> vectors{};
    uint8_t master_mask = 0, slave_mask = 0;
    uint8_t master_isr = 0, slave_isr = 0;
    bool have_kbc = false;
    uint8_t kbc_command = 0;
};

uint8_t in_service(pc::Machine& m, uint16_t pic) {
    m.port_out(pic, kOcw3ReadIsr);
    uint8_t isr = m.port_in(pic);
    m.port_out(pic, kOcw3ReadIrr);
    return isr;
}

void save_state(pc::Machine& m, MachineState& s) {
    for (uint32_t a = 0; a < kVectorBytes; ++a) s.vectors[a] = m.mem.read8(a);
    s.master_mask = m.port_in(kPicMaster + 1);
    s.slave_mask = m.port_in(kPicSlave + 1);
    s.master_isr = in_service(m, kPicMaster);
    s.slave_isr = in_service(m, kPicSlave);
    s.have_kbc = true;
    s.kbc_command = m.kbc.command_byte();
}

// Ends the levels that went in service during the call (highest priority first), so the
// interrupts below them come through again.
void end_levels(pc::Machine& m, uint16_t pic, uint8_t before) {
    uint8_t now = in_service(m, pic);
    for (uint8_t level = 0; level < 8; ++level)
        if ((now & ~before) & (1u << level)) m.port_out(pic, static_cast<uint8_t>(kSpecificEoi | level));
}

// Only what differs is written back: a module that kept to the rules sees no port access after
// its return.
void restore_state(pc::Machine& m, const MachineState& s) {
    for (uint32_t a = 0; a < kVectorBytes; ++a)
        if (m.mem.read8(a) != s.vectors[a]) {
            m.mem.load(0, s.vectors.data(), s.vectors.size());
            break;
        }
    end_levels(m, kPicSlave, s.slave_isr);
    end_levels(m, kPicMaster, s.master_isr);
    if (m.port_in(kPicSlave + 1) != s.slave_mask) m.port_out(kPicSlave + 1, s.slave_mask);
    if (m.port_in(kPicMaster + 1) != s.master_mask) m.port_out(kPicMaster + 1, s.master_mask);
    if (s.have_kbc && m.kbc.command_byte() != s.kbc_command) {
        m.port_out(kKbcCommand, kKbcWriteCommandByte);
        m.port_out(kKbcData, s.kbc_command);
    }
}

// Appends the fault line to msgbuf after whatever the module said, as the message service
// would: at most kMsgMax characters, always NUL-terminated.
void append_to_msgbuf(const std::string& text) {
    uint16_t n = wa::get16(wa::msglen.offset);
    if (n > wa::kMsgMax) n = wa::kMsgMax;
    for (char c : text) {
        if (n >= wa::kMsgMax) break;
        wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), static_cast<uint8_t>(c));
        ++n;
    }
    wa::put8(static_cast<uint16_t>(wa::msgbuf.offset + n), 0);
    wa::put16(wa::msglen.offset, n);
}

}  // namespace

void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip) {
    scr_clear();
    crt::printf(kFaultFormat, 7, module.c_str(), cs, ip, why.c_str());
    kbd_get();
}

void xfer_set_module_name(const std::string& name) { g_module_name = name; }
void xfer_set_fault_reporter(FaultReporter reporter) { g_reporter = reporter ? reporter : report_fault_on_screen; }
const std::optional<pc::Where>& xfer_fault_where() { return g_fault_where; }
void xfer_set_call_watcher(CallWatcher watcher) { g_call_watcher = watcher; }

uint16_t xfer(uint16_t startoff, uint16_t startseg, uint16_t record, uint16_t mode) {
    pc::Machine& m = pc::current();
    cpu::Registers& r = m.cpu.r;
    const uint16_t shell_ds = crt::data_segment();
    const uint16_t workarea_seg = wa::segment();
    const uint16_t entry = static_cast<uint16_t>(startseg + (startoff >> 4));

    MachineState saved;
    save_state(m, saved);

    const uint16_t ss = r.ss, sp = r.sp, bp = r.bp;
    m.push16(bp);
    m.push16(shell_ds);
    m.push16(workarea_seg);
    const uint16_t sp_at_return = r.sp;
    m.push16(m.stop_stub().seg);
    m.push16(m.stop_stub().off);
    r.ds = r.es = entry;
    r.dx = record;
    r.bx = mode;
    r.cs = entry;
    r.ip = 0;
    m.cpu.set_flags(0x0202);

    if (m.watchdog_default_ns) m.arm_watchdog(m.watchdog_default_ns, g_module_name);
    std::string fault;
    uint16_t fault_cs = 0, fault_ip = 0;
    g_fault_where.reset();
    if (g_call_watcher) g_call_watcher(true, g_module_name, mode);
    try {
        m.run_guest();
        if (r.ss != ss || r.sp != sp_at_return) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "returned with SS:SP %04X:%04X instead of %04X:%04X", r.ss, r.sp, ss,
                          sp_at_return);
            fault = buf;
            fault_cs = entry;
            fault_ip = 0;
        }
    } catch (const pc::GuestFault& f) {
        fault = f.what();
        fault_cs = f.cs;
        fault_ip = f.ip;
        g_fault_where = f.where;
    }
    if (g_call_watcher) g_call_watcher(false, g_module_name, mode);
    m.disarm_watchdog();

    uint16_t result = r.ax;
    // A stopped module may have left the processor unusable (a shutdown, a vector table moved
    // away): reset it, as the AT's board does after a shutdown, before the registers go back.
    if (!fault.empty()) m.cpu.reset();
    // Put the shell's stack and registers back, whatever the module left.
    r.ss = ss;
    r.sp = sp;
    r.bp = bp;
    r.ds = r.es = shell_ds;
    m.cpu.set_flags(0x0202);
    // Before anything waits for a key: the keyboard, its interrupt and the vectors as they were
    // before the call.
    restore_state(m, saved);
    if (!fault.empty()) {
        if (mode == mode_identify) {
            wa::put8(static_cast<uint16_t>(record + wa::rec::testnum), 0);
        } else {
            char line[160];
            std::snprintf(line, sizeof line, kFaultLine, g_module_name.c_str(), fault_cs, fault_ip, fault.c_str());
            append_to_msgbuf(line);
        }
    }
    // The shell runs with interrupts on: a key that came in as the module returned reaches the
    // BIOS buffer now, before the caller looks at it.
    if (m.guest_depth() == 0) m.service_interrupts();
    if (!fault.empty()) {
        // A byte the module left unread in the keyboard controller (a key its own handler
        // took but never read, a reply to a command) would hold back every key after it, as
        // no interrupt comes for the next one: once the interrupts had their turn, read it
        // away. Keys typed during a test are discarded anyway.
        if (saved.have_kbc && (m.port_in(kKbcCommand) & kKbcOutputFull)) m.port_in(kKbcData);
        g_reporter(g_module_name, fault, fault_cs, fault_ip);
        return result_error;
    }
    return result;
}

}  // namespace kmqt
