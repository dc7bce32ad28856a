// far_call: the far call into a module on the program's stack, under the guard, stopping a
// module that faults or returns with the stack moved, and putting the caller's registers back.
#include <cstdio>
#include <string>

#include "platform/dos/call_guard.h"
#include "platform/dos/crt.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::crt {

namespace {
constexpr uint16_t kFlagsInterruptsOn = 0x0202;
FarCallWatcher g_watcher = nullptr;
std::optional<pc::Where> g_last_fault_where;
}  // namespace

void set_far_call_watcher(FarCallWatcher watcher) { g_watcher = watcher; }
const std::optional<pc::Where>& last_fault_where() { return g_last_fault_where; }

FarReturn far_call(const FarCall& call) {
    pc::Machine& m = pc::current();
    cpu::Registers& r = m.cpu.r;
    const uint16_t caller_ds = r.ds, caller_es = r.es;

    CallGuard guard(m);

    const uint16_t ss = r.ss, sp = r.sp, bp = r.bp;
    m.push16(bp);
    for (uint16_t word : call.pushed) m.push16(word);
    const uint16_t sp_at_return = r.sp;
    m.push16(m.stop_stub().seg);
    m.push16(m.stop_stub().off);
    r.ds = call.ds;
    r.es = call.es;
    r.dx = call.dx;
    r.bx = call.bx;
    r.cs = call.entry.seg;
    r.ip = call.entry.off;
    m.cpu.set_flags(kFlagsInterruptsOn);

    if (m.watchdog_default_ns) m.arm_watchdog(m.watchdog_default_ns, call.name);
    FarReturn out;
    if (g_watcher) g_watcher(call, nullptr);
    try {
        m.run_guest();
        if (r.ss != ss || r.sp != sp_at_return) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "returned with SS:SP %04X:%04X instead of %04X:%04X", r.ss, r.sp, ss,
                          sp_at_return);
            out.fault = buf;
            out.fault_at = call.entry;
        }
    } catch (const pc::GuestFault& f) {
        out.fault = f.what();
        out.fault_at = {f.cs, f.ip};
        out.fault_where = f.where;
    }
    m.disarm_watchdog();

    out.ax = r.ax;
    // A stopped module may have left the processor unusable (a shutdown, a vector table moved
    // away): reset it, as the AT's board does after a shutdown, before the registers go back.
    if (!out.fault.empty()) m.cpu.reset();
    // The caller's stack and registers back, whatever the module left.
    r.ss = ss;
    r.sp = sp;
    r.bp = bp;
    r.ds = caller_ds;
    r.es = caller_es;
    m.cpu.set_flags(kFlagsInterruptsOn);
    // Before anything waits for a key: the keyboard, its interrupt and the vectors as they were
    // before the call, and everything else the guard keeps.
    out.put_back = guard.restore(call.name);
    // The program runs with interrupts on: a key that came in as the module returned reaches the
    // BIOS buffer now, before the caller looks at it; a tick still on its way is counted.
    if (m.guest_depth() == 0) m.service_interrupts();
    for (std::string& note : guard.restore_time()) out.put_back.push_back(std::move(note));
    // Once the interrupts had their turn; keys typed during a test are discarded anyway.
    if (!out.fault.empty()) guard.drain_keyboard_controller();
    g_last_fault_where = out.fault_where;
    if (g_watcher) g_watcher(call, &out);
    return out;
}

}  // namespace kmqt::crt
