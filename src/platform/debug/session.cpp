// The session's run: the stub's look at its connection, the hold while the debugger looks, then
// the CPU for a step or a slice; breakpoints and places reached, watches hit.
#include "platform/debug/session.h"

#include <algorithm>

#include "platform/debug/coverage.h"
#include "platform/debug/gdb_stub.h"
#include "platform/debug/trace.h"

namespace kmqt::debug {

namespace {

constexpr int kSigTrap = 5;

}  // namespace

// Setting the machine's debugger pointer is what attaches the session; of() finds it there again.
Session::Session(pc::Machine& m) : m_(m), watches_(m) { m_.debugger = this; }

// The CPU and the machine hold plain pointers to this object, so they are cleared here. The
// debugger pointer is cleared only if it is still ours, or a session attached later would be cut
// off.
Session::~Session() {
    m_.cpu.set_tracer(nullptr);
    for (uint32_t b : breakpoints_) m_.cpu.set_breakpoint(b, false);
    for (const auto& [at, fn] : places_) m_.cpu.set_breakpoint(at, false);
    if (m_.debugger == this) m_.debugger = nullptr;
}

// Null when the machine has no debugger or one of another class.
Session* Session::of(pc::Machine& m) { return dynamic_cast<Session*>(m.debugger); }

// Switching off flushes first: the last instruction's changes are found by comparing with the
// registers as they are now, before untraced instructions alter them. Call set_trace() before
// this, as it does not update the tracer itself.
void Session::trace_on(bool on) {
    if (trace_ && trace_on_ && !on) trace_->flush();
    trace_on_ = on;
    update_tracer();
}

void Session::coverage_on(bool on) {
    coverage_on_ = on;
    update_tracer();
}

// The CPU goes step by step only while something wants every step.
void Session::update_tracer() {
    // Whatever changes one of these conditions has to call update_tracer() afterwards. A trace
    // that reached its limit no longer counts.
    const bool want =
        (trace_ && trace_on_ && !trace_->full()) || (coverage_ && coverage_on_) || watches_.reads_watched();
    m_.cpu.set_tracer(want ? this : nullptr);
}

void Session::when_reached(uint32_t linear, std::function<void()> fn) {
    places_.emplace(linear, std::move(fn));
    m_.cpu.set_breakpoint(linear, true);
}

// A repeated add succeeds without a second entry, so one removal undoes any number of adds.
bool Session::add_breakpoint(uint32_t linear) {
    if (linear >= pc::Memory::kSize) return false;
    if (std::find(breakpoints_.begin(), breakpoints_.end(), linear) == breakpoints_.end()) {
        breakpoints_.push_back(linear);
        m_.cpu.set_breakpoint(linear, true);
    }
    return true;
}

bool Session::remove_breakpoint(uint32_t linear) {
    auto it = std::find(breakpoints_.begin(), breakpoints_.end(), linear);
    if (it == breakpoints_.end()) return linear < pc::Memory::kSize;  // none there: nothing to do
    breakpoints_.erase(it);
    // Places and the debugger's breakpoints share the CPU's one mark per address; it stays while a
    // place here still waits.
    if (!places_.count(linear)) m_.cpu.set_breakpoint(linear, false);
    return true;
}

void Session::forget_debugger() {
    while (!breakpoints_.empty()) remove_breakpoint(breakpoints_.back());
    watches_.clear();
    held_.reset();
    view_.reset();
    resume_ = Resume::Continue;
    update_tracer();
}

// This only records the reason; the machine stops when serve() runs. The first reason stands, so a
// step's end cannot hide a watch hit, but a fault replaces any other.
void Session::hold(StopReason why) {
    if (!stub_ || !stub_->connected()) return;
    if (!held_ || why.kind == StopReason::Fault) held_ = std::move(why);
}

// Places reached run their actions, once; a breakpoint of the debugger's holds the machine.
void Session::reached(uint32_t linear, bool stepping) {
    auto range = places_.equal_range(linear);
    if (range.first != range.second) {
        // The actions are moved out, and the place and its mark cleared, before any of them runs.
        // An action may then call when_reached() for the same address: it breaks no iterator, and
        // its new mark is not wiped.
        std::vector<std::function<void()>> actions;
        for (auto it = range.first; it != range.second; ++it) actions.push_back(std::move(it->second));
        places_.erase(range.first, range.second);
        if (std::find(breakpoints_.begin(), breakpoints_.end(), linear) == breakpoints_.end())
            m_.cpu.set_breakpoint(linear, false);
        for (auto& fn : actions) fn();
    }
    // When stepping, the machine is about to leave this address; a hold here would be reported in
    // place of the step.
    if (!stepping && std::find(breakpoints_.begin(), breakpoints_.end(), linear) != breakpoints_.end())
        hold({StopReason::Breakpoint, kSigTrap, {}, {}, {}});
}

// Needs a reason in held_ and a stub. The reason is taken out first, so that held_ is free for a
// new one while the stub serves.
void Session::serve() {
    StopReason why = std::move(*held_);
    held_.reset();
    view_ = why.where;
    watches_.set_quiet(true);
    // The machine's clock stands while the debugger holds it (in host time it would jump).
    const bool held = m_.clock_held();
    if (!held) m_.hold_clock(true);
    // The destructor lets the clock go even when the stub throws for a kill. A clock that was
    // already held on entry stays held.
    struct Release {
        pc::Machine& m;
        bool held;
        ~Release() {
            if (!held) m.hold_clock(false);
        }
    } release{m_, held};
    resume_ = stub_->serve(*this, why);
    watches_.set_quiet(false);
    view_.reset();
    // Looked up only now, as the debugger may have moved CS:IP or changed its breakpoints during
    // the hold.
    step_first_ = m_.cpu.breakpoint_at(pc::linear(m_.cpu.r.cs, m_.cpu.r.ip));
    update_tracer();
}

// The order matters: the connection is looked at, then watch hits left from before, then a hold is
// served, and its answer in resume_ decides between one step and a slice.
cpu::Stop Session::run(pc::Machine& m, int64_t budget) {
    cpu::Cpu& c = m.cpu;
    if (stub_) stub_->poll(*this);
    if (std::optional<WatchHit> hit = watches_.take()) hold({StopReason::Watch, kSigTrap, *hit, {}, {}});
    if (held_) serve();
    if (resume_ == Resume::Step) {
        // A step request is good for one instruction; the next hold sets it anew.
        resume_ = Resume::Continue;
        reached(pc::linear(c.r.cs, c.r.ip), true);
        const cpu::Stop s = c.step();
        step_first_ = false;
        std::optional<WatchHit> hit = watches_.take();
        if (hit)
            hold({StopReason::Watch, kSigTrap, *hit, {}, {}});
        else
            hold({StopReason::Step, kSigTrap, {}, {}, {}});
        return s;
    }
    if (step_first_) {  // the instruction held at runs first, or the breakpoint stops it again
        step_first_ = false;
        const cpu::Stop s = c.step();
        // A watch hit is not lost by this early return: the next run() takes it at its start.
        if (s != cpu::Stop::Budget) return s;
        if (std::optional<WatchHit> hit = watches_.take()) {
            hold({StopReason::Watch, kSigTrap, *hit, {}, {}});
            return s;
        }
        // The step is charged to the slice: 100 leaves 99, while 1 would leave 0 and is raised to
        // 1 so that the CPU still gets a budget.
        budget = std::max<int64_t>(budget - 1, 1);
    }
    const cpu::Stop s = c.run(budget);
    // The caller sees an ordinary end of slice; a hold recorded by reached() is served at the next
    // run().
    if (s == cpu::Stop::Breakpoint) {
        reached(pc::linear(c.r.cs, c.r.ip), false);
        return cpu::Stop::Budget;
    }
    if (std::optional<WatchHit> hit = watches_.take()) hold({StopReason::Watch, kSigTrap, *hit, {}, {}});
    return s;
}

void Session::faulted(pc::Machine&, const pc::GuestFault& fault) {
    if (last_fault_ == &fault || !stub_ || !stub_->connected()) return;  // told once, at the innermost call
    last_fault_ = &fault;
    const std::string what = fault.what();
    // The signal is picked from the fault's wording, so rewording those messages changes what the
    // debugger is told. Anything unmatched stays 11.
    int signal = 11;                                                 // SIGSEGV
    if (what.find("divide error") != std::string::npos) signal = 8;  // SIGFPE
    if (what.find("invalid opcode") != std::string::npos || what.find("unsupported") != std::string::npos)
        signal = 4;  // SIGILL
    hold({StopReason::Fault, signal, {}, fault.where, what});
    // Served here and not at the next run(), with the registers of the faulting instruction as the
    // debugger's view.
    serve();
}

void Session::step(const cpu::Cpu& c, Event event, uint8_t vector) {
    if (event == Event::Instruction) {
        watches_.before_instruction(c);
        if (coverage_ && coverage_on_) coverage_->ran(pc::linear(c.r.cs, c.r.ip));
    }
    if (trace_ && trace_on_) {
        trace_->step(c, event, vector);
        // Once the limit is reached the CPU may stop going step by step, unless coverage or a read
        // watch still needs it.
        if (trace_->full()) update_tracer();
    }
}

bool Session::debugger_attached() const { return stub_ && stub_->connected(); }

void catch_int3(pc::Machine& m, std::function<void(const pc::Where&)> report) {
    const uint16_t call = m.add_host_call("int 3 (debugger)", [report = std::move(report)](pc::Machine& mm) {
        pc::Where w = pc::where_before_interrupt(mm.cpu, mm.mem.data());
        if (Session* s = Session::of(mm); s && s->debugger_attached()) {
            // Putting back the registers from before the interrupt undoes its stack frame, as an
            // IRET would; the flags are set separately.
            mm.cpu.r = w.r;
            mm.cpu.set_flags(w.flags);
            s->hold({StopReason::Trap, kSigTrap, {}, {}, {}});
            return;
        }
        // The INT 3 itself: one byte back (CC) or two (CD 03).
        const uint32_t at = pc::linear(w.r.cs, w.r.ip);
        // The byte before the return address tells the two forms apart. Returning to 0105h, CC at
        // 0104h gives 0104h; with CD 03 that byte is 03, giving 0103h. The cast keeps IP within 16
        // bits.
        w.r.ip = static_cast<uint16_t>(w.r.ip - (mm.mem.data()[(at - 1) & (pc::Memory::kSize - 1)] == 0xCC ? 1 : 2));
        if (report) report(w);
    });
    m.set_vector(3, m.interrupt_stub(call));
}

}  // namespace kmqt::debug
