// The 80286 in real mode: registers, the interpreter loop and interrupt entry.
// Knows only its Bus; no PC, BIOS or DOS knowledge belongs here.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/cpu/block.h"
#include "platform/cpu/bus.h"
#include "platform/cpu/debug.h"
#include "platform/cpu/flags.h"

namespace kmqt::cpu {

// Register file. Word registers in encoding order (AX CX DX BX SP BP SI DI) so that the ModRM
// reg field indexes them; segment registers in encoding order (ES CS SS DS).
struct Registers {
    union {
        uint16_t w[8];
        struct {
            uint16_t ax, cx, dx, bx, sp, bp, si, di;
        };
    };
    union {
        uint16_t s[4];
        struct {
            uint16_t es, cs, ss, ds;
        };
    };
    uint16_t ip;

    // Byte registers in encoding order AL CL DL BL AH CH DH BH.
    uint8_t& b(unsigned i) { return reinterpret_cast<uint8_t*>(w)[((i & 3) << 1) | (i >> 2)]; }
    // Writes a byte register as a store of its whole word: a word read of the register soon
    // after (MOV AL, ...; ADD DX, AX) then gets the value forwarded from the store, where a
    // byte store would make the host CPU wait for it.
    void set_b(unsigned i, uint8_t v) {
        unsigned shift = (i >> 2) * 8;
        uint16_t& x = w[i & 3];
        x = static_cast<uint16_t>((x & ~(0xFFu << shift)) | (unsigned(v) << shift));
    }
    uint8_t& al() { return b(0); }
    uint8_t& cl() { return b(1); }
    uint8_t& dl() { return b(2); }
    uint8_t& bl() { return b(3); }
    uint8_t& ah() { return b(4); }
    uint8_t& ch() { return b(5); }
    uint8_t& dh() { return b(6); }
    uint8_t& bh() { return b(7); }
};

// FLAGS bits.
enum Flag : uint16_t {
    kCF = 0x0001,
    kPF = 0x0004,
    kAF = 0x0010,
    kZF = 0x0040,
    kSF = 0x0080,
    kTF = 0x0100,
    kIF = 0x0200,
    kDF = 0x0400,
    kOF = 0x0800,
};

// Why run() or step() handed control back.
enum class Stop : uint8_t {
    Budget,       // the cycle budget is spent, or request_exit() was called
    HostCall,     // the host-call opcode ran inside the host-call window; see host_call()
    Halt,         // HLT: waiting for an interrupt (IP is past the HLT)
    Shutdown,     // a fault while delivering a fault: the processor shut down
    Unsupported,  // an instruction that would leave real mode (see unsupported_reason())
    Breakpoint,   // run() reached a breakpoint: CS:IP is at it, the instruction not yet run
};

class Translator;

class Cpu {
    friend class Translator;

public:
    explicit Cpu(Bus& bus);

    // Processor reset: CS:IP = F000:FFF0 (the bus's job to alias that to the reset vector),
    // FLAGS = 0002h, MSW = FFF0h, other registers 0.
    void reset();

    // Runs until `budget` cycles have been spent or something needs the host.
    Stop run(int64_t budget);
    // Exactly one instruction (prefixes included), or the delivery of one pending interrupt.
    Stop step();
    // Makes a running run() return Stop::Budget at the next instruction boundary. Called from
    // the CPU's own thread, i.e. from a Bus callback; outside run() it does nothing.
    void request_exit();

    // Registers may be read and written freely between run()/step() calls.
    Registers r{};
    uint16_t flags() const;
    void set_flags(uint16_t value);
    uint16_t msw() const;

    // The INT sequence, as if INT n had executed now: push FLAGS, CS, IP; clear IF and TF;
    // load CS:IP from the vector table. Used for hardware interrupts and by host code.
    void interrupt(uint8_t vector);

    // Decoded blocks must never outlive the bytes they came from. By default the CPU assumes
    // host code may have written guest memory anywhere before each run and during each device
    // call, and checks every block again after them. Host code that reports each write it
    // makes to guest memory through host_wrote() (the PC's Memory does) turns that off: blocks
    // then stay trusted across host calls and device calls, and only those over bytes
    // reported written are checked again.
    void set_host_writes_reported(bool on) { host_writes_reported_ = on; }
    // Host code wrote physical memory [phys, phys + n).
    void host_wrote(uint32_t phys, uint32_t n) {
        if (!n) return;
        uint32_t last = (phys + n - 1) & (Bus::kMemorySize - 1);
        for (uint32_t line = (phys & (Bus::kMemorySize - 1)) >> kCodeLineShift;; ++line) {
            code_written(line << kCodeLineShift);
            if (line == last >> kCodeLineShift || line == kCodeLines - 1) break;
        }
    }

