// The debugger attached to a machine (pc::Debugger): it takes the CPU's slices, holds the
// machine for a GDB stub before an instruction (a breakpoint, a step done, a watch, Ctrl-C, a
// fault, INT 3), feeds the trace, the coverage counts and the read watches step by step while
// any wants them, and runs actions where the program reaches a place (the trace's start, a
// module's entry). A machine with no session runs as if none of this existed.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu/debug.h"
#include "platform/debug/monitor.h"
#include "platform/debug/watchpoints.h"
#include "platform/pc/debugger.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::debug {

class CpuTrace;
class Coverage;
class GdbStub;

// Why the machine holds for the debugger, as the stub tells it.
struct StopReason {
    enum Kind { Attached, Step, Breakpoint, Watch, Interrupted, Trap, Fault } kind = Attached;
    int signal = 5;                  // SIGTRAP, SIGINT, SIGSEGV, SIGFPE, SIGILL
    WatchHit watch{};                // Watch
    std::optional<pc::Where> where;  // Fault: the registers as at the faulting instruction
    std::string what;                // Fault: the fault's text
};

// What the debugger asks the machine to do next.
enum class Resume { Continue, Step };

class Session final : public pc::Debugger, public cpu::Tracer {
public:
    explicit Session(pc::Machine& m);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // The session attached to `m`, if any.
    static Session* of(pc::Machine& m);

    pc::Machine& machine() { return m_; }
    Monitor& monitor() { return monitor_; }
    Watchpoints& watches() { return watches_; }

    // The trace and the coverage counts, fed while on.
    void set_trace(CpuTrace* trace) { trace_ = trace; }
    void trace_on(bool on);
    bool trace_is_on() const { return trace_on_; }
    void set_coverage(Coverage* coverage) { coverage_ = coverage; }
    void coverage_on(bool on);

    // `fn` runs once, when an instruction at `linear` is about to run.
    void when_reached(uint32_t linear, std::function<void()> fn);

    // The GDB stub; null: none.
    void set_stub(GdbStub* stub) { stub_ = stub; }
    GdbStub* stub() const { return stub_; }
    bool debugger_attached() const;
    // The machine holds for the debugger before the next instruction.
    void hold(StopReason why);
    // The registers the debugger sees: the machine's, or those of a fault it holds at.
    const std::optional<pc::Where>& fault_view() const { return view_; }

    // The debugger's breakpoints, by linear address.
    bool add_breakpoint(uint32_t linear);
    bool remove_breakpoint(uint32_t linear);
    const std::vector<uint32_t>& breakpoints() const { return breakpoints_; }
    // The debugger went: its breakpoints and watches go with it.
    void forget_debugger();

    // pc::Debugger
    cpu::Stop run(pc::Machine& m, int64_t budget) override;
    void faulted(pc::Machine& m, const pc::GuestFault& fault) override;
    // cpu::Tracer
    void step(const cpu::Cpu& c, Event event, uint8_t vector) override;

private:
    void update_tracer();
    void reached(uint32_t linear, bool stepping);
    void serve();

    pc::Machine& m_;
    Monitor monitor_;
    Watchpoints watches_;
    CpuTrace* trace_ = nullptr;
    bool trace_on_ = false;
    Coverage* coverage_ = nullptr;
    bool coverage_on_ = false;
    GdbStub* stub_ = nullptr;
    std::vector<uint32_t> breakpoints_;  // the debugger's
    std::multimap<uint32_t, std::function<void()>> places_;
    std::optional<StopReason> held_;
    std::optional<pc::Where> view_;
    Resume resume_ = Resume::Continue;
    bool step_first_ = false;  // the machine stands at a breakpoint it was held at
    const void* last_fault_ = nullptr;
};

// INT 3 reaches the debugger instead of the BIOS's IRET. With a session whose debugger is
// attached, the machine returns from the interrupt and holds at the instruction after the
// INT 3, as a debugger that took the vector would leave it; else `report` hears where the
// INT 3 was, and the module goes on.
void catch_int3(pc::Machine& m, std::function<void(const pc::Where&)> report);

}  // namespace kmqt::debug
