// Breakpoints and tracing in the core (debug.h). A breakpoint takes its 4 KB page out of the
// decoded blocks: the loop looks at each instruction there before it runs (loop.inc), blocks of
// the page already decoded are not entered again (recheck()), and the rest runs as ever. A
// tracer turns run() into a sequence of steps. Knows only the Bus.
#include <algorithm>

#include "platform/cpu/ops.h"

namespace kmqt::cpu {

void Cpu::set_breakpoint(uint32_t linear, bool on) {
    linear &= Bus::kMemorySize - 1;
    auto at = std::lower_bound(breakpoints_.begin(), breakpoints_.end(), linear);
    const bool present = at != breakpoints_.end() && *at == linear;
    if (on == present) return;
    if (!bp_pages_) bp_pages_.reset(new uint16_t[Bus::kPages]());
    uint16_t& page = bp_pages_[linear >> Bus::kPageShift];
    if (on) {
        breakpoints_.insert(at, linear);
        if (page++ == 0) ++debug_pages_;
    } else {
        breakpoints_.erase(at);
        if (--page == 0) --debug_pages_;
    }
    // Blocks linked into the page are checked again before they run (recheck()).
    ++epoch_;
}

void Cpu::clear_breakpoints() {
    while (!breakpoints_.empty()) set_breakpoint(breakpoints_.back(), false);
}

bool Cpu::breakpoint_at(uint32_t linear) const {
    return debug_pages_ && bp_pages_[(linear & (Bus::kMemorySize - 1)) >> Bus::kPageShift] &&
           std::binary_search(breakpoints_.begin(), breakpoints_.end(), linear & (Bus::kMemorySize - 1));
}

// The loop's look before an instruction in a page holding breakpoints: true when it stopped.
// The first instruction of a step runs whatever is set at it.
bool Cpu::stop_at_breakpoint(uint32_t linear) {
    if (bp_skip_) {
        bp_skip_ = false;
        return false;
    }
    if (!breakpoint_at(linear)) return false;
    stop(Stop::Breakpoint);
    return true;
}

// run() with a tracer: the same loop one instruction a slice, as step() takes them, each told to
// the tracer first. A slice of one instruction sees what a longer one would: interrupts are only
// taken between slices, and a slice ends anyway where INTR may have risen (a device call).
// (run() has refreshed the cached state.)
Stop Cpu::run_traced(int64_t budget) {
    running_ = true;
    exit_requested_ = false;
    end_ = cycles_ + static_cast<uint64_t>(std::max<int64_t>(budget, 0));
    Stop result;
    for (;;) {
        if (mask_ != bus_.addr_mask) {
            mask_ = bus_.addr_mask;
            code_view();
            ++epoch_;
        }
        if (interrupt_due()) {
            take_interrupt();
            if (stop_ == Stop::Shutdown) {
                result = Stop::Shutdown;
                break;
            }
            if (tracer_) tracer_->step(*this, Tracer::Event::Interrupt, irq_vector_);
        }
        if (halted_) {
            result = Stop::Halt;
            break;
        }
        if (exit_requested_ || cycles_ >= end_) {
            result = Stop::Budget;
            break;
        }
        if (breakpoint_at(base_[CS] + r.ip)) {
            result = Stop::Breakpoint;
            break;
        }
        if (!tracer_) {  // the tracer took itself away: the rest of the budget as ever
            running_ = false;
            return run(static_cast<int64_t>(end_ - cycles_));
        }
        result = traced_slice();
        if (result != Stop::Budget) break;
    }
    running_ = false;
    exit_requested_ = false;
    return result;
}

// One instruction told to the tracer, run whatever breakpoint is at it (the caller looked).
Stop Cpu::traced_slice() {
    tracer_->step(*this, Tracer::Event::Instruction, 0);
    bp_skip_ = true;
    Stop s = slice(true);
    bp_skip_ = false;
    if (faulted_ && tracer_) tracer_->step(*this, Tracer::Event::Exception, fault_vector_);
    return s;
}

}  // namespace kmqt::cpu