    // The host-call opcode (0F FF followed by a 16-bit number, undefined on the 286) is a host
    // call only when it executes at a linear address in [lo, hi); elsewhere it is #UD.
    void set_host_call_window(uint32_t lo, uint32_t hi);
    uint16_t host_call() const;  // number of the host call that stopped run()/step()
    const char* unsupported_reason() const;

    // Cycles executed since construction; a device called back during an instruction sees the
    // count at that instruction's start.
    uint64_t cycles() const;
    uint64_t instructions() const;  // executed since construction, as of the last return
    bool halted() const;            // in HLT until an interrupt arrives

    // Beyond the core contract: the next instruction runs before any interrupt (after STI,
    // MOV SS, POP SS).
    bool interrupt_shadow() const { return shadow_; }
    // How instructions run: one at a time through the interpreter (the reference), as decoded
    // blocks of uops, or as those blocks translated into host code where the host allows.
    // All must agree: the conformance runner, the engine tests and the benchmark compare them.
    // A new Cpu runs the fastest engine of its host (fastest_engine()); one the host lacks
    // falls back to the next.
    enum class Engine : uint8_t { Interpreter, Blocks, Translator };
    void set_engine(Engine e);
    Engine engine() const { return engine_; }
    static Engine fastest_engine();
    // Blocks (on) or the interpreter alone (off).
    void set_decoded_blocks(bool on) { set_engine(on ? Engine::Blocks : Engine::Interpreter); }
    const BlockStats& block_stats() const { return stats_; }
    ~Cpu();

    // Debugging (debug.h, debug.cpp), between run()/step() calls. run() stops with
    // Stop::Breakpoint before an instruction whose linear address (CS x 16 + IP, whatever the
    // pair) is set here; step() runs the instruction it starts at, breakpoint or not. Only the
    // 4 KB pages holding breakpoints leave the decoded blocks.
    void set_breakpoint(uint32_t linear, bool on);
    void clear_breakpoints();
    bool breakpoint_at(uint32_t linear) const;
    // While a tracer is set, run() goes one step at a time and tells it of each (null: none).
    void set_tracer(Tracer* tracer) { tracer_ = tracer; }
    Tracer* tracer() const { return tracer_; }

private:
    struct ModRM;
    enum Seg : uint8_t { ES = 0, CS = 1, SS = 2, DS = 3 };
    // Per-instruction state the loop's slow path undoes after the instruction.
    enum Fixup : uint8_t { kPrefixed = 1, kRedirected = 2, kFallback = 4, kStale = 8 };

    // Instruction cursors. The loop keeps IP and the cycle count in a Hot (registers); code
    // outside the loop works on the members through a Cur. Helpers that fetch, clock or
    // fault take either.
    struct Hot {
        uint16_t ip;
        uint16_t start;  // IP of the instruction's first byte
        uint16_t iplim;  // instructions from here on go through the careful fetch
        uint64_t cyc;
        uintptr_t code;  // host address of CS:0000 (of a copy, near the segment end)
    };
    struct Cur {
        uint16_t& ip;
        uint64_t& cyc;
    };
    Cur cur() { return {r.ip, cycles_}; }
    Hot hot() const;
    void code_view();
    void sync(const Hot& h);

