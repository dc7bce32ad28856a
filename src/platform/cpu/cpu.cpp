// The public face of the core: reset, run/step with interrupt and trap handling between
// instructions, and interrupt delivery. Knows only the Bus.
#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

#include "platform/cpu/host_call.h"
#include "platform/cpu/ops.h"
#include "platform/cpu/translate.h"

namespace kmqt::cpu {

Cpu::Cpu(Bus& bus)
    : bus_(bus),
      blocks_(static_cast<Block*>(std::calloc(1u << kBlockBits, sizeof(Block)))),
      smc_strikes_(new uint8_t[Bus::kPages]()),
      smc_cool_(new uint16_t[Bus::kPages]()) {
    static_assert(std::is_trivially_default_constructible_v<Block>, "blocks live in zeroed memory");
    set_engine(fastest_engine());
    reset();
}

Cpu::~Cpu() = default;

// The web page's interpreter runs faster alone than with the blocks (the JavaScript engine
// compiles its one loop better than two); elsewhere the translator where the host has it.
Cpu::Engine Cpu::fastest_engine() {
#ifdef __EMSCRIPTEN__
    return Engine::Interpreter;
#else
    return Translator::available() ? Engine::Translator : Engine::Blocks;
#endif
}

void Cpu::set_engine(Engine e) {
    if (!blocks_) e = Engine::Interpreter;  // without the table the interpreter runs alone
    if (e == Engine::Translator && !Translator::available()) e = Engine::Blocks;
    if (engine_ == Engine::Translator && e != Engine::Translator) forget_translations();
    if (e == Engine::Translator && !translator_) {
        translator_ = Translator::make(*this);
        if (!translator_) e = Engine::Blocks;  // no memory the host lets run as code
    }
    engine_ = e;
    blocks_on_ = e != Engine::Interpreter;
}

// Gives every translated block its uops' own handlers back and drops the host code.
void Cpu::forget_translations() {
    if (!translator_) return;
    for (unsigned i = 0; i < (1u << kBlockBits); ++i) {
        Block& b = blocks_[i];
        for (unsigned t = 0; t < b.ntranslated; ++t) b.uops[b.translated[t].first].run = b.translated[t].handler;
        b.ntranslated = 0;
    }
    translator_->forget();
}

// A block just decoded, into host code (`entry`: the loop's handler that runs it). Not on a
// page whose code has changed under its blocks: code that rewrites itself would be translated
// again at every change, and runs as uops (or interpreted windows) for less.
void Cpu::translate(Block& b, const void* entry) {
    if (smc_strikes_[b.phys >> Bus::kPageShift]) return;
    if (translator_->full()) forget_translations();
    translator_->translate(b, entry);
}

void Cpu::reset() {
    r = Registers{};
    r.cs = 0xF000;
    r.ip = 0xFFF0;
    fl_ = 0x0002;
    lf_.set_word(0);
    msw_ = 0xFFF0;
    idt_base_ = 0;
    idt_limit_ = 0x3FF;
    gdt_base_ = 0;
    gdt_limit_ = 0;
    halted_ = shadow_ = in_nmi_ = rep_resumes_ = false;
    fixups_ = 0;
    rep_ = 0;
    refresh();
}

// Real mode keeps FLAGS bits 12-15 at zero: IOPL and NT only take effect in protected mode
// and POPF/IRET cannot set them here.
uint16_t Cpu::flags() const { return static_cast<uint16_t>(fl_ | lf_.word()); }

void Cpu::set_flags(uint16_t value) {
    fl_ = static_cast<uint16_t>((value & (kTF | kIF | kDF)) | 0x0002);
    lf_.set_word(value);
}

void Cpu::set_flags_word(uint16_t value) {
    uint16_t before = fl_;
    set_flags(value);
    // A pending interrupt may now be taken, or single-stepping starts or stops. (INTR can
    // only rise in a device call, and those end the loop by themselves.)
    if (((fl_ & ~before) & kIF && bus_.irq_pending) || ((fl_ ^ before) & kTF)) event();
}

uint16_t Cpu::msw() const { return msw_; }
uint64_t Cpu::cycles() const { return cycles_; }
uint64_t Cpu::instructions() const { return instructions_; }
bool Cpu::halted() const { return halted_; }
uint16_t Cpu::host_call() const { return host_call_; }
const char* Cpu::unsupported_reason() const { return unsupported_; }

void Cpu::set_host_call_window(uint32_t lo, uint32_t hi) {
    host_lo_ = lo;
    host_hi_ = hi;
}

void Cpu::request_exit() {
    if (!running_) return;
    exit_requested_ = true;
    event();
}

[[gnu::always_inline]] inline void Cpu::refresh() {
    // The host may have written anywhere since the last run, unless it reports its writes;
    // a new view of memory (the A20 gate moved) makes other bytes code.
    if (!host_writes_reported_ || mem_ != bus_.mem || mask_ != bus_.addr_mask) ++epoch_;
    mem_ = bus_.mem;
    writable_ = bus_.page_writable;
    checked_ = bus_.page_checked;
    mask_ = bus_.addr_mask;
    for (unsigned i = 0; i < 4; ++i) base_[i] = uint32_t(r.s[i]) << 4;
    data_base_ = base_[DS];
    stack_base_ = base_[SS];
    fixups_ = 0;
    rep_ = 0;
    code_view();
}

void Cpu::interrupt(uint8_t vector) {
    refresh();
    deliver(vector, r.ip);
    if (tracer_) [[unlikely]]
        tracer_->step(*this, Tracer::Event::HostInterrupt, vector);
}

void Cpu::write_slow(uint32_t addr, uint8_t v) {
    bus_.write_slow(addr, v);
    after_bus_call();
}

void Cpu::after_bus_call() {
    if (mask_ != bus_.addr_mask) {  // an OUT may have moved the A20 gate
        mask_ = bus_.addr_mask;
        code_view();
        ++epoch_;
    }
    if (!host_writes_reported_) ++epoch_;  // a device may have written memory
    event();                               // and may now request an interrupt
}

void Cpu::unsupported(const char* why) {
    unsupported_ = why;
    r.ip = start_ip_;
    clk(1);
    stop(Stop::Unsupported);
}

// Faults on the 286 are restartable: the pushed IP is that of the faulting instruction,
// prefixes included (the 8086 pushed the next instruction's IP for a divide error).
void Cpu::fault(uint8_t vector) {
    r.ip = start_ip_;
    faulted_ = true;
    fault_vector_ = vector;
    deliver(vector, start_ip_);
}

// INT n, INT 3, INTO. When the handler begins with a host call and nothing may observe the
// boundary between the two (no single-stepping, the trap flag clear before the INT), the host
// call is taken at once: the machine's services are handlers of exactly that form.
void Cpu::raise(uint8_t vector, uint16_t ip) {
    bool trap = fl_ & kTF;
    if (!deliver(vector, ip) || trap || single_) return;
    uint32_t at = base_[CS] + r.ip;
    if (!in_host_window(at) || r.ip > 0xFFFB) return;
    if (rd8(at) != kHostCallOp0 || rd8(at + 1) != kHostCallOp1) return;
    host_call_ = rd16(at + 2);
    r.ip = static_cast<uint16_t>(r.ip + 4);
    ++instructions_;
    clk(4);
    stop(Stop::HostCall);
}

// The real-mode interrupt sequence through the IDT register (base 0, limit 3FFh after reset;
// LIDT moves it). A vector beyond the limit, or a frame that would put a word at SS:FFFFh,
// is a fault during delivery: #8, and a fault while delivering #8 shuts the processor down.
bool Cpu::deliver(uint8_t vector, uint16_t ip) {
    rep_resumes_ = false;  // an interrupt between: the string starts again when it returns
    if (4u * vector + 3 > idt_limit_ || ((r.sp & 1) && r.sp < 6)) [[unlikely]]
        return deliver_slow(vector, ip);
    uint16_t sp = r.sp;
    uint32_t ss = base_[SS];
    uint32_t f = (ss + sp - 6) & mask_;
    if (sp >= 6 && (f & 0xFFF) <= 0xFFA && writable_[f >> Bus::kPageShift] && !code_lines_[f >> kCodeLineShift] &&
        !code_lines_[(f + 5) >> kCodeLineShift]) [[likely]] {
        // The whole frame in one writable page and clear of code: one store.
        const uint16_t frame[3] = {ip, r.cs, flags()};
        std::memcpy(mem_ + f, frame, sizeof frame);
    } else {
        wr16(ss + static_cast<uint16_t>(sp - 2), flags());
        wr16(ss + static_cast<uint16_t>(sp - 4), r.cs);
        wr16(ss + static_cast<uint16_t>(sp - 6), ip);
    }
    r.sp = static_cast<uint16_t>(sp - 6);
    fl_ &= static_cast<uint16_t>(~(kIF | kTF));
    uint32_t a = idt_base_ + 4u * vector;
    uint16_t new_ip = rd16(a);
    load_seg(CS, rd16(a + 2));
    r.ip = new_ip;
    halted_ = false;
    clk(2);
    return true;
}

bool Cpu::deliver_slow(uint8_t vector, uint16_t ip) {
    unsigned v = vector;
    for (;;) {
        bool vector_ok = 4u * v + 3 <= idt_limit_;
        bool stack_ok = !(r.sp & 1) || r.sp >= 6;
        if (vector_ok && stack_ok) break;
        if (v == 8) {
            clk(1);
            stop(Stop::Shutdown);
            return false;
        }
        v = 8;
        fault_vector_ = 8;
        ip = start_ip_;
    }
    push(flags());
    push(r.cs);
    push(ip);
    fl_ &= static_cast<uint16_t>(~(kIF | kTF));
    uint32_t a = idt_base_ + 4 * v;
    uint16_t new_ip = rd16(a);
    load_seg(CS, rd16(a + 2));
    r.ip = new_ip;
    halted_ = false;
    clk(2);
    return true;
}

bool Cpu::interrupt_due() const {
    return !shadow_ && (((fl_ & kIF) && bus_.irq_pending) || (bus_.nmi_pending && !in_nmi_));
}

// The bus hears of the read; what it raises (the NMI) is taken after this instruction. Const
// because the reads are: only the loop's limit changes.
void Cpu::note_read(uint32_t phys) const {
    if (!checked_[phys >> Bus::kPageShift]) return;
    bus_.read_checked(phys);
    if (bus_.nmi_pending) const_cast<Cpu*>(this)->event();
}

// The NMI comes before a maskable interrupt that waits at the same boundary.
void Cpu::take_nmi() {
    bus_.nmi_pending = false;
    in_nmi_ = true;
    clk(21);
    deliver(2, r.ip);
}

void Cpu::take_interrupt() {
    if (bus_.nmi_pending && !in_nmi_) return take_nmi();
    uint8_t v = bus_.acknowledge_interrupt();
    irq_vector_ = v;
    if (!host_writes_reported_) ++epoch_;  // a device was called
    clk(21);
    deliver(v, r.ip);
}

// One pass of the loop between instruction boundaries. With `one`, with TF set, or right
// after an instruction that holds interrupts off, exactly one instruction runs.
Stop Cpu::slice(bool one) {
    stop_ = Stop::Budget;
    bool trap = fl_ & kTF;
    bool single = one || trap || shadow_;
    single_ = single;
    shadow_ = false;
    faulted_ = false;
    limit_ = single ? cycles_ + 1 : end_;
    execute();
    // The single-step trap follows the instruction that began with TF set, unless it faulted
    // (the fault handler runs first, with TF clear) or it set an interrupt shadow (MOV SS:
    // the trap comes after the next instruction). After INT n the trap is taken with the
    // handler's address pushed, as on the 8086: the handler itself runs untrapped. A host
    // call returns to the host untrapped.
    if (trap && !faulted_ && !shadow_ && stop_ == Stop::Budget) deliver(1, r.ip);
    return stop_;
}

Stop Cpu::run(int64_t budget) {
    refresh();
    if (tracer_) [[unlikely]]
        return run_traced(budget);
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
        }
        if (halted_) {
            result = Stop::Halt;
            break;
        }
        if (exit_requested_ || cycles_ >= end_) {
            result = Stop::Budget;
            break;
        }
        result = slice(false);
        if (result != Stop::Budget) break;
    }
    after_host_call_ = result == Stop::HostCall;
    running_ = false;
    exit_requested_ = false;
    return result;
}

Stop Cpu::step() {
    refresh();
    running_ = true;
    exit_requested_ = false;
    end_ = std::numeric_limits<uint64_t>::max();
    Stop result = Stop::Budget;
    stop_ = Stop::Budget;
    if (interrupt_due()) {
        take_interrupt();
        result = stop_;
        if (tracer_ && result != Stop::Shutdown) tracer_->step(*this, Tracer::Event::Interrupt, irq_vector_);
    } else if (halted_) {
        result = Stop::Halt;
    } else if (tracer_) {
        result = traced_slice();
    } else {
        bp_skip_ = true;  // a step runs the instruction it starts at, breakpoint or not
        result = slice(true);
    }
    bp_skip_ = false;
    running_ = false;
    exit_requested_ = false;
    return result;
}

}  // namespace kmqt::cpu
