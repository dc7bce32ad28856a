// xfer: the far call into a module image, run on the shell's stack, and the guard that keeps
// a misbehaving module from taking the program down with it.
#include <cstdio>
#include <string>

#include "base/call_gate.h"
#include "base/workarea.h"
#include "platform/dos/crt.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"
#include "base/console.h"

namespace kmqt {

namespace {

std::string g_module_name = "test module";
FaultReporter g_reporter = report_fault_on_screen;

constexpr const char* kFaultFormat = "%cfrom xfer: %s stopped at %04X:%04X: %s\n";

}  // namespace

void report_fault_on_screen(const std::string& module, const std::string& why, uint16_t cs, uint16_t ip) {
    scr_clear();
    crt::printf(kFaultFormat, 7, module.c_str(), cs, ip, why.c_str());
    kbd_get();
}

void xfer_set_module_name(const std::string& name) { g_module_name = name; }
void xfer_set_fault_reporter(FaultReporter reporter) { g_reporter = reporter ? reporter : report_fault_on_screen; }

uint16_t xfer(uint16_t startoff, uint16_t startseg, uint16_t record, uint16_t mode) {
    pc::Machine& m = pc::current();
    cpu::Registers& r = m.cpu.r;
    const uint16_t shell_ds = crt::data_segment();
    const uint16_t workarea_seg = wa::segment();
    const uint16_t entry = static_cast<uint16_t>(startseg + (startoff >> 4));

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
    }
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
    if (!fault.empty()) {
        if (mode == mode_identify) wa::put8(static_cast<uint16_t>(record + wa::rec::testnum), 0);
        g_reporter(g_module_name, fault, fault_cs, fault_ip);
        return result_error;
    }
    return result;
}

}  // namespace kmqt