    // Loop and events (cpu.cpp, exec.cpp).
    void refresh();  // run()/step() entry: rebuild cached state
    Stop slice(bool one);
    void execute();           // instructions while cycles_ < limit_
    void loop_blocks();       // the loop with decoded blocks (exec.cpp)
    void loop_interpreter();  // and without
    bool prefix(Hot& h, uint8_t& op);
    bool redirect(Hot& h);
    void hold(Fixup f);
    static constexpr unsigned kSmcWindow = 4096;
    static constexpr unsigned kEntryWindow = 64;  // cycles interpreted first after a host call
    bool after_host_call_ = false;
    static constexpr unsigned kHandlerWindow = 2048;  // cycles interpreted after a guest INT
    void end_fixups(Hot& h);
    void decode(Block& b, uint32_t linear, uint16_t ip, uint32_t phys, const void* const* labels);
    bool block_current(const Block& b) const;
    bool recheck(Block& b, uint32_t linear);
    void mark_code(const Block& b);
    bool smc_page(uint32_t phys);
    void smc_strike(uint32_t phys);
    template <class T>
    void block_store(uint64_t now, uint32_t lin, T v);
    void block_push(uint64_t now, uint16_t v);
    // A write to a line marked as holding code starts a new epoch and clears the mark: data
    // stored where code once ran costs one epoch, not one per store. A block trusted again
    // marks its lines again (mark_code()), so every block trusted in the current epoch has
    // its lines marked.
    void code_written(uint32_t phys) {
        uint8_t& mark = code_lines_[phys >> kCodeLineShift];
        if (mark) [[unlikely]] {
            mark = 0;
            ++epoch_;
        }
    }
    unsigned insn_length(uint16_t ip) const;
    bool interrupt_due() const;
    void take_interrupt();
    void take_nmi();
    void fault(uint8_t vector);               // restartable: IP back at the instruction
    void raise(uint8_t vector, uint16_t ip);  // INT n, INTO: push `ip`
    bool deliver(uint8_t vector, uint16_t ip);
    bool deliver_slow(uint8_t vector, uint16_t ip);
    void stop(Stop why) {
        stop_ = why;
        event();
    }
    void event() { limit_ = held_limit_ = 0; }  // leave the loop after this instruction
    void unsupported(const char* why);
    // Debugging (debug.cpp): the loop's look at a page holding breakpoints, and run() and
    // step() with a tracer.
    bool stop_at_breakpoint(uint32_t linear);
    Stop run_traced(int64_t budget);
    Stop traced_slice();
    void clk(unsigned n) { cycles_ += n; }
    void set_flags_word(uint16_t value);  // POPF/IRET
    void after_bus_call();
    void write_slow(uint32_t addr, uint8_t v);
    template <class F>
    void cold(Hot& h, F f);  // runs out-of-line code on the members

    // Memory (access.h). Linear = segment base + offset; the A20 mask applies per byte.
    uint8_t rd8(uint32_t lin) const {
        uint32_t a = lin & mask_;
        if (checked_) [[unlikely]]
            note_read(a);
        return mem_[a];
    }
    void note_read(uint32_t phys) const;  // a data read the bus may want to hear of
    uint16_t rd16(uint32_t lin) const;
    void wr8(uint32_t lin, uint8_t v);
    void wr16(uint32_t lin, uint16_t v);
    template <class T>
    T rd(uint32_t lin) const;
    template <class T>
    void wr(uint32_t lin, T v);
    template <class H>
    uint8_t fetch8(H& h);
    template <class H>
    uint16_t fetch16(H& h);
    template <class H>
    void clk(H& h, unsigned n) {
        h.cyc += n;
    }
    template <class H>
    void fault(H& h, uint8_t vector);
    template <class H>
    bool stack_room(H& h, unsigned words);  // else #13 and false
    template <class H>
    bool stack_avail(H& h, unsigned words);  // else #13 and false
    template <class H>
    ModRM modrm(H& h);
    uint8_t fetch8() {
        Cur h = cur();
        return fetch8(h);
    }
    uint16_t fetch16() {
        Cur h = cur();
        return fetch16(h);
    }
    ModRM modrm();
    bool stack_room(unsigned words) {
        Cur h = cur();
        return stack_room(h, words);
    }
    bool stack_avail(unsigned words) {
        Cur h = cur();
        return stack_avail(h, words);
    }
    void push(uint16_t v);
    uint16_t pop();
    template <class T>
    T& reg(unsigned i);
    template <class T>
    void set_reg(unsigned i, T v);
    template <class T>
    bool word_at_limit(const ModRM& m) const;
    template <class T>
    T get_rm(const ModRM& m);
    template <class T>
    void set_rm(const ModRM& m, T v);
    bool read_pair(const ModRM& m, uint16_t& lo, uint16_t& hi);
    void load_seg(unsigned seg, uint16_t v);

    // Instructions inlined into the loop (ops.h).
    template <class T>
    T alu(unsigned op, T a, T b);
    template <class T>
    T alu_value(unsigned op, T a, T b);
    template <class T>
    T alu_carry(unsigned op, T a, T b);
    template <class O>
    auto alu_result(const O& o) {
        lf_ = o.f;
        return o.v;
    }
    template <class T, unsigned Op>
    void alu_rm_reg(Hot& h);
    template <class T, unsigned Op>
    void alu_reg_rm(Hot& h);
    template <class T, unsigned Op>
    void alu_acc_imm(Hot& h);
    template <class T>
    void group1(Hot& h, bool sx8);
    template <class T>
    void test_rm_reg(Hot& h);
    template <class T>
    void test_acc_imm(Hot& h);
    template <class T>
    void xchg_rm_reg(Hot& h);
    template <class T>
    void mov_rm_reg(Hot& h);
    template <class T>
    void mov_reg_rm(Hot& h);
    template <class T>
    void mov_rm_imm(Hot& h);
    template <class T>
    void mov_acc_moffs(Hot& h, bool to_mem);
    template <class T>
    void shift_group(Hot& h, unsigned kind);
    bool condition(unsigned cc) const;
    void jcc(Hot& h, bool cond);
    void loop(Hot& h, bool cond);
    void set_cf(bool c);
    void inc_dec_reg(Hot& h, unsigned op);
    void push_reg(Hot& h, unsigned i);
    void pop_reg(Hot& h, unsigned i);
    void push_imm(Hot& h, uint16_t v);
    void push_seg(Hot& h, unsigned s);
    void pop_seg(Hot& h, unsigned s);
    void call_near(Hot& h);
    void ret_near(Hot& h, uint16_t release);
    void lea(Hot& h);
    void mov_rm_sreg(Hot& h);
    void mov_sreg_rm(Hot& h);

    // Instructions out of line (control.cpp, groups.cpp, strings.cpp); they work on members.
    // A string element ends kDone, or with the string whose word at offset FFFFh faulted.
    enum StringFault : uint8_t { kDone, kSourceFault, kDestinationFault };
    template <class T>
    void group3();
    template <class T, unsigned K>
    StringFault string_step();
    template <class T, unsigned K>
    void string_op();
    template <class T, unsigned K>
    uint32_t string_block(uint32_t budget);
    template <class T, unsigned K>
    uint32_t string_scan(uint32_t budget);
    uint32_t rep_budget(unsigned each) const;
    void string_advance(uint32_t bytes, bool down, bool source);
    void call_far_imm();
    void jmp_far_imm();
    void ret_far(uint16_t release);
    void iret();
    void into();
    void pushf();
    void popf();
    void sahf();
    void sti();
    void wait();
    void pusha();
    void popa();
    void bound();
    void load_far_ptr(unsigned seg);
    void pop_rm();
    void imul_imm(bool imm8);
    void enter_frame();
    void leave();
    uint8_t port_in8(uint16_t port);
    uint16_t port_in16(uint16_t port);
    void port_out8(uint16_t port, uint8_t v);
    void port_out16(uint16_t port, uint16_t v);
    void daa();
    void das();
    void aaa();
    void aas();
    void aam(uint8_t base);
    void aad(uint8_t base);
    void group45(bool word);
    void exec_0f();
    void exec_esc();
    void exec_string(uint8_t op);
    bool rep_pause() const;
    void store_table(const ModRM& m, uint16_t limit, uint32_t base);
    void load_table(const ModRM& m, uint16_t& limit, uint32_t& base);

    Bus& bus_;
    uint8_t* mem_ = nullptr;
    const uint8_t* writable_ = nullptr;
    const uint8_t* checked_ = nullptr;  // Bus::page_checked as of the last refresh()
    uint32_t mask_ = 0xFFFFFF;
    uintptr_t code_base_ = 0;  // host address of CS:0000 (see hot())
    uint16_t code_iplim_ = 0;

    uint32_t base_[4] = {};    // segment bases, seg << 4 in real mode
    uint32_t data_base_ = 0;   // base for DS-relative operands: DS or the override
    uint32_t stack_base_ = 0;  // base for BP-relative operands: SS or the override
    uint8_t rep_ = 0;          // F2h / F3h during a REP-prefixed instruction
    uint8_t fixups_ = 0;       // Fixup bits
    bool prefixed() const { return fixups_ & kPrefixed; }
    uint8_t fetch_buf_[16] = {};

    // Decoded blocks.
    static constexpr unsigned kBlockBits = 11;
    struct FreeBlocks {
        void operator()(Block* b) const { std::free(b); }
    };
    std::unique_ptr<Block[], FreeBlocks> blocks_;
    bool blocks_on_ = true;
    Engine engine_ = Engine::Interpreter;
    std::unique_ptr<Translator> translator_;  // while the engine is the translator
    void translate(Block& b, const void* entry);
    void forget_translations();
    // A store of translated code that the direct path cannot make: as the uops' (block_store).
    // True when the block must end after the instruction.
    template <class T>
    bool translated_store(uint64_t now, uint32_t lin, T v);
    bool host_writes_reported_ = false;
    // Blocks are trusted without comparing their bytes within the epoch that checked them
    // (block.h). A store to a 256-byte line marked here, holding decoded code, starts a new
    // epoch (and a store from a uop ends its block, which may be the one it wrote into);
    // lines that small keep data stored beside code from costing much.
    static constexpr unsigned kCodeLineShift = 8;
    static constexpr uint32_t kCodeLines = Bus::kMemorySize >> kCodeLineShift;
    uint64_t epoch_ = 1;
    Uop* link_from_ = nullptr;  // the uop whose exit the loop's lookup is resolving
    // Pages whose code keeps changing (self-modifying code) run through the interpreter for a
    // while: decoding them again on every entry would cost more than interpreting them.
    std::unique_ptr<uint8_t[]> smc_strikes_;
    std::unique_ptr<uint16_t[]> smc_cool_;
    unsigned smc_cooling_ = 0;  // pages with a cool count above 0
    BlockStats stats_;
    uint8_t prefix_count_ = 0;
    uint16_t start_ip_ = 0;  // first byte (prefixes included) of the current instruction

    LazyFlags lf_;          // CF PF AF ZF SF OF
    uint16_t fl_ = 0x0002;  // TF IF DF and the always-set bit 1
    uint16_t msw_ = 0xFFF0;
    uint32_t idt_base_ = 0;
    uint16_t idt_limit_ = 0x3FF;
    uint32_t gdt_base_ = 0;
    uint16_t gdt_limit_ = 0;

    uint64_t cycles_ = 0;
    uint64_t instructions_ = 0;
    uint64_t end_ = 0;         // cycle count at which run() returns
    uint64_t limit_ = 0;       // the loop runs while cycles_ < limit_; 0 forces a boundary
    uint64_t held_limit_ = 0;  // limit_ while an instruction with fixups runs with limit_ = 0

    Stop stop_ = Stop::Budget;
    bool running_ = false;
    bool halted_ = false;
    bool exit_requested_ = false;
    bool shadow_ = false;       // interrupts and the trap held off for one instruction
    bool in_nmi_ = false;       // an NMI handler runs: the next NMI waits for its IRET
    bool rep_resumes_ = false;  // the next instruction is a REP paused in its middle (strings.cpp)
    bool faulted_ = false;      // the current instruction ended in an exception
    bool single_ = false;       // this slice runs one instruction (step(), TF, a shadow)

    // Debugging (debug.cpp). Breakpoints by linear address, sorted, and per linear 4 KB page how
    // many it holds; debug_pages_ counts the pages holding any, so a core without breakpoints
    // tests one word. bp_skip_: the next instruction looked at runs whatever is set there.
    std::vector<uint32_t> breakpoints_;
    std::unique_ptr<uint16_t[]> bp_pages_;
    unsigned debug_pages_ = 0;
    bool bp_skip_ = false;
    Tracer* tracer_ = nullptr;
    uint8_t fault_vector_ = 0;  // the exception the last faulting instruction raised
    uint8_t irq_vector_ = 0;    // the vector of the last INTR taken

    uint32_t host_lo_ = 0, host_hi_ = 0;
    // The host-call opcode is one only at a linear address in [host_lo_, host_hi_): the one
    // test for 0F FF executed and for an INT whose handler starts with it (raise()).
    bool in_host_window(uint32_t at) const { return at >= host_lo_ && at < host_hi_; }
    uint16_t host_call_ = 0;
    const char* unsupported_ = "";

    // Last, so the members above stay close together: 64 KB, one byte per code line.
    uint8_t code_lines_[kCodeLines] = {};
};

}  // namespace kmqt::cpu
